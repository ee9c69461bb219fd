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
#include <string_view>
#include <vector>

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
  // Starts from the defaults of the settings table (settings_table.cpp), where each key's
  // default is given once.
  Settings();

  // Main section "Vyrel2", in reading order.
  int32_t WIDTH;
  int32_t HEIGHT;
  int32_t COLORBIT;
  int32_t FORCESIZE;
  int32_t FORCECOLORBIT;
  int32_t BLUR_AND_NO_WINDCHANGE;
  int32_t HANDPAINTED;
  int32_t SNOWNUM;
  int32_t SNOWSIZE;
  int32_t DESKTOPBRIGHTNESS;
  int32_t WALLPAPERBLEND;
  int32_t SHADE;
  int32_t CPUUSE;
  int32_t FPSLIMITER;
  int32_t FPSLIMITFRAME;
  int32_t GPUUSE;
  int32_t BLACKANDWHITE;
  int32_t MOVESPEED;
  int32_t FALLSPEED;
  int32_t SHOWFPS;
  float SHOWFPS_X;
  float SHOWFPS_Y;
  int32_t WAITVB;
  int32_t CHECKMOUSE;
  int32_t CHECKKEYBOARD;
  int32_t STRIPELEMENTS;
  int32_t FARSNOW;
  int32_t LIGHTING;
  int32_t ADDBLEND;
  int32_t SAKURA;
  int32_t SAKURAEDGE;
  int32_t STEREOEYE_CROSS;
  int32_t WIREFRAME;
  int32_t PRIORITYCLASS;
  int32_t LOGOMODE;
  int32_t FRAME;

  // Read separately by start-up, never written.
  int32_t CONFETTI;

  // Wallpaper section "vyrel2 WallPaperMode" (outside wallpaper mode: these values).
  int32_t SHOWICON;
  int32_t ANTIALIAS;
  int32_t DRAWNUM_PER4;
  int32_t SLOWMOTION;
  int32_t Movie_EDGE;
  int32_t Movie_POSTERIZE;
  int32_t Movie_SATURATION;
  int32_t Movie_BRIGHTNESS;
  int32_t Movie_SEPIA;

  // Derived values.
  int32_t captureDesktop = 1;
  int32_t drawMask = 0;
  int32_t flakesPerObject = 0;
  std::string movieFile;                    // a path of any length a file name can have; empty: no movie
  std::array<std::string, 8> recentMovies;  // an empty entry or one starting with '*' ends the list
  int64_t movieStartTime = 0;               // 100-nanosecond units
  int32_t wallpaperMode = 0;                // set by start-up before reading

  DisplayModeTable displayModes;

  // Keys given on the command line (--set): the writers leave them as the file has them.
  std::vector<std::string> keysFromCommandLine;
};

// One --set KEY=VALUE: a key of the main section and its text.
struct SettingOverride {
  std::string key, value;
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

// Reads the file once and fills `settings` from the table: the main section, the mode list and,
// in wallpaper mode, the overrides and the wallpaper section. Returns 1.
int readSettings(const std::string& fileName);
// Start-up's reading: readSettings, then the keys start-up reads itself (CONFETTI) from the same
// reading of the file, then flakesPerObject. Each override counts as if the file's main section
// held KEY=VALUE (later ones win): the reader's ranges, the derived values and the wallpaper
// mode's rules apply to it as to the file's own values; it is never written back.
void readStartupSettings(const std::string& fileName, const std::vector<SettingOverride>& overrides = {});
// The two writers put their keys out as one transaction: the file is read once, changed in
// memory and replaced as a whole, so afterwards it holds either every key or is the old file byte
// for byte (see platform/profile/profile.h: a read-only, foreign, unreadable, too large or UTF-16
// file is never replaced). Each returns 1 when written, else 0 with `error` set to "<path>:
// <reason>" for the caller's error box; without `error` the reason goes to stderr.
//
// The dialog's OK: the main section and the mode list.
int writeSettings(const std::string& fileName, std::string* error = nullptr);
// The wallpaper mode's end: the wallpaper section.
int writeWallpaperSettings(std::string* error = nullptr);

// drawMask from DRAWNUM_PER4: 0 -> 128 (none), 1 -> 3, 2 -> 1, otherwise 0 (all).
int32_t drawMaskFor(int32_t drawNumPer4);

// The most flakes of 24 vertices one object's 16-bit indices reach.
inline constexpr int32_t kMaxFlakesPerObject = 65535 / 24;  // 2730

// flakesPerObject from SNOWNUM: SNOWNUM cubed, or kMaxFlakesPerObject when that many flakes
// would not fit in 16-bit indices; 0 for a negative count.
int32_t flakesPerObjectFor(int32_t snowNum);

// The recent-movie list from the INI file's text lines: a line beginning with
// "Movie_RecentFileName", its index n (0..7) read with "%s %d=", and the quoted path after it.
std::array<std::string, 8> parseRecentMovies(std::string_view text);
