// The settings store: every value of "vyrel2.ini", its defaults and clamps, the
// values derived when reading, the wallpaper-mode overrides, and the two writers.
//
// The file lives beside the program. When that directory cannot be written, both
// reading and writing use $XDG_CONFIG_HOME/vyrel2/ instead (settingsDirectory()).
// Paths kept in the file use '\' as on the original platform; convert with
// nativePath() where a file is opened.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct DisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
};

struct DisplayModeTable {
  static constexpr int capacity = 128;
  std::array<DisplayMode, capacity> entries{};
  int32_t last = -1;  // index of the last entry; -1: no list read yet
  int count() const { return last + 1; }
};

struct Settings {
  // Main section "Vyrel2", in reading order.
  int32_t WIDTH = 0;
  int32_t HEIGHT = 0;
  int32_t COLORBIT = 0;
  int32_t FORCESIZE = 0;
  int32_t FORCECOLORBIT = 0;
  int32_t BLUR_AND_NO_WINDCHANGE = 0;
  int32_t HANDPAINTED = 0;
  int32_t SNOWNUM = 5;
  int32_t SNOWSIZE = 5;
  int32_t DESKTOPBRIGHTNESS = 5;
  int32_t WALLPAPERBLEND = 0;
  int32_t SHADE = 1;
  int32_t CPUUSE = 10;
  int32_t FPSLIMITER = 1;
  int32_t FPSLIMITFRAME = 30;
  int32_t GPUUSE = 10;
  int32_t BLACKANDWHITE = 1;
  int32_t MOVESPEED = 5;
  int32_t FALLSPEED = 5;
  int32_t SHOWFPS = 0;
  float SHOWFPS_X = 0.0f;
  float SHOWFPS_Y = 0.0f;
  int32_t WAITVB = 0;
  int32_t CHECKMOUSE = 1;
  int32_t CHECKKEYBOARD = 1;
  int32_t STRIPELEMENTS = 1;
  int32_t FARSNOW = 0;
  int32_t LIGHTING = 1;
  int32_t ADDBLEND = 0;
  int32_t SAKURA = 0;
  int32_t SAKURAEDGE = 0;
  int32_t STEREOEYE_CROSS = 0;
  int32_t WIREFRAME = 0;
  int32_t PRIORITYCLASS = 0;
  int32_t LOGOMODE = 0;
  int32_t FRAME = 1;

  // Read separately by start-up, never written.
  int32_t CONFETTI = 0;

  // Wallpaper section "vyrel2 WallPaperMode" (outside wallpaper mode: these values).
  int32_t SHOWICON = 1;
  int32_t ANTIALIAS = 0;
  int32_t DRAWNUM_PER4 = 4;
  int32_t SLOWMOTION = 0;
  int32_t Movie_EDGE = 0;
  int32_t Movie_POSTERIZE = 80;
  int32_t Movie_SATURATION = 100;
  int32_t Movie_BRIGHTNESS = 100;
  int32_t Movie_SEPIA = 0;

  // Derived values.
  int32_t captureDesktop = 1;
  int32_t drawMask = 0;
  int32_t flakesPerObject = 0;
  std::string movieFile;                    // at most 259 characters; empty: no movie
  std::array<std::string, 8> recentMovies;  // an empty entry or one starting with '*' ends the list
  int64_t movieStartTime = 0;               // 100-nanosecond units
  int32_t wallpaperMode = 0;                // set by start-up before reading

  DisplayModeTable displayModes;
};

// The one process-wide record.
extern Settings settings;

// Puts `settings` back to the built-in values (tests; start-up begins from them).
void resetSettings();

// The directory the INI file is read from and written to, with a trailing '/'.
// Decided on first use: the program's directory when writable, else $XDG_CONFIG_HOME/vyrel2/.
const std::string& settingsDirectory();
// The decision itself: programDir when a file can be created there, else configHome + "/vyrel2/".
std::string decideSettingsDirectory(const std::string& programDir, const std::string& configHome);
// Overrides the decision (tests, and start-up when it already knows better).
void setSettingsDirectory(const std::string& dir);

// The settings directory followed by the file name.
std::string settingsPath(const std::string& fileName);

// '\' -> '/': texts keep the original separators, files open with ours.
std::string nativePath(const std::string& text);

int readSettings(const std::string& fileName);
int writeSettings(const std::string& fileName);
void writeWallpaperSettings();

// drawMask from DRAWNUM_PER4: 0 -> 128 (none), 1 -> 3, 2 -> 1, otherwise 0 (all).
int32_t drawMaskFor(int32_t drawNumPer4);

// flakesPerObject from SNOWNUM: SNOWNUM cubed, or 2730 when that many flakes of 24
// vertices would not fit in 16-bit indices.
int32_t flakesPerObjectFor(int32_t snowNum);

// Parses the recent-movie lines of the INI text into `settings.recentMovies`.
void parseRecentMovies(const std::string& path);
