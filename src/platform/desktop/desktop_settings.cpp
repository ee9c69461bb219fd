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
  // The cast matters for bytes above 127, as in UTF-8 text: std::tolower is undefined for a
  // negative char.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a run of hex digits scaled to 0..255 (1 to 4 digits per channel).
int hexChannel(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 16 + hexValue(c);
  const int max = (1 << (4 * int(digits.size()))) - 1;
  // Adding max / 2 rounds to nearest: "8" gives (8 x 255 + 7) / 15 = 136, and "ffff" gives 255.
  // Callers must pass at least one digit, all checked with hexValue, since an empty run would make
  // max 0.
  return (v * 255 + max / 2) / max;
}

struct Profile {
  SettingsSource source = SettingsSource::None;
  std::string fileText;  // desktop environment only
  bool fromFile = false;
};

Profile currentProfile(bool wantText) {
  Profile p;
  if (os::fileExists(desktopIniPath())) {
    p.source = SettingsSource::File;
    p.fromFile = true;
    return p;
  }
  SettingsSource s = SettingsSource::None;
  std::string text = desktopEnvironmentProfile(&s);
  p.source = s;
  // Callers that only need the source leave fileText empty.
  if (wantText) p.fileText = std::move(text);
  return p;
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
    case SettingsSource::None:
      break;
  }
  return "none";
}

SettingsSource currentSource() { return currentProfile(false).source; }

std::string getProfileString(std::string_view section, std::string_view key, std::string_view def,
                             size_t bufferSize) {
  const Profile p = currentProfile(true);
  if (p.fromFile) return profile::getString(section, key, def, bufferSize, desktopIniPath());
  std::string value(def);
  if (!p.fileText.empty()) {
    const profile::IniDocument doc = profile::IniDocument::parse(p.fileText);
    if (auto v = doc.value(section, key)) value = std::string(*v);
  }
  // Tested first because bufferSize - 1 would wrap around for 0. The size counts a terminating
  // zero, so 10 keeps at most 9 characters.
  if (bufferSize == 0) return {};
  if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
  return value;
}

int getProfileInt(std::string_view section, std::string_view key, int def) {
  const Profile p = currentProfile(true);
  if (p.fromFile) return profile::getInt(section, key, def, desktopIniPath());
  if (p.fileText.empty()) return def;
  const profile::IniDocument doc = profile::IniDocument::parse(p.fileText);
  const auto v = doc.value(section, key);
  return v ? profile::parseInt(*v) : def;
}

// Blanks and case are ignored, so " Zoom " gives style 10. The fields a branch does not set keep
// their defaults.
PictureOptions mapPictureOptions(std::string_view options) {
  const std::string o = lower(profile::trimBlanks(options));
  PictureOptions r;
  if (o == "none") {
    r.none = true;
  } else if (o == "wallpaper" || o == "tiled" || o == "tile") {
    r.tile = 1;
  } else if (o == "stretched" || o == "spanned") {
    r.style = 1;
  } else if (o == "scaled") {
    r.style = 6;  // fit inside, the composition's bars in the primary colour
  } else if (o == "zoom") {
    r.style = 10;  // fill, cut evenly
  }
  // "centered" and anything unknown: centred.
  return r;
}

// Takes "#" with 3 to 12 hex digits, or "rgb(r, g, b)" in decimal, and returns the channels
// separated by spaces: "#fff" becomes "255 255 255" and "rgb(32, 74, 135)" becomes "32 74 135".
// Anything else, empty input included, gives an empty string.
std::string colorToProfile(std::string_view color) {
  const std::string_view c = profile::trimBlanks(color);
  int r = -1, g = -1, b = -1;
  if (!c.empty() && c[0] == '#') {
    const std::string_view digits = c.substr(1);
    for (char d : digits)
      if (hexValue(d) < 0) return {};
    // Leaves one to four digits for each channel, the range hexChannel can scale without dividing
    // by zero or overflowing an int.
    if (digits.size() % 3 != 0 || digits.empty() || digits.size() > 12) return {};
    const size_t n = digits.size() / 3;
    r = hexChannel(digits.substr(0, n));
    g = hexChannel(digits.substr(n, n));
    b = hexChannel(digits.substr(2 * n, n));
  } else {
    const std::string l = lower(c);
    int used = 0;
    // %n is not counted in the result and is stored only once the closing bracket has matched. So
    // "rgb(1,2,3" converts three numbers but leaves used at 0, and "rgb(1,2,3)x" stops at 10 of 11
    // characters; both are refused.
    if (std::sscanf(l.c_str(), "rgb(%d ,%d ,%d )%n", &r, &g, &b, &used) != 3 || used != int(l.size()))
      return {};
    if (r < 0 || g < 0 || b < 0 || r > 255 || g > 255 || b > 255) return {};
  }
  return std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b);
}

std::string pathFromUri(std::string_view uri) {
  const std::string_view u = profile::trimBlanks(uri);
  if (u.find('\0') != std::string_view::npos) return {};  // no file has such a name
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
    // An incomplete or invalid escape is copied literally, as in "/100%". Decoded characters are
    // not examined again, so "%23" puts a # into the name where a bare # ends the path.
    if (c == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
      const char decoded = char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
      // A zero byte would cut the name short wherever it is used as a C string, so the whole URI
      // is refused.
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

std::string profileFromValues(std::string_view picture, std::string_view options, std::string_view color) {
  profile::IniDocument doc = profile::IniDocument::parse("");
  const PictureOptions o = mapPictureOptions(options);
  const std::string path = pathFromUri(picture);
  if (!o.none && !path.empty()) {
    // A path that cannot be a profile value (a line break in a file name) is left out.
    if (doc.set("Desktop", "Wallpaper", path)) {
      doc.set("Desktop", "TileWallpaper", std::to_string(o.tile));
      doc.set("Desktop", "WallpaperStyle", std::to_string(o.style));
    }
  }
  const std::string background = colorToProfile(color);
  if (!background.empty()) doc.set("colors", "Background", background);
  return doc.serialize();
}

}  // namespace platform::desktop
