/*
 * Finds out whether XScreenSaver's settings let it grab the desktop image, by scanning X resource
 * text for one key. The user's own file is asked first, then the system defaults, all through the
 * same line parser. An empty optional from the parser means the key is not set, which differs from
 * a key set to false: only the former passes the question on to the next source. When no source
 * answers, the result is false.
 */
#include "platform/shell/xscreensaver_prefs.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string_view>

namespace platform::shell {

namespace {

constexpr std::string_view kResource = "grabDesktopImages";

// The result points into the caller's text and must not outlive it. A trailing CR is dropped too,
// so files with CRLF line ends parse alike.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool isTrue(std::string_view value) {
  std::string v(value);
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return v == "on" || v == "true" || v == "yes";
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<bool> grabDesktopImagesIn(const std::string& text) {
  std::optional<bool> found;
  std::istringstream in(text);
  bool continued = false;  // the line goes on from a value that ended in a backslash
  for (std::string line; std::getline(in, line);) {
    const bool wasContinued = continued;
    const std::string_view l = trim(line);
    // Updated before any line is skipped, so a value running over several lines is passed over
    // whole, even where its text looks like a setting.
    continued = !l.empty() && l.back() == '\\';
    if (wasContinued || l.empty() || l.front() == '!' || l.front() == '#') continue;
    const size_t colon = l.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim(l.substr(0, colon));
    // "grabDesktopImages", "*grabDesktopImages", "XScreenSaver.grabDesktopImages", ...
    if (name.size() < kResource.size() || name.substr(name.size() - kResource.size()) != kResource) continue;
    if (name.size() > kResource.size()) {
      // The name is longer than the key here, so this index is valid.
      // "XScreenSaver.grabDesktopImages" has '.' before the key and matches; "xgrabDesktopImages"
      // has 'x' and does not.
      const char before = name[name.size() - kResource.size() - 1];
      if (before != '*' && before != '.') continue;
    }
    found = isTrue(trim(l.substr(colon + 1)));  // the last one counts
  }
  return found;
}

bool xscreensaverGrabsDesktop(const std::string& home) {
  if (!home.empty())
    if (auto text = readFile(home + "/.xscreensaver"))
      if (auto v = grabDesktopImagesIn(*text)) return *v;
  for (const char* appDefaults :
       {"/etc/X11/app-defaults/XScreenSaver", "/usr/share/X11/app-defaults/XScreenSaver"})
    if (auto text = readFile(appDefaults)) {
      if (auto v = grabDesktopImagesIn(*text)) return *v;
      // Only the first defaults file that opens counts, even when it does not set the key.
      break;
    }
  return false;
}

}  // namespace platform::shell
