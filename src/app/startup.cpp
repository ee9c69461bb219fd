#include "app/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/forced_display_check.h"
#include "app/frame_driver.h"
#include "app/frame_output.h"
#include "app/initialise.h"
#include "app/shutdown.h"
#include "app/window_proc.h"
#include "background/desktop_capture.h"
#include "config/app_state.h"
#include "config/print_settings.h"
#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/stream/zu_stream.h"
#include "gfx/system/zu_system.h"
#include "platform/display/context.h"
#include "platform/os/os.h"
#include "platform/platform.h"
#include "platform/profile/profile.h"
#include "platform/shell/xscreensaver_prefs.h"
#include "platform/ui/ui.h"
#include "platform/win/win.h"
#include "scene/scene.h"

namespace {

platform::os::NamedMutex instanceLock;

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

// Reads the settings as start-up does: the reader, then CONFETTI straight from the
// file, then the flakes per object.
void loadSettings(int32_t wallpaperMode, const std::vector<SettingOverride>& overrides) {
  resetSettings();
  settings.wallpaperMode = wallpaperMode;
  readStartupSettings("vyrel2.ini", overrides);
}

platform::os::PriorityClass priorityFor(int32_t value) {
  switch (value) {
    case 1:
      return platform::os::PriorityClass::Normal;
    case 2:
      return platform::os::PriorityClass::High;
    case 3:
      return platform::os::PriorityClass::RealTime;
    default:
      return platform::os::PriorityClass::Idle;
  }
}

}  // namespace

// The display the single-instance lock is per.
static std::string displayScope() { return platform::displayIdentity(); }

int acquireSingleInstance(const std::string& name) {
  if (instanceLock.acquire(name + ":ZuMutex", displayScope())) {
    appState.instanceMutex = 1;
    return 1;
  }
  // A lock file that cannot be made at all says nothing about another instance.
  if (!instanceLock.alreadyExists()) return 1;
  // Another instance runs: its window comes to the front, which it sees to itself (the live
  // wallpaper by going into front mode); a window that cannot be told is only activated.
  if (platform::win::Hwnd first = platform::win::findWindow("DEFAULT", "vyrel2"))
    if (!platform::win::postMessage(first, platform::win::registerWindowMessage(kBringToFrontMessage)))
      platform::win::setForegroundWindow(first);
  return 0;
}

void releaseSingleInstance() {
  instanceLock.release();
  appState.instanceMutex = 0;
}

int stopRunningWallpaper() {
  const std::string display = displayScope();
  const std::string lockName = std::string("vyrel2") + ":ZuMutex";
  platform::os::NamedMutex probe;
  auto running = [&] {
    const bool held = !probe.acquire(lockName, display) && probe.alreadyExists();
    probe.release();
    return held;
  };
  bool asked = false;
  // One that is still starting has its window shortly. Its end is the answer: the lock goes
  // once the wallpaper has written its section and let everything go, so a start right after
  // this one finds the way free.
  for (int waited = 0; waited < kStopWaitMs; waited += 20) {
    if (!running()) {
      if (asked) return 0;
      break;
    }
    if (!asked)
      if (platform::win::Hwnd first = platform::win::findWindow("DEFAULT", "vyrel2"))
        asked = platform::win::postMessage(first, platform::win::registerWindowMessage(kStopMessage));
    platform::os::sleepMs(20);
  }
  if (!asked)
    std::fprintf(stderr, "vyrel2: no live wallpaper is running on the display %s\n", display.c_str());
  else
    std::fprintf(stderr,
                 "vyrel2: the vyrel2 running on the display %s did not end (only the live wallpaper "
                 "takes --stop)\n",
                 display.c_str());
  return 1;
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

namespace {

FrameOutput frameOutput;
uint64_t xscreensaverHost = 0;         // the window xscreensaver handed over (-root), 0 otherwise
bool xscreensaverHidesScreen = false;  // xscreensaver lets its hacks show no screen contents

// Each stage of start-up hands over to the next, or ends the program with an exit code.
using Stop = std::optional<int>;

// The program's half of the input reset the display runs once it exists (the display
// itself keeps the cursor on it in exclusive full screen): no key held.
void resetInput() { appState.lastKey = 0; }

// The class of the render window: the window procedure, the icon, the arrow cursor.
void registerWindowClass() {
  platform::win::WndClass wc;
  wc.style = platform::win::CS_VREDRAW | platform::win::CS_HREDRAW | platform::win::CS_DBLCLKS;
  wc.proc = windowProc;
  wc.className = "DEFAULT";
  wc.icon = "MAIN";
  wc.cursor = "arrow";
  wc.menuName = "DEFAULT";
  platform::win::registerClass(wc);
  // Known before the window exists, so a second start's request finds it.
  platform::win::registerWindowMessage(kBringToFrontMessage);
  platform::win::registerWindowMessage(kStopMessage);
}

// The render window in the shape the mode needs: a full-screen popup, a child of the
// preview's parent, a sizable window for the saver run in a window, or (config mode) a small
// captioned window centred on the screen.
platform::win::Hwnd createRenderWindow(const WindowGeometry& g) {
  using namespace platform::win;
  const int screenW = getSystemMetrics(SM_CXSCREEN), screenH = getSystemMetrics(SM_CYSCREEN);
  if ((appState.exclusiveFullScreen || appState.desktopFullScreen) && !appState.previewMode)
    return createWindow("DEFAULT", "vyrel2", WS_POPUP | WS_SYSMENU, 0, 0, screenW, screenH);
  if (appState.previewMode) {
    // xscreensaver asks its hacks to draw on the window it hands over; ours then only
    // takes input and goes with it.
    uint32_t exStyle = 0;
    if (xscreensaverHost && xscreensaverHost == platform::win::nativeHandle(appState.previewParent)) {
      if (platform::display::canDrawOn(appState.previewParent))
        exStyle = WS_EX_DRAWONPARENT;
      else
        std::fprintf(stderr,
                     "vyrel2: OpenGL cannot draw on xscreensaver's window (not true colour); "
                     "drawing in a window of its own inside it\n");
    }
    Hwnd h = createWindow("DEFAULT", "vyrel2", WS_CHILD, 0, 0, appState.previewWidth, appState.previewHeight,
                          appState.previewParent, exStyle);
    appState.exitOnKey = 0;
    appState.exitOnMouse = 0;
    appState.windowFlags = 3;
    appState.exclusiveFullScreen = 0;
    appState.desktopFullScreen = 0;
    return h;
  }
  if (appState.windowedSaver) {
    // Takes every size the user gives it: a sizing frame around the client area.
    const int w = g.width + 2 * getSystemMetrics(SM_CXFRAME);
    const int h = g.height + getSystemMetrics(SM_CYCAPTION) + 2 * getSystemMetrics(SM_CYFRAME);
    return createWindow("DEFAULT", "vyrel2", WS_OVERLAPPEDWINDOW, (screenW - w) / 2, (screenH - h) / 2, w, h);
  }
  const int w =
      g.width + getSystemMetrics(SM_CXBORDER) + getSystemMetrics(SM_CXEDGE) + getSystemMetrics(SM_CXDLGFRAME);
  const int h = g.height + getSystemMetrics(SM_CYCAPTION) + getSystemMetrics(SM_CYEDGE) +
                getSystemMetrics(SM_CYBORDER) + getSystemMetrics(SM_CYDLGFRAME);
  return createWindow("DEFAULT", "vyrel2", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, (screenW - w) / 2,
                      (screenH - h) / 2, w, h);
}

// Hidden when the window flags ask for it, else shown; topmost unless the display is
// exclusive or the flags say not to.
void showRenderWindow() {
  using namespace platform::win;
  showWindow(appState.mainWindow, (appState.windowFlags & 4) ? SW_HIDE : SW_SHOWNORMAL);
  updateWindow(appState.mainWindow);
  if (!appState.exclusiveFullScreen && !(appState.windowFlags & 1))
    setWindowPos(appState.mainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// A Wayland session, and a mode that lives on a compositor's layers: the saver and the live
// wallpaper (the preview, xscreensaver's hacks and the saver in a window need X11's windows).
bool waylandFits(const LaunchOptions& options, const RunModeFlags& mode) {
  if (envOr("WAYLAND_DISPLAY", "").empty()) return false;
  if (options.stop) return true;  // the live wallpaper it stops runs there
  if (mode.configMode || mode.previewMode || options.window || options.xscreensaverHack ||
      options.xscreensaverWindow)
    return false;
  return true;
}

// The arguments, the answers that need no window (--help, --version, --print-settings),
// the platform backend, the desktop's picture and where frames go besides the window.
Stop startFromOptions(int argc, char** argv, LaunchOptions& options, RunModeFlags& mode) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string error;
  auto parsed = parseLaunchOptions(args, envOr("XSCREENSAVER_WINDOW", ""), error);
  if (!parsed) {
    std::fprintf(stderr, "vyrel2: %s (see --help)\n", error.c_str());
    return 2;
  }
  options = *parsed;
  if (options.version) {
    std::puts("vyrel2 (2.0)");
    return 0;
  }
  platform::os::setProgramPath(argc > 0 ? argv[0] : "vyrel2.scr");
  if (options.help) {
    const std::string& path = platform::os::programPath();
    std::fputs(usageText(path.substr(path.find_last_of('/') + 1), settingsPath("vyrel2.ini")).c_str(),
               stdout);
    return 0;
  }

  mode = decideRunMode(options.commandLine, platform::os::programPath());
  if (options.wallpaper) mode.wallpaperMode = 1;
  if (options.printSettings) {
    loadSettings(mode.wallpaperMode, options.settingOverrides);
    if (options.showFps) settings.SHOWFPS = *options.showFps ? 1 : 0;
    std::fputs(formatSettings(settings, runModeName(mode)).c_str(), stdout);
    return 0;
  }

  // Nothing of ours may leave a session bus running behind it.
  platform::os::keepToExistingSessionBus();
  // Under a Wayland compositor the program's X window (on Xwayland) can be a saver, a preview
  // or the dialog, but never the desktop's background: there the wallpaper goes on the
  // compositor's own background layer, where it has one.
  const bool wallpaperRun = mode.wallpaperMode && !mode.configMode && !mode.previewMode;
  // The window system: a real X display, a Wayland compositor, or none at all offscreen.
  if (options.offscreen) {
    platform::startHeadless(options.offscreenWidth, options.offscreenHeight);
  } else if (options.backend == "wayland" || (options.backend.empty() && waylandFits(options, mode))) {
    if (!platform::startWayland()) {
      if (options.backend == "wayland") {
        std::fprintf(stderr,
                     "vyrel2: cannot use the Wayland display '%s' (none answers, or it has no layer shell)\n",
                     envOr("WAYLAND_DISPLAY", "wayland-0").c_str());
        return 1;
      }
      if (wallpaperRun && !options.stop) {
        std::fprintf(stderr,
                     "vyrel2: the live wallpaper cannot be the desktop background of this Wayland session: "
                     "its compositor has no layer shell (GNOME Shell has none)\n");
        return 1;
      }
      if (envOr("DISPLAY", "").empty()) {
        std::fprintf(stderr,
                     "vyrel2: the Wayland compositor has no layer shell, and there is no X display\n");
        return 1;
      }
      if (!platform::startX11()) {
        std::fprintf(stderr, "vyrel2: cannot open the X display '%s'\n", envOr("DISPLAY", "").c_str());
        return 1;
      }
    }
  } else if (wallpaperRun && !options.stop && platform::waylandSession()) {
    std::fprintf(stderr,
                 "vyrel2: the live wallpaper cannot be the desktop background of this Wayland session "
                 "(it needs an X11 desktop session)\n");
    return 1;
  } else if (envOr("DISPLAY", "").empty()) {
    std::fprintf(stderr,
                 "vyrel2: no X display (DISPLAY is not set); to render without one use "
                 "--offscreen WxH with --out DIR or --record FILE\n");
    return 1;
  } else if (!platform::startX11()) {
    std::fprintf(stderr, "vyrel2: cannot open the X display '%s'\n", envOr("DISPLAY", "").c_str());
    return 1;
  }
  if (options.stop) return stopRunningWallpaper();
  // A --desktop picture is checked before anything shows.
  if (!setupDesktopSource(options.desktopImage, error)) {
    std::fprintf(stderr, "vyrel2: %s\n", error.c_str());
    return 2;
  }
  xscreensaverHost = options.offscreen ? 0 : options.xscreensaverWindow;
  if (xscreensaverHost && options.desktopImage.empty()) {
    // Whether a hack may show what was on the screen (also behind a locked one) is the user's
    // choice in xscreensaver.
    xscreensaverHidesScreen = !platform::shell::xscreensaverGrabsDesktop(envOr("HOME", ""));
    useXscreensaverDesktop(xscreensaverHost, !xscreensaverHidesScreen);
  }
  FrameOutputOptions out{options.outDir, options.recordFile, options.frames, options.frameMs};
  if (!frameOutput.open(out, error)) {
    std::fprintf(stderr, "vyrel2: %s\n", error.c_str());
    return 2;
  }
  return {};
}

// xscreensaver's "run in a window": a normal window that neither covers the screen nor stays on
// top, drawn also while another window is active, at 640 x 480 (or the screen, if smaller).
void runInAWindow(const ScreenInfo& screen, WindowGeometry& geometry) {
  appState.windowedSaver = 1;
  appState.exclusiveFullScreen = 0;
  appState.desktopFullScreen = 0;
  appState.windowFlags = 3;
  geometry.width = std::min(640, screen.width);
  geometry.height = std::min(480, screen.height);
}

// The fresh AppState, the single-instance lock, the run-mode flags with the preview's
// parent window, the settings and the priority they ask for; returns the window geometry.
Stop takeInstanceAndSettings(const LaunchOptions& options, const RunModeFlags& mode, ScreenInfo& screen,
                             WindowGeometry& geometry) {
  resetAppState();
  // Offscreen runs own no display, so they never stand in each other's way; nor do xscreensaver's
  // hacks (-root with its window, -window-id), each on the window it is given: the next one
  // starts while the last is still going, one runs on each screen, and a running live wallpaper
  // must neither keep the hack away nor be brought forward by it.
  if (!options.offscreen && !options.xscreensaverHack && !acquireSingleInstance("vyrel2")) return 0;
  appState.exitOnMouse = 1;
  appState.exitOnKey = 1;
  appState.mouseMoveCount = 0;
  appState.configMode = mode.configMode;
  appState.previewMode = 0;
  if (mode.previewMode) {
    platform::win::Hwnd parent = platform::win::fromNativeHandle(mode.previewHandle);
    platform::win::Rect client;
    if (!parent || !platform::win::isWindow(parent) || !platform::win::getClientRect(parent, &client)) {
      if (mode.previewHandle)
        std::fprintf(stderr, "vyrel2: there is no window %#llx to show the preview in\n",
                     static_cast<unsigned long long>(mode.previewHandle));
      else
        std::fprintf(stderr, "vyrel2: the preview needs the id of a window (/p ID, decimal or 0x hex)\n");
      releaseSingleInstance();
      return 0;
    }
    // The host is a small panel in someone else's dialog: a box there would hold up both the
    // preview and the dialog, so errors go to stderr only.
    platform::ui::setMessageBoxHandler(nullptr);
    platform::ui::setBeepHandler(nullptr);
    appState.previewParent = parent;
    appState.previewWidth = client.right - client.left;
    appState.previewHeight = client.bottom - client.top;
    appState.previewMode = 1;
    appState.exitOnKey = 0;
    appState.exitOnMouse = 0;
    appState.windowFlags = 3;
    appState.exclusiveFullScreen = 0;
    appState.desktopFullScreen = 0;
  }

  loadSettings(mode.wallpaperMode, options.settingOverrides);
  if (options.showFps) settings.SHOWFPS = *options.showFps ? 1 : 0;
  // The desktop's own wallpaper picture in place of the screen, as the live wallpaper shows it
  // (black where there is none).
  if (xscreensaverHidesScreen) settings.WALLPAPERBLEND = 10;
  fitForcedDisplayToScreen();
  platform::os::setPriorityClass(priorityFor(settings.PRIORITYCLASS));
  screen = {platform::win::getSystemMetrics(platform::win::SM_CXSCREEN),
            platform::win::getSystemMetrics(platform::win::SM_CYSCREEN),
            platform::display::desktopBitsPerPixel()};
  geometry = decideWindowGeometry(settings, appState, screen);
  if (options.window && !appState.configMode && !appState.previewMode && !mode.wallpaperMode)
    runInAWindow(screen, geometry);
  setCursorArea(geometry.width, geometry.height);
  return {};
}

// The desktop's picture while no window of ours exists yet, then the window class and the
// render window, shown as the mode asks, and what the display needs to know of it.
Stop openRenderWindow(const ScreenInfo& screen, const WindowGeometry& geometry) {
  if (!appState.configMode && settings.captureDesktop && !captureDesktopScreen()) {
    shutdown();
    releaseSingleInstance();
    return 0;
  }

  registerWindowClass();
  appState.mainWindow = createRenderWindow(geometry);
  if (!appState.mainWindow) {
    releaseSingleInstance();
    return 0;
  }
  showRenderWindow();

  // What the display needs to know of the window and the mode.
  zuSystem::SetErrorOwner(appState.mainWindow);
  zuDraw::SetWindow(appState.mainWindow);
  zuDraw::SetDefaultSize(screen.width, screen.height);
  zuDraw::SetFullScreen(appState.exclusiveFullScreen);
  zuDraw::SetDesktopFullScreen(appState.desktopFullScreen);
  zuDraw::SetPreview(appState.previewMode, appState.previewWidth, appState.previewHeight);
  zuDraw::SetScaleToWindow(appState.windowedSaver);
  // The display's calls into the 3D library and into the program.
  zuDraw::Hooks hooks;
  zu4D::FillHooks(hooks);
  hooks.resetInput = resetInput;
  hooks.initStream = zuStream::Init;
  hooks.restoreMovieSurface = zuStream::RestoreSurface;
  zuDraw::SetHooks(hooks);
  if (!frameOutput.idle()) {
    frameOutput.setWindow(appState.mainWindow);
    zuDraw::SetFrameSink(&frameOutput);
  }
  return {};
}

// The random seed, the initialisation sequence and the message loop until the quit; then
// the frames still to write and the lock. The exit code tells whether the run rendered.
int runLoop(const LaunchOptions& options) {
  seedRandom(options.seed ? *options.seed : uint32_t(std::time(nullptr)));
  initialise();
  // Offscreen nobody can end the run by hand, and without a display no frame ever
  // reaches the limit: end through the normal close, and say so.
  // (A run already shut down, by a signal in the build say, has released its display.)
  const bool nothingToRender =
      options.offscreen && !appState.configMode && !shutdownDone && !zuDraw::DisplayExists();
  if (nothingToRender) {
    std::fprintf(stderr,
                 "vyrel2: no OpenGL context could be made offscreen, so there is nothing to render\n");
    platform::win::postMessage(appState.mainWindow, platform::win::WM_CLOSE);
  }
  runMessageLoop();

  zuDraw::SetFrameSink(nullptr);
  frameOutput.finish();
  releaseSingleInstance();
  if (frameOutput.failed()) {
    std::fprintf(stderr, "vyrel2: cannot write %s\n", frameOutput.error().c_str());
    return 1;
  }
  return nothingToRender ? 1 : 0;
}

}  // namespace

int runProgram(int argc, char** argv) {
  LaunchOptions options;
  RunModeFlags mode;
  if (Stop stop = startFromOptions(argc, argv, options, mode)) return *stop;
  ScreenInfo screen;
  WindowGeometry geometry;
  if (Stop stop = takeInstanceAndSettings(options, mode, screen, geometry)) return *stop;
  if (Stop stop = openRenderWindow(screen, geometry)) return *stop;
  const int code = runLoop(options);
  // xscreensaver ends its hacks with SIGTERM and takes any other end for a failure: after the
  // clean shutdown, the signal ends the process, as it does xscreensaver's own hacks.
  if (xscreensaverHost && platform::os::closeSignalled())
    platform::os::endBySignal(platform::os::lastCloseSignal());
  return code;
}
