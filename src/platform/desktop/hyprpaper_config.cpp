/*
 * Turns hyprpaper's configuration into the profile text that the settings reader understands.
 * hyprpaperProfile() loads the file and the home directory, and profileFromHyprpaper() does the
 * rest from its arguments alone: it scans the lines for a picture, then turns the path's prefix
 * into placement flags. An unreadable file and a text without a matching line both give nullopt.
 */
#include "platform/desktop/hyprpaper_config.h"

#include <cstdlib>
#include <vector>

#include "platform/desktop/desktop_files.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/os/os.h"

namespace platform::desktop {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> profileFromHyprpaper(std::string_view text, const std::string& monitor,
                                                const std::string& home) {
  if (text.size() > kMaxDesktopFileBytes) return std::nullopt;
  std::optional<std::string> own, all;
  size_t at = 0;
  // The <= lets a last line without a newline through; at then becomes size + 1, which ends the
  // loop.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != "wallpaper") continue;
    const std::string_view value = trim(line.substr(eq + 1));
    // Only the first comma separates, so a path may contain commas itself.
    const size_t comma = value.find(',');
    if (comma == std::string_view::npos) continue;
    const std::string name(trim(value.substr(0, comma)));
    std::string path(trim(value.substr(comma + 1)));
    if (name.empty())
      all = path;
    else if (!monitor.empty() && name == monitor)
      own = path;
  }
  // Both were overwritten as lines matched, so each holds its last one.
  const std::optional<std::string>& chosen = own ? own : all;
  if (!chosen) return std::nullopt;
  std::string path = *chosen;
  PictureOptions o;
  o.style = 10;  // hyprpaper covers the monitor
  // The prefix has to go before ~ is expanded: "contain:~/a.png" becomes "~/a.png" with style 6,
  // then home + "/a.png".
  if (path.rfind("contain:", 0) == 0) {
    path = path.substr(8);
    o.style = 6;
  } else if (path.rfind("tile:", 0) == 0) {
    path = path.substr(5);
    o.style = 0;
    o.tile = 1;
  }
  if (path == "~" || path.rfind("~/", 0) == 0) path = home + path.substr(1);
  // A path that is still not absolute gives a profile without a picture, on black, rather than
  // nullopt.
  return profileFromPicture(path.empty() || path[0] != '/' ? std::string() : path, o, "0 0 0");
}

std::string hyprpaperConfigPath() { return os::configHome() + "/hypr/hyprpaper.conf"; }

std::optional<std::string> hyprpaperProfile(const std::string& monitor) {
  std::vector<uint8_t> bytes;
  if (!os::readRegularFile(hyprpaperConfigPath(), kMaxDesktopFileBytes, bytes)) return std::nullopt;
  const char* home = std::getenv("HOME");
  return profileFromHyprpaper(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                              monitor, home ? home : "");
}

}  // namespace platform::desktop
