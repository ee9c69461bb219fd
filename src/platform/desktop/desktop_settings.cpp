// The desktop's wallpaper profile: desktop.ini when present, else the desktop
// environment's settings turned into the same profile text, else nothing.
#include "platform/desktop/desktop_settings.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/os/os.h"
#include "platform/profile/ini.h"
#include "platform/profile/profile.h"

namespace platform::desktop {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, so a byte above 127 in a signed
  // char has to pass through unsigned char first.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns -1 for a character that is no hex digit; callers test for a negative result before they
// use the value.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a run of hex digits scaled to 0..255 (1 to 4 digits per channel).
int hexChannel(std::string_view digits) {
  // Needs 1 to 4 digits, already checked: an empty run would make max 0 and divide by it, and a
  // non-digit would add -1. Adding max / 2 rounds to nearest: "8" gives (8 * 255 + 7) / 15 = 136,
  // and "8000" gives 128.
  int v = 0;
  for (char c : digits) v = v * 16 + hexValue(c);
  const int max = (1 << (4 * int(digits.size()))) - 1;
  return (v * 255 + max / 2) / max;
}

}  // namespace

std::string desktopIniPath() { return os::configHome() + "/vyrel2/desktop.ini"; }

const char* sourceName(SettingsSource source) {
  switch (source) {
    case SettingsSource::File:
      return "desktop.ini";
    case SettingsSource::Gnome:
      return "gnome";
    case SettingsSource::Cinnamon:
      return "cinnamon";
    case SettingsSource::Mate:
      return "mate";
    case SettingsSource::Xfce:
      return "xfce";
    case SettingsSource::Pcmanfm:
      return "pcmanfm";
    case SettingsSource::PcmanfmQt:
      return "pcmanfm-qt";
    case SettingsSource::Plasma:
      return "plasma";
    case SettingsSource::Sway:
      return "sway";
    case SettingsSource::Hyprpaper:
      return "hyprpaper";
    case SettingsSource::None:
      break;
  }
  return "none";
}

// An existing desktop.ini wins even when it is empty; text_ then stays empty and the getters read
// the file at each call. Otherwise text_ is a snapshot of the desktop's settings, and only this
// branch uses the monitor.
WallpaperProfile WallpaperProfile::read(const MonitorChoice* monitor) {
  WallpaperProfile p;
  if (os::fileExists(desktopIniPath())) {
    p.source_ = SettingsSource::File;
    return p;
  }
  p.text_ = desktopEnvironmentProfile(&p.source_, monitor);
  return p;
}

std::string WallpaperProfile::getString(std::string_view section, std::string_view key, std::string_view def,
                                        size_t bufferSize) const {
  if (source_ == SettingsSource::File)
    return profile::getString(section, key, def, bufferSize, desktopIniPath());
  std::string value(def);
  if (!text_.empty()) {
    const profile::IniDocument doc = profile::IniDocument::parse(text_);
    if (auto v = doc.value(section, key)) value = std::string(*v);
  }
  // bufferSize counts a terminating NUL, so 5 keeps at most 4 bytes, of a default too. Zero must
  // return first, since bufferSize - 1 would wrap to the largest size_t. The cut counts bytes and
  // can split a UTF-8 character.
  if (bufferSize == 0) return {};
  if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
  return value;
}

int WallpaperProfile::getInt(std::string_view section, std::string_view key, int def) const {
  if (source_ == SettingsSource::File) return profile::getInt(section, key, def, desktopIniPath());
  if (text_.empty()) return def;
  const profile::IniDocument doc = profile::IniDocument::parse(text_);
  const auto v = doc.value(section, key);
  // The default stands in only for an absent key; a value that is present goes to parseInt
  // whatever its text.
  return v ? profile::parseInt(*v) : def;
}

SettingsSource currentSource() { return WallpaperProfile::read().source(); }

// Each call reads the settings anew. To take several values from one snapshot of the desktop's
// settings, hold a WallpaperProfile and ask that.
std::string getProfileString(std::string_view section, std::string_view key, std::string_view def,
                             size_t bufferSize) {
  return WallpaperProfile::read().getString(section, key, def, bufferSize);
}

int getProfileInt(std::string_view section, std::string_view key, int def) {
  return WallpaperProfile::read().getInt(section, key, def);
}

PictureOptions mapPictureOptions(std::string_view options) {
  const std::string o = lower(profile::trimBlanks(options));
  PictureOptions r;
  if (o == "none") {
    r.none = true;
  } else if (o == "wallpaper" || o == "tiled" || o == "tile") {
    r.tile = 1;
  } else if (o == "stretched") {
    r.style = 1;
  } else if (o == "spanned") {
    r.style = 1;
    // The style is the same as for "stretched"; only this flag, written later as SpanMonitors,
    // tells the two apart.
    r.span = true;
  } else if (o == "scaled") {
    r.style = 6;  // fit inside, the composition's bars in the primary colour
  } else if (o == "zoom") {
    r.style = 10;  // fill, cut evenly
  }
  // "centered" and anything unknown: centred.
  return r;
}

// Gives "r g b" in decimal, or an empty string for a colour it can't read, which makes
// profileFromPicture leave out Background. "#fff" becomes "255 255 255".
std::string colorToProfile(std::string_view color) {
  const std::string_view c = profile::trimBlanks(color);
  int r = -1, g = -1, b = -1;
  if (!c.empty() && c[0] == '#') {
    const std::string_view digits = c.substr(1);
    for (char d : digits)
      if (hexValue(d) < 0) return {};
    // Three equal channels of 1 to 4 digits: lengths 3, 6, 9 and 12 pass, while "#8000" is
    // refused.
    if (digits.size() % 3 != 0 || digits.empty() || digits.size() > 12) return {};
    const size_t n = digits.size() / 3;
    r = hexChannel(digits.substr(0, n));
    g = hexChannel(digits.substr(n, n));
    b = hexChannel(digits.substr(2 * n, n));
  } else {
    const std::string l = lower(c);
    int used = 0;
    // %n isn't counted in sscanf's result and is reached only after the closing parenthesis
    // matches. "rgb(1,2,3" therefore converts three numbers but leaves used at 0, and text after
    // the parenthesis makes used smaller than the length.
    if (std::sscanf(l.c_str(), "rgb(%d ,%d ,%d )%n", &r, &g, &b, &used) != 3 || used != int(l.size()))
      return {};
    if (r < 0 || g < 0 || b < 0 || r > 255 || g > 255 || b > 255) return {};
  }
  return std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b);
}

std::string pathFromUri(std::string_view uri) {
  const std::string_view u = profile::trimBlanks(uri);
  if (u.find('\0') != std::string_view::npos) return {};  // no file has such a name
  // A plain path is taken literally: a "%20" in it stays as it is.
  if (!u.empty() && u[0] == '/') return std::string(u);
  std::string_view rest;
  const std::string head = lower(u.substr(0, 7));
  if (head != "file://") return {};
  rest = u.substr(7);
  if (lower(rest.substr(0, 9)) == "localhost") rest = rest.substr(9);
  if (rest.empty() || rest[0] != '/') return {};  // another host
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // An incomplete or malformed escape falls through and keeps its '%' as text. An escaped "%3F"
    // adds a '?' to the name, whereas a bare '?' or '#' ends the path.
    if (c == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
      const char decoded = char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
      // The check at the top sees only raw bytes, so a "%00" has to be caught here.
      if (decoded == '\0') return {};
      out += decoded;
      i += 2;
    } else if (c == '?' || c == '#') {
      break;
    } else {
      out += c;
    }
  }
  return out;
}

std::string profileFromPicture(std::string_view path, const PictureOptions& o, std::string_view background) {
  profile::IniDocument doc = profile::IniDocument::parse("");
  if (!o.none && !path.empty() && path.find('\0') == std::string_view::npos) {
    // A path that cannot be a profile value (a line break in a file name) is left out; one
    // with blanks or quotes at its ends is quoted, since reading strips one pair of quotes and
    // the blanks outside them.
    const auto edge = [](char c) { return c == ' ' || c == '\t' || c == '"'; };
    std::string value(path);
    if (edge(path.front()) || edge(path.back())) {
      value.insert(value.begin(), '"');
      value.push_back('"');
    }
    // The style keys are written only once the path is accepted, so they never appear without a
    // picture.
    if (doc.set("Desktop", "Wallpaper", value)) {
      doc.set("Desktop", "TileWallpaper", std::to_string(o.tile));
      doc.set("Desktop", "WallpaperStyle", std::to_string(o.style));
      if (o.span) doc.set("Desktop", "SpanMonitors", "1");
    }
  }
  // Independent of the picture: with "none" or an unusable path the profile still carries the
  // colour.
  if (!background.empty()) doc.set("colors", "Background", background);
  return doc.serialize();
}

std::string profileFromValues(std::string_view picture, std::string_view options, std::string_view color) {
  return profileFromPicture(pathFromUri(picture), mapPictureOptions(options), colorToProfile(color));
}

}  // namespace platform::desktop
