// Program entry up to the message loop: the arguments, the run mode, the single
// instance, the settings, the window geometry; then the render window and the
// hand-over to initialisation.
//
// runProgram reads as its four stages (startup.cpp): startFromOptions (the arguments and
// the platform backend), takeInstanceAndSettings, openRenderWindow, runLoop. The settings
// dialog is not start-up's business: main.cpp registers it before runProgram.
#pragma once

#include <cstdint>
#include <string>

struct Settings;
struct AppState;

int runProgram(int argc, char** argv);

// Takes the single-instance lock named `name` for this user and display. When
// another instance holds it, brings that instance's window (class "DEFAULT",
// title "vyrel2") to the front and returns 0.
int acquireSingleInstance(const std::string& name);
void releaseSingleInstance();

// --stop: asks the live wallpaper running on this display to end as its menu's 終了 does (the
// registered message "vyrel2 Stop" to its render window) and waits for its end. 0 once it has
// ended; 1, with one line on stderr, when none runs or the one running did not end within
// kStopWaitMs (a saver or the settings dialog does not take the request).
int stopRunningWallpaper();
inline constexpr int kStopWaitMs = 15000;

// The run-mode flags from the command-line text and the program's path.
struct RunModeFlags {
  int32_t configMode = 0;
  int32_t previewMode = 0;
  int32_t wallpaperMode = 0;
  uint64_t previewHandle = 0;
};
RunModeFlags decideRunMode(const std::string& commandLine, const std::string& programPath);
// "saver", "preview", "config" or "wallpaper".
const char* runModeName(const RunModeFlags& m);

// The screen the window geometry is decided against.
struct ScreenInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 32;
};
struct WindowGeometry {
  int32_t width = 0;
  int32_t height = 0;
};
// Sets exclusiveFullScreen, desktopFullScreen and windowFlags in `app` and returns the
// window size, as the run mode and the forced display settings ask.
WindowGeometry decideWindowGeometry(const Settings& s, AppState& app, const ScreenInfo& screen);
