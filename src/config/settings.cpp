#include "config/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/os/os.h"
#include "platform/profile/profile.h"

Settings settings;

namespace {

const char kMain[] = "Vyrel2";
const char kModes[] = "vyrel2 res";
const char kWallpaper[] = "vyrel2 WallPaperMode";
constexpr size_t kTextBuffer = 2048;
constexpr size_t kPathChars = 259;

std::optional<std::string> overrideDirectory;

int readInt(const char* section, const char* key, int def, const std::string& path) {
  return platform::profile::getInt(section, key, def, path);
}

std::string readText(const char* section, const char* key, const char* def, size_t buffer,
                     const std::string& path) {
  return platform::profile::getString(section, key, def, buffer, path);
}

// "%f" of the C library, without its dependence on the process locale.
std::optional<float> parseFloat(const std::string& text) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')) ++p;
  if (p < end && *p == '+') ++p;
  float v = 0;
  auto r = std::from_chars(p, end, v, std::chars_format::general);
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

float readFraction(const char* key, const std::string& path) {
  auto v = parseFloat(readText(kMain, key, "0.0", 256, path));
  if (!v || !(*v >= 0.0f && *v <= 1.0f)) return 0.0f;
  return *v;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

void write(const char* section, const char* key, const std::string& value, const std::string& path) {
  // Failures are not reported: the next start simply reads the old file.
  platform::profile::writeString(section, key, value, path);
}

void writeInt(const char* section, const char* key, int32_t v, const std::string& path) {
  write(section, key, std::to_string(v), path);
}

void flushProfile() {
  platform::profile::flush();
  platform::os::sleepMs(1);
}

void prepareDirectory() {
  std::error_code ec;
  std::filesystem::create_directories(settingsDirectory(), ec);
}

int32_t clampOr(int32_t v, int32_t lo, int32_t hi, int32_t replacement) {
  return (v < lo || v > hi) ? replacement : v;
}

bool endsList(const std::string& entry) { return entry.empty() || entry[0] == '*'; }

}  // namespace

void resetSettings() { settings = Settings{}; }

const std::string& settingsDirectory() {
  static std::string decided;
  if (overrideDirectory) return *overrideDirectory;
  if (decided.empty())
    decided = decideSettingsDirectory(platform::os::programDirectory(), platform::os::configHome());
  return decided;
}

std::string decideSettingsDirectory(const std::string& programDir, const std::string& configHome) {
  if (!programDir.empty() && !platform::os::isSharedProgramDirectory(programDir) &&
      platform::os::isDirectoryWritable(programDir))
    return programDir;
  return configHome + "/vyrel2/";
}

void setSettingsDirectory(const std::string& dir) {
  std::string d = dir;
  if (d.empty() || d.back() != '/') d += '/';
  overrideDirectory = d;
}

std::string settingsPath(const std::string& fileName) { return settingsDirectory() + nativePath(fileName); }

std::string nativePath(const std::string& text) {
  std::string s = text;
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

int32_t drawMaskFor(int32_t drawNumPer4) {
  switch (drawNumPer4) {
    case 0:
      return 128;
    case 1:
      return 3;
    case 2:
      return 1;
    default:
      return 0;
  }
}

int32_t flakesPerObjectFor(int32_t snowNum) {
  int64_t n = int64_t(snowNum) * snowNum * snowNum;
  if (n * 24 > 65535) return 2730;
  return int32_t(n);
}

void parseRecentMovies(const std::string& path) {
  for (auto& e : settings.recentMovies) e.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string line;
  while (std::getline(in, line)) {
    // Lines of at most 2048 characters, as the fixed line buffer reads them.
    if (line.size() > kTextBuffer - 1) line.resize(kTextBuffer - 1);
    if (line.compare(0, 20, "Movie_RecentFileName") != 0) continue;
    char word[kTextBuffer];
    int n = -1;
    if (std::sscanf(line.c_str(), "%2047s %d=", word, &n) != 2) continue;
    if (n < 0 || n > 7) continue;
    if (line.size() < 25) continue;
    std::string value = line.substr(25);
    // The value ends with its closing quote and the line end; a CRLF file or a last
    // line without its newline must not lose a character of the path.
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    if (!value.empty() && value.back() == '"') value.pop_back();
    if (value.size() > kPathChars) value.resize(kPathChars);
    settings.recentMovies[n] = value;
  }
}

int readSettings(const std::string& fileName) {
  const std::string path = settingsPath(fileName);
  Settings& s = settings;

  s.WIDTH = readInt(kMain, "WIDTH", 0, path);
  s.HEIGHT = readInt(kMain, "HEIGHT", 0, path);
  s.COLORBIT = readInt(kMain, "COLORBIT", 0, path);
  s.FORCESIZE = readInt(kMain, "FORCESIZE", 0, path);
  s.FORCECOLORBIT = readInt(kMain, "FORCECOLORBIT", 0, path);
  s.BLUR_AND_NO_WINDCHANGE = readInt(kMain, "BLUR_AND_NO_WINDCHANGE", 0, path);
  s.HANDPAINTED = readInt(kMain, "HANDPAINTED", 0, path);
  s.SNOWNUM = std::max(readInt(kMain, "SNOWNUM", 5, path), 0);
  s.SNOWSIZE = std::max(readInt(kMain, "SNOWSIZE", 5, path), 1);
  s.DESKTOPBRIGHTNESS = clampOr(readInt(kMain, "DESKTOPBRIGHTNESS", 5, path), 0, 10, 5);
  if (s.DESKTOPBRIGHTNESS == 0) s.captureDesktop = 0;
  s.WALLPAPERBLEND = clampOr(readInt(kMain, "WALLPAPERBLEND", 0, path), 0, 10, 0);
  s.SHADE = readInt(kMain, "SHADE", 1, path);
  s.CPUUSE = clampOr(readInt(kMain, "CPUUSE", 10, path), 0, 10, 10);
  s.FPSLIMITER = readInt(kMain, "FPSLIMITER", 1, path);
  s.FPSLIMITFRAME = clampOr(readInt(kMain, "FPSLIMITFRAME", 30, path), 0, 10000, 10000);
  s.GPUUSE = clampOr(readInt(kMain, "GPUUSE", 10, path), 0, 10, 10);
  s.BLACKANDWHITE = readInt(kMain, "BLACKANDWHITE", 1, path);
  s.MOVESPEED = readInt(kMain, "MOVESPEED", 5, path);
  s.FALLSPEED = readInt(kMain, "FALLSPEED", 5, path);
  s.SHOWFPS = readInt(kMain, "SHOWFPS", 0, path);
  s.WAITVB = readInt(kMain, "WAITVB", 0, path);
  s.CHECKMOUSE = readInt(kMain, "CHECKMOUSE", 1, path);
  s.CHECKKEYBOARD = readInt(kMain, "CHECKKEYBOARD", 1, path);
  s.STRIPELEMENTS = readInt(kMain, "STRIPELEMENTS", 1, path);
  s.FARSNOW = readInt(kMain, "FARSNOW", 0, path);
  s.LIGHTING = readInt(kMain, "LIGHTING", 1, path);
  s.ADDBLEND = readInt(kMain, "ADDBLEND", 0, path);
  s.SAKURA = readInt(kMain, "SAKURA", 0, path);
  s.SAKURAEDGE = readInt(kMain, "SAKURAEDGE", 0, path);
  s.STEREOEYE_CROSS = readInt(kMain, "STEREOEYE_CROSS", 0, path);
  s.WIREFRAME = readInt(kMain, "WIREFRAME", 0, path);
  s.PRIORITYCLASS = clampOr(readInt(kMain, "PRIORITYCLASS", 0, path), 0, 2, 0);
  s.LOGOMODE = readInt(kMain, "LOGOMODE", 0, path);
  s.FRAME = readInt(kMain, "FRAME", 1, path);

  s.SHOWFPS_X = readFraction("SHOWFPS_X", path);
  s.SHOWFPS_Y = readFraction("SHOWFPS_Y", path);

  s.displayModes = DisplayModeTable{};
  for (int i = 0; i < DisplayModeTable::capacity; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "RES%02d", i);
    std::string text = readText(kModes, key, "0,0,0", kTextBuffer, path);
    DisplayMode m;
    std::sscanf(text.c_str(), "%dx%d,%dbit", &m.width, &m.height, &m.bitsPerPixel);
    if (m.width == 0 && m.height == 0 && m.bitsPerPixel == 0) break;
    s.displayModes.entries[++s.displayModes.last] = m;
  }

  if (!s.wallpaperMode) return 1;

  s.FORCESIZE = 0;
  s.FORCECOLORBIT = 0;
  s.captureDesktop = 1;
  s.DESKTOPBRIGHTNESS = 10;
  s.WALLPAPERBLEND = 10;
  s.SHADE = 0;
  s.BLACKANDWHITE = 0;

  s.SHOWFPS = readInt(kWallpaper, "SHOWFPS", s.SHOWFPS, path);
  s.SHOWICON = readInt(kWallpaper, "SHOWICON", 1, path);
  s.CPUUSE = clampOr(readInt(kWallpaper, "CPUUSE", s.CPUUSE, path), 0, 10, 10);
  s.GPUUSE = clampOr(readInt(kWallpaper, "GPUUSE", s.GPUUSE, path), 0, 10, 10);
  s.PRIORITYCLASS = clampOr(readInt(kWallpaper, "PRIORITYCLASS", 0, path), 0, 3, 0);
  s.FRAME = readInt(kWallpaper, "FRAME", 1, path);
  s.ANTIALIAS = readInt(kWallpaper, "ANTIALIAS", 0, path);
  s.DRAWNUM_PER4 = readInt(kWallpaper, "DRAWNUM_PER4", 4, path);
  s.drawMask = drawMaskFor(s.DRAWNUM_PER4);
  s.SLOWMOTION = clampOr(readInt(kWallpaper, "SLOWMOTION", 0, path), 0, 2, 0);
  s.WAITVB = readInt(kWallpaper, "WAITVB", s.WAITVB, path);
  s.Movie_EDGE = clampOr(readInt(kWallpaper, "Movie_EDGE", 0, path), 0, 100, 0);
  // The posterisation divides by levels derived from this value: keep it in the
  // range the menu offers instead of trusting the file.
  s.Movie_POSTERIZE = std::clamp(readInt(kWallpaper, "Movie_POSTERIZE", 80, path), 10, 80);
  s.Movie_SATURATION = readInt(kWallpaper, "Movie_SATURATION", 100, path);
  s.Movie_BRIGHTNESS = readInt(kWallpaper, "Movie_BRIGHTNESS", 100, path);
  s.Movie_SEPIA = clampOr(readInt(kWallpaper, "Movie_SEPIA", 0, path), 0, 100, 0);

  std::string movie = readText(kWallpaper, "Movie_FileName", "*", kTextBuffer, path);
  if (!movie.empty() && movie[0] != '*') s.movieFile = movie.substr(0, kPathChars);

  parseRecentMovies(path);

  auto seconds = parseFloat(readText(kWallpaper, "Movie_Time", "0", kTextBuffer, path));
  float sec = seconds ? *seconds : 0.0f;
  double units = double(sec) * 10000.0 * 1000.0;
  // A garbage time must not become an undefined conversion.
  if (!(units > -9.0e18 && units < 9.0e18)) units = 0;
  s.movieStartTime = int64_t(units);
  return 1;
}

int writeSettings(const std::string& fileName) {
  prepareDirectory();
  const std::string path = settingsPath(fileName);
  const Settings& s = settings;
  const struct {
    const char* key;
    int32_t value;
  } ints1[] = {
      {"DESKTOPBRIGHTNESS", s.DESKTOPBRIGHTNESS},
      {"WALLPAPERBLEND", s.WALLPAPERBLEND},
      {"SHADE", s.SHADE},
      {"SNOWNUM", s.SNOWNUM},
      {"SNOWSIZE", s.SNOWSIZE},
      {"BLUR_AND_NO_WINDCHANGE", s.BLUR_AND_NO_WINDCHANGE},
      {"HANDPAINTED", s.HANDPAINTED},
      {"CPUUSE", s.CPUUSE},
      {"GPUUSE", s.GPUUSE},
      {"BLACKANDWHITE", s.BLACKANDWHITE},
      {"MOVESPEED", s.MOVESPEED},
      {"FALLSPEED", s.FALLSPEED},
      {"WIDTH", s.WIDTH},
      {"HEIGHT", s.HEIGHT},
      {"COLORBIT", s.COLORBIT},
      {"FORCESIZE", s.FORCESIZE},
      {"FORCECOLORBIT", s.FORCECOLORBIT},
      {"SHOWFPS", s.SHOWFPS},
  };
  for (auto& e : ints1) writeInt(kMain, e.key, e.value, path);
  write(kMain, "SHOWFPS_X", fixed(s.SHOWFPS_X, 2), path);
  write(kMain, "SHOWFPS_Y", fixed(s.SHOWFPS_Y, 2), path);
  const struct {
    const char* key;
    int32_t value;
  } ints2[] = {
      {"WAITVB", s.WAITVB},
      {"CHECKMOUSE", s.CHECKMOUSE},
      {"CHECKKEYBOARD", s.CHECKKEYBOARD},
      {"STRIPELEMENTS", s.STRIPELEMENTS},
      {"FARSNOW", s.FARSNOW},
      {"FPSLIMITER", s.FPSLIMITER},
      {"FPSLIMITFRAME", s.FPSLIMITFRAME},
      {"LIGHTING", s.LIGHTING},
      {"ADDBLEND", s.ADDBLEND},
      {"SAKURA", s.SAKURA},
      {"SAKURAEDGE", s.SAKURAEDGE},
      {"STEREOEYE_CROSS", s.STEREOEYE_CROSS},
      {"WIREFRAME", s.WIREFRAME},
      {"PRIORITYCLASS", s.PRIORITYCLASS},
      {"LOGOMODE", s.LOGOMODE},
      {"FRAME", s.FRAME},
      {"DRAWNUM_PER4", s.DRAWNUM_PER4},
  };
  for (auto& e : ints2) writeInt(kMain, e.key, e.value, path);

  for (int i = 0; i <= s.displayModes.last && i < DisplayModeTable::capacity; ++i) {
    char key[16], value[64];
    const DisplayMode& m = s.displayModes.entries[i];
    std::snprintf(key, sizeof key, "res%02d", i);
    std::snprintf(value, sizeof value, "%dx%d,%dbit", m.width, m.height, m.bitsPerPixel);
    write(kModes, key, value, path);
  }
  flushProfile();
  return 1;
}

void writeWallpaperSettings() {
  prepareDirectory();
  const std::string path = settingsPath("vyrel2.ini");
  const Settings& s = settings;
  const struct {
    const char* key;
    int32_t value;
  } ints[] = {
      {"SHOWFPS", s.SHOWFPS},
      {"SHOWICON", s.SHOWICON},
      {"CPUUSE", s.CPUUSE},
      {"GPUUSE", s.GPUUSE},
      {"PRIORITYCLASS", s.PRIORITYCLASS},
      {"FRAME", s.FRAME},
      {"ANTIALIAS", s.ANTIALIAS},
      {"DRAWNUM_PER4", s.DRAWNUM_PER4},
      {"SLOWMOTION", s.SLOWMOTION},
      {"WAITVB", s.WAITVB},
      {"Movie_EDGE", s.Movie_EDGE},
      {"Movie_POSTERIZE", s.Movie_POSTERIZE},
      {"Movie_SATURATION", s.Movie_SATURATION},
      {"Movie_BRIGHTNESS", s.Movie_BRIGHTNESS},
      {"Movie_SEPIA", s.Movie_SEPIA},
  };
  for (auto& e : ints) writeInt(kWallpaper, e.key, e.value, path);
  write(kWallpaper, "Movie_FileName", "\"" + s.movieFile + "\"", path);
  for (int i = 0; i < 8; ++i) {
    if (endsList(s.recentMovies[i])) break;
    char key[40];
    std::snprintf(key, sizeof key, "Movie_RecentFileName %02d", i);
    write(kWallpaper, key, "\"" + s.recentMovies[i] + "\"", path);
  }
  write(kWallpaper, "Movie_Time", fixed(double(s.movieStartTime) * 0.0001 * 0.001, 6), path);
  flushProfile();
}
