#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_line.h"
#include "app/print_settings.h"
#include "app/settings.h"
#include "platform/os.h"
#include "platform/profile.h"
#include "platform/win.h"

namespace {

platform::os::NamedMutex instanceLock;

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

// Reads the settings as start-up does: the reader, then CONFETTI straight from the
// file, then the flakes per object.
void loadSettings(int32_t wallpaperMode) {
  resetSettings();
  settings.wallpaperMode = wallpaperMode;
  readSettings("vyrel2.ini");
  settings.CONFETTI = platform::profile::getInt("vyrel2", "CONFETTI", 0, settingsPath("vyrel2.ini"));
  settings.flakesPerObject = flakesPerObjectFor(settings.SNOWNUM);
}

platform::os::PriorityClass priorityFor(int32_t value) {
  switch (value) {
    case 1: return platform::os::PriorityClass::Normal;
    case 2: return platform::os::PriorityClass::High;
    case 3: return platform::os::PriorityClass::RealTime;
    default: return platform::os::PriorityClass::Idle;
  }
}

}  // namespace

int acquireSingleInstance(const std::string& name) {
  if (instanceLock.acquire(name + ":ZuMutex", envOr("DISPLAY", "none"))) {
    appState.instanceMutex = 1;
    return 1;
  }
  // A lock file that cannot be made at all says nothing about another instance.
  if (!instanceLock.alreadyExists()) return 1;
  // Another instance runs: bring its window to the front and leave.
  if (platform::win::Hwnd first = platform::win::findWindow("DEFAULT", "vyrel2"))
    platform::win::setForegroundWindow(first);
  return 0;
}

void releaseSingleInstance() {
  instanceLock.release();
  appState.instanceMutex = 0;
}

RunModeFlags decideRunMode(const std::string& commandLine, const std::string& programPath) {
  RunModeFlags m;
  m.configMode = isConfigCommand(commandLine);
  if (isPreviewCommand(commandLine)) {
    m.previewMode = 1;
    m.previewHandle = previewHandleFrom(commandLine);
  }
  m.wallpaperMode = isWallpaperProgramName(programPath);
  return m;
}

const char* runModeName(const RunModeFlags& m) {
  if (m.configMode) return "config";
  if (m.previewMode) return "preview";
  if (m.wallpaperMode) return "wallpaper";
  return "saver";
}

WindowGeometry decideWindowGeometry(const Settings& s, AppState& app, const ScreenInfo& screen) {
  WindowGeometry g;
  if (app.configMode) {
    app.exclusiveFullScreen = 0;
    app.desktopFullScreen = 0;
    app.windowFlags = 7;
    g.width = g.height = 1;
    return g;
  }
  if (!s.FORCESIZE && !s.FORCECOLORBIT) {
    app.exclusiveFullScreen = 0;
    app.desktopFullScreen = 0;
    if (screen.bitsPerPixel < 16) {
      app.exclusiveFullScreen = 1;
      g.width = 640;
      g.height = 480;
    } else {
      g.width = screen.width;
      g.height = screen.height;
      app.desktopFullScreen = 1;
    }
    app.windowFlags = 7;
  }
  return g;
}

int runProgram(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string error;
  auto options = parseLaunchOptions(args, envOr("XSCREENSAVER_WINDOW", ""), error);
  if (!options) {
    std::fprintf(stderr, "vyrel2: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options->version) {
    std::puts("vyrel2 (2.0)");
    return 0;
  }
  platform::os::setProgramPath(argc > 0 ? argv[0] : "vyrel2.scr");

  const RunModeFlags mode = decideRunMode(options->commandLine, platform::os::programPath());
  if (options->printSettings) {
    loadSettings(mode.wallpaperMode);
    std::fputs(formatSettings(settings, runModeName(mode)).c_str(), stdout);
    return 0;
  }

  if (!options->offscreen && envOr("DISPLAY", "").empty()) {
    std::fprintf(stderr,
                 "vyrel2: no X display (DISPLAY is not set); to render without one use "
                 "--offscreen WxH with --out DIR or --record FILE\n");
    return 1;
  }

  resetAppState();
  // Offscreen runs own no display, so they never stand in each other's way.
  if (!options->offscreen && !acquireSingleInstance("vyrel2")) return 0;
  appState.exitOnMouse = 1;
  appState.exitOnKey = 1;
  appState.mouseMoveCount = 0;
  appState.configMode = mode.configMode;
  appState.previewMode = 0;
  if (mode.previewMode) {
    appState.previewMode = 1;
    appState.exitOnKey = 0;
    appState.exitOnMouse = 0;
    appState.windowFlags = 3;
    appState.exclusiveFullScreen = 0;
    appState.desktopFullScreen = 0;
  }
  loadSettings(mode.wallpaperMode);
  platform::os::setPriorityClass(priorityFor(settings.PRIORITYCLASS));

  std::fprintf(stderr, "vyrel2: the render window is not part of this build yet\n");
  releaseSingleInstance();
  return 1;
}
