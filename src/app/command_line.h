// The program's arguments: our long options, the xscreensaver conventions, and the
// screen saver's own command-line text that decides the run mode.
//
// Long options are taken out first; "-root" (or "--root", as xscreensaver 6 passes it) and
// "-window-id ID" are rewritten into the saver's "/s" and "/p ID"; xscreensaver's common
// hack options are taken too: "-fps" / "-no-fps" switch the overlay, "-install",
// "-noinstall", "-visual ID" and "-delay N" are accepted and ignored (each also with two
// dashes). The hack's own options, one per widget of its settings page ("-count N",
// "-mono" / "-color", "-petals", ...; see usageText), become settings overrides as --set
// would. What remains is joined into the command-line text that the run-mode tests look at,
// exactly as the original platform passed it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"

struct LaunchOptions {
  bool help = false;
  bool version = false;
  bool printSettings = false;
  bool wallpaper = false;  // --wallpaper: the live wallpaper, whatever the program's name
  bool stop = false;       // --stop: ask the running live wallpaper to end, and exit
  std::string backend;     // --backend x11|wayland: that window system, whatever the session is
  bool offscreen = false;
  int offscreenWidth = 0;
  int offscreenHeight = 0;
  int64_t frames = -1;  // -1: no limit
  uint32_t frameMs = 0;
  std::string outDir;
  std::string recordFile;
  std::string desktopImage;
  std::optional<uint32_t> seed;
  std::string commandLine;  // the saver's arguments, e.g. "/s", "/p 1234", ""
  // xscreensaver's conventions.
  uint64_t xscreensaverWindow = 0;  // -root with $XSCREENSAVER_WINDOW: the window handed over
  // Run as xscreensaver's hack (-root with its window, or -window-id): a program of its own
  // beside any other instance, which it leaves alone.
  bool xscreensaverHack = false;
  std::optional<bool> showFps;  // -fps / -no-fps: the overlay on or off for this run
  bool window = false;          // -window: the saver in a normal window of its own
  // --set KEY=VALUE (repeatable) and the hack's options: main-section keys of the INI file for
  // this run only, in the order given (later ones win).
  std::vector<SettingOverride> settingOverrides;
};

// Parses argv[1..]. On a bad option or value returns nothing and sets `error` to a
// one-line message naming it. A --set key must be one of the INI file's main section (any
// case) and its value a number of the key's kind: an integer for the integer keys, a decimal
// fraction for SHOWFPS_X and SHOWFPS_Y; a value outside the key's range is kept in it later,
// as the reader does. `xscreensaverWindow` is $XSCREENSAVER_WINDOW (may be empty).
std::optional<LaunchOptions> parseLaunchOptions(const std::vector<std::string>& args,
                                                const std::string& xscreensaverWindow, std::string& error);

// The window handle of "-window-id": decimal or 0x hex; nothing when malformed.
std::optional<uint64_t> parseWindowId(const std::string& text);

// The usage under the name the program was started by, with the settings file in use and the
// keys --set takes.
std::string usageText(const std::string& programName, const std::string& settingsFile);

// Run-mode tests on the command-line text and the program's own path.
int isConfigCommand(const std::string& commandLine);
int isPreviewCommand(const std::string& commandLine);
// The handle parsed from the fourth character on, as a decimal number (0 when none).
uint64_t previewHandleFrom(const std::string& commandLine);
// 1 when the extension begins with ".ex"/".EX" or the name part ends with ".ex"/".EX".
int isWallpaperProgramName(const std::string& programPath);
