// Which desktop runs ($XDG_CURRENT_DESKTOP) and its picture settings as profile text: the
// GSettings desktops through their schemas, the others from their own stores and files.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop/desktop_files.h"
#include "platform/desktop/desktop_internal.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/desktop/hyprpaper_config.h"
#include "platform/desktop/sway_config.h"
#include "platform/os/os.h"
#include "platform/win/wayland_win.h"

namespace platform::desktop {

namespace {

// The whole of a regular file of at most kMaxDesktopFileBytes; nullopt otherwise.
std::optional<std::string> readDesktopFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!os::readRegularFile(path, kMaxDesktopFileBytes, bytes)) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

const char kXfconfFile[] = "/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml";

std::optional<std::string> xfceProfile(const MonitorChoice& where) {
  std::optional<XfconfProperties> properties = xfconfFromBus("xfce4-desktop");
  if (!properties) {
    // No xfconfd: its files, as it would merge them (the system's defaults under the user's).
    const std::vector<std::string> dirs = configDirectories();
    for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) {
      const auto text = readDesktopFile(*dir + kXfconfFile);
      if (!text) continue;
      auto parsed = parseXfconfXml(*text);
      if (!parsed) continue;
      if (!properties) properties.emplace();
      for (auto& [name, value] : *parsed) (*properties)[name] = std::move(value);
    }
  }
  if (!properties) return std::nullopt;
  return profileFromXfconf(*properties, where);
}

// The profile the running file manager's desktop was started with; without one running, the
// one the session starts it with, then its default.
std::vector<std::string> profilesOf(const char* program, const char* sessionProfile) {
  for (const std::string& line : desktopWindowCommandLines())
    if (auto p = profileFromCommandLine(line, program)) return {*p};
  return {sessionProfile, "default"};
}

// pcmanfm reads desktop-items-<N>.conf of its profile, and without one the [desktop] group of
// the profile's pcmanfm.conf. Only the user's files count: the desktop writes them when it
// first starts (from the system's defaults), so without them pcmanfm has never been this
// user's desktop and the system's defaults say nothing about the screen.
std::optional<std::string> pcmanfmProfile(const char* sessionProfile, const MonitorChoice& where) {
  const std::string home = os::configHome();
  for (const std::string& profile : profilesOf("pcmanfm", sessionProfile)) {
    const std::string base = home + "/pcmanfm/" + profile + "/";
    if (const auto text = readDesktopFile(base + "desktop-items-" + std::to_string(where.index) + ".conf"))
      if (auto p = profileFromPcmanfm(*text, "*", where.workspace)) return p;
    if (const auto text = readDesktopFile(base + "pcmanfm.conf"))
      if (auto p = profileFromPcmanfm(*text, "desktop", where.workspace)) return p;
  }
  return std::nullopt;
}

std::optional<std::string> pcmanfmQtProfile(const char* sessionProfile) {
  for (const std::string& profile : profilesOf("pcmanfm-qt", sessionProfile))
    if (const auto text = readDesktopFile(os::configHome() + "/pcmanfm-qt/" + profile + "/settings.conf"))
      if (auto p = profileFromPcmanfmQt(*text)) return p;
  return std::nullopt;
}

std::optional<std::string> plasmaProfile(const MonitorChoice& where) {
  const std::string home = os::configHome();
  const auto text = readDesktopFile(home + "/plasma-org.kde.plasma.desktop-appletsrc");
  if (!text) return std::nullopt;
  std::string activity;
  if (const auto activities = readDesktopFile(home + "/kactivitymanagerdrc"))
    activity = kconfigValue(*activities, "main", "currentActivity").value_or("");
  return profileFromPlasma(*text, where.index, activity);
}

// The monitor's name as the compositor calls it: RandR's where there is an X display, else the
// Wayland output's of that number.
std::string waylandOutputName(const MonitorChoice& where) {
  if (!where.name.empty()) return where.name;
  const auto outputs = win::wayland::outputs();
  if (outputs.empty()) return "";
  return outputs[size_t(std::max(0, std::min(where.index, int(outputs.size()) - 1)))].name;
}

bool listed(const std::string& list, const char* name) {
  return list.find(std::string(":") + name + ":") != std::string::npos ||
         list.find(std::string(":x-") + name + ":") != std::string::npos;
}

}  // namespace

Desktop namedDesktop() {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  if (!current) return Desktop::Unknown;
  // A colon-separated list, e.g. "X-Cinnamon", "ubuntu:GNOME" or "Budgie:GNOME".
  std::string list = std::string(":") + current + ":";
  for (char& c : list) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (listed(list, "xfce")) return Desktop::Xfce;
  if (listed(list, "lxde")) return Desktop::Lxde;
  if (listed(list, "lxqt")) return Desktop::Lxqt;
  if (listed(list, "kde")) return Desktop::Kde;
  if (listed(list, "mate")) return Desktop::Mate;
  if (listed(list, "cinnamon")) return Desktop::Cinnamon;
  if (listed(list, "sway")) return Desktop::Sway;
  if (listed(list, "hyprland")) return Desktop::Hyprland;
  for (const char* gnome : {"gnome", "unity", "budgie", "pantheon"})
    if (listed(list, gnome)) return Desktop::Gnome;
  return Desktop::Unknown;
}

std::vector<std::string> configDirectories() {
  std::vector<std::string> dirs{os::configHome()};
  const char* env = std::getenv("XDG_CONFIG_DIRS");
  const std::string list = env && env[0] ? env : "/etc/xdg";
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(':', at);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(at, end - at);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);  // relative entries are ignored
    at = end + 1;
  }
  return dirs;
}

std::vector<std::string> desktopFilesWatched() {
  const std::string home = os::configHome();
  std::vector<std::string> paths;
  auto folders = [&](const char* program, const char* sessionProfile) {
    // The profile's folder: a file per monitor, written by renaming a new one over it.
    for (const std::string& profile : profilesOf(program, sessionProfile))
      paths.push_back(home + "/" + program + "/" + profile + "/");
  };
  switch (namedDesktop()) {
    case Desktop::Xfce:
      paths.push_back(home + kXfconfFile);
      break;
    case Desktop::Lxde:
      folders("pcmanfm", "LXDE");
      break;
    case Desktop::Lxqt:
      folders("pcmanfm-qt", "lxqt");
      break;
    case Desktop::Kde:
      paths.push_back(home + "/plasma-org.kde.plasma.desktop-appletsrc");
      break;
    case Desktop::Sway:
      if (const std::string config = swayConfigPath(); !config.empty()) paths.push_back(config);
      break;
    case Desktop::Hyprland:
      paths.push_back(hyprpaperConfigPath());
      break;
    default:
      break;
  }
  return paths;
}

std::string desktopEnvironmentProfile(SettingsSource* which, const MonitorChoice* monitor) {
  const Desktop desktop = namedDesktop();
  const bool perMonitor = desktop == Desktop::Xfce || desktop == Desktop::Lxde || desktop == Desktop::Kde;
  // Asked of the display only by the desktops that keep a picture per monitor.
  const MonitorChoice where = monitor ? *monitor : perMonitor ? currentMonitor() : MonitorChoice{};
  std::optional<std::string> profile;
  SettingsSource source = SettingsSource::None;
  auto fromSchema = [&](SettingsSource s) {
    std::string text;
    if (gsettingsProfile(s, text)) {
      profile = std::move(text);
      source = s;
    }
  };
  switch (namedDesktop()) {
    case Desktop::Gnome:
      fromSchema(SettingsSource::Gnome);
      break;
    case Desktop::Cinnamon:
      fromSchema(SettingsSource::Cinnamon);
      break;
    case Desktop::Mate:
      fromSchema(SettingsSource::Mate);
      break;
    case Desktop::Xfce:
      profile = xfceProfile(where);
      source = SettingsSource::Xfce;
      break;
    case Desktop::Lxde:
      profile = pcmanfmProfile("LXDE", where);
      source = SettingsSource::Pcmanfm;
      break;
    case Desktop::Lxqt:
      profile = pcmanfmQtProfile("lxqt");
      source = SettingsSource::PcmanfmQt;
      break;
    case Desktop::Kde:
      profile = plasmaProfile(where);
      source = SettingsSource::Plasma;
      break;
    case Desktop::Sway:
      profile = swayProfile(waylandOutputName(where));
      source = SettingsSource::Sway;
      break;
    case Desktop::Hyprland:
      profile = hyprpaperProfile(waylandOutputName(where));
      source = SettingsSource::Hyprpaper;
      break;
    case Desktop::Unknown:
      break;
  }
  if (!profile) source = SettingsSource::None;
  if (which) *which = source;
  return profile.value_or(std::string());
}

}  // namespace platform::desktop
