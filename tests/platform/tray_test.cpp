// The tray icon, popup menus and the file chooser of platform::ui.
//
// XEmbed: a real tray (trayer) on a private Xvfb hosts GTK's status icon; clicks made with
// xdotool arrive as the icon's callback messages in Windows' order, and a tray started again
// brings "TaskbarCreated". StatusNotifierItem: a private session bus (dbus-daemon) with a
// small watcher of the test's own; the item registers, its methods become callback messages,
// its tooltip follows the tip, and it registers again when the watcher comes back. Each case
// that starts GTK or the session bus runs in a child process, since both live as long as the
// process.
#include "platform/ui/tray.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "platform/os/os.h"
#include "platform/platform.h"
#include "platform/win/headless_win.h"
#include "platform/win/win.h"
#include "run_program.h"
#include "session_bus.h"
#include "temp_dir.h"
#include "xvfb.h"
// clang-format off
// Last: Xlib's macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on
// clang-format off
// Last: Xlib's macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;
namespace win = platform::win;

// Taken from the WM_APP range, which Windows leaves to applications, so it cannot be mistaken for
// a system message. callbacks() picks out the icon's messages by this number.
constexpr uint32_t kCallback = win::WM_APP + 100;

// ---- Patterns -------------------------------------------------------------------------------

TEST(FilePatterns, MatchWithoutCaseAndByList) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  // The whole name has to match one entry, so "clip.avi.txt" fails "*.avi". Spaces around an entry
  // do not count, an empty list matches nothing, and brackets in a name are plain characters.
  const Case cases[] = {
      {"clip.avi", "*.avi;*.mpg;*.mpeg;*.wmv", true},
      {"CLIP.AVI", "*.avi;*.mpg;*.mpeg;*.wmv", true},
      {"clip.Mpeg", "*.avi;*.mpg;*.mpeg;*.wmv", true},
      {"clip.mp4", "*.avi;*.mpg;*.mpeg;*.wmv", false},
      {"clip.avi.txt", "*.avi", false},
      {"snow.JPG", "*.jpg;*.bmp", true},
      {"snow", "*.*", true},  // "All" lists files without a dot too
      {"a.webm", " *.mkv ; *.webm ", true},
      {"x.bmp", "", false},
      {"[odd].avi", "*.avi", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::matchesFilePattern(c.name, c.pattern), c.match) << c.name << " / " << c.pattern;
}

// ---- Child processes --------------------------------------------------------------------------

// Runs body in a child and returns its exit code (-1 when it did not exit in time or crashed).
int inChild(const std::function<int()>& body, int seconds = 60) {
  // Output still buffered at the fork would be copied into the child, which could then write it a
  // second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  // The body's locals are destroyed when it returns; _exit then leaves out the exit handlers and
  // static destructors that the child inherited from the test runner.
  if (pid == 0) _exit(body());
  // Twenty polls of 50 ms make a second, so the default of 60 gives 1200 polls.
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    // An exit status holds only eight bits, so the step numbers returned by the bodies have to
    // stay below 256. Death by a signal gives -1.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(50ms);
  }
  // A hung body, for example a menu that never closes, ends here; the waitpid after it collects
  // the killed child so that no zombie stays behind.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// The callback messages that arrive within `limit` (their lParam), the loop running meanwhile.
std::vector<uint32_t> callbacks(std::chrono::milliseconds limit, uint32_t* taskbarCreated = nullptr,
                                uint32_t tbcMessage = 0) {
  std::vector<uint32_t> got;
  const auto end = std::chrono::steady_clock::now() + limit;
  // Runs for the whole limit even when messages have already come, so that a surplus message shows
  // up in the caller's comparison too.
  while (std::chrono::steady_clock::now() < end) {
    win::Msg m;
    while (win::peekMessage(&m)) {
      if (m.message == kCallback) got.push_back(static_cast<uint32_t>(m.lParam));
      // Counting is on only when both the message number and the counter are given; the defaults
      // switch it off.
      if (tbcMessage && m.message == tbcMessage && taskbarCreated) ++*taskbarCreated;
    }
    std::this_thread::sleep_for(10ms);
  }
  return got;
}

// Makes the window that the icon's messages are addressed to. No test shows it; the tests read its
// messages from the queue through callbacks().
win::Hwnd makeOwner() {
  win::WndClass wc;
  wc.proc = win::defWindowProc;
  wc.className = "vyrel2_TaskTray";
  win::registerClass(wc);
  return win::createWindow("vyrel2_TaskTray", "vyrel2", win::WS_POPUP, 0, 0, 10, 10);
}

// The owner together with id 1 is what the tests later pass to trayIconRect, modifyTrayTip,
// trayTip and deleteTrayIcon, so the id here and there must agree. TrayNone expects noTrayHint
// word for word, plus a newline, on stderr.
ui::TrayIcon trayIcon(win::Hwnd owner) {
  ui::TrayIcon icon;
  icon.owner = owner;
  icon.id = 1;
  icon.callbackMessage = kCallback;
  icon.iconResource = "MAIN";
  icon.tip = "vyrel2";
  icon.noTrayHint = "vyrel2: no notification area";
  return icon;
}

pid_t startTrayer() {
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
           "32", "--SetDockType", "true", "--transparent", "false", "--tint", "0x303030", "--expand", "true",
           static_cast<char*>(nullptr));
    // Reached only when execlp fails. Without it the child would return from here and go on
    // running the test as a second copy.
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  // After a failed start pid is -1, and kill(-1) would signal every process the user may signal; 0
  // would hit the test's own process group.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

bool haveCommand(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

void xdotool(const std::string& args) {
  // The result is dropped on purpose: a click or key that was not delivered shows up as a missing
  // message or a wrong choice in the test.
  [[maybe_unused]] int r = std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
}

// ---- XEmbed -----------------------------------------------------------------------------------

TEST(TrayXEmbed, IconDocksAndClicksArriveInOrder) {
  if (!haveCommand("trayer") || !haveCommand("xdotool")) GTEST_SKIP() << "trayer or xdotool missing";
  Xvfb server{640, 200, 24};
  if (!server.ok()) GTEST_SKIP() << "no Xvfb";
  const std::string shot = ::testing::TempDir() + "tray_xembed.png";
  // Started by the parent, so the tray is the parent's child, while the body below works on its
  // own copy of this variable after the fork.
  pid_t trayer = startTrayer();
  std::this_thread::sleep_for(700ms);
  const int code = inChild([&]() -> int {
    if (!win::useX11Backend()) return 10;
    const win::Hwnd owner = makeOwner();
    if (!ui::addTrayIcon(trayIcon(owner))) return 11;
    if (ui::trayKind() != ui::TrayKind::XEmbed) return 12;
    win::Rect r;
    // Docking takes place while the loop runs, so each round pumps messages for 20 ms; 200 rounds
    // allow about 4 seconds.
    for (int i = 0; i < 200 && !ui::trayIconRect(owner, 1, &r); ++i) callbacks(20ms);
    if (!ui::trayIconRect(owner, 1, &r) || r.width() < 16) return 13;
    callbacks(300ms);
    platform::gdi::Bitmap screen;
    // The picture only helps to explain a failure; whether it could be taken is not checked.
    if (platform::gdi::grabX11Screen(screen, nullptr)) platform::gdi::writePng(shot, screen);

    // The middle of the icon in screen coordinates: left 600 and width 32 give x = 616.
    const std::string at =
        std::to_string(r.left + r.width() / 2) + " " + std::to_string(r.top + r.height() / 2);
    xdotool("mousemove " + at + " click 1");
    // Waiting past the double-click time keeps this click from pairing with the first one of the
    // next step.
    std::vector<uint32_t> one = callbacks(std::chrono::milliseconds(win::getDoubleClickTime()) + 400ms);
    if (one != std::vector<uint32_t>{win::WM_LBUTTONDOWN, win::WM_LBUTTONUP}) return 20;
    xdotool("mousemove " + at + " click --repeat 2 --delay 60 1");
    std::vector<uint32_t> two = callbacks(600ms);
    // As in Windows, the second press comes as WM_LBUTTONDBLCLK in place of a second
    // WM_LBUTTONDOWN, while both releases stay WM_LBUTTONUP.
    if (two != std::vector<uint32_t>{win::WM_LBUTTONDOWN, win::WM_LBUTTONUP, win::WM_LBUTTONDBLCLK,
                                     win::WM_LBUTTONUP})
      return 21;
    callbacks(std::chrono::milliseconds(win::getDoubleClickTime()) + 100ms);
    xdotool("mousemove " + at + " click 3");
    if (callbacks(400ms) != std::vector<uint32_t>{win::WM_RBUTTONDOWN, win::WM_RBUTTONUP}) return 22;

    if (!ui::modifyTrayTip(owner, 1, "vyrel2 (Pause)") || ui::trayTip(owner, 1) != "vyrel2 (Pause)")
      return 30;

    // The panel restarted: the icon is there again and the owner hears "TaskbarCreated".
    stop(trayer);
    callbacks(500ms);
    trayer = startTrayer();
    // The test relies on this name giving the same number that the tray code posts.
    const uint32_t tbc = win::registerWindowMessage("TaskbarCreated");
    uint32_t created = 0;
    callbacks(3000ms, &created, tbc);
    if (created == 0) return 40;
    if (!ui::trayIconRect(owner, 1, &r)) return 41;
    // The tray goes first, so deleting the icon has to succeed with no tray running.
    stop(trayer);
    if (!ui::deleteTrayIcon(owner, 1)) return 50;
    return 0;
  });
  // The restart changed only the child's copy, so this is still the first tray's pid. If the child
  // has already ended that tray, the call merely collects it.
  stop(trayer);
  EXPECT_EQ(code, 0) << "failed step " << code << "; screenshot " << shot;
}

// ---- Menus and the file chooser -----------------------------------------------------------------

ui::MenuItem item(const char* text, uint32_t command, bool checked = false, bool grayed = false) {
  ui::MenuItem it;
  it.text = text;
  it.command = command;
  it.checked = checked;
  it.grayed = grayed;
  return it;
}

constexpr uint32_t kAnswer = win::WM_APP + 7;

// Whether our menu ("menu": a viewable window of the popup-menu type) or our chooser ("chooser":
// titled "open") is on the screen, seen from a connection of the test's own.
bool onScreen(::Display* d, const std::string& what) {
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom popup = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  bool found = false;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return false;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    Atom got;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (what == "menu" &&
        XGetWindowProperty(d, children[i], type, 0, 1, False, XA_ATOM, &got, &format, &count, &after,
                           &data) == Success &&
        data && count)
      found = reinterpret_cast<Atom*>(data)[0] == popup;
    if (what == "chooser" &&
        XGetWindowProperty(d, children[i], name, 0, 64, False, AnyPropertyType, &got, &format, &count, &after,
                           &data) == Success &&
        data)
      found = std::string(reinterpret_cast<char*>(data), count) == "open";
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// Keys sent from a thread of the test's, once the owner's loop has seen the menu or the chooser
// on the screen to take them (go).
struct Keys {
  std::atomic<bool> go{false};
  std::thread thread;
  explicit Keys(std::vector<std::string> steps) {
    thread = std::thread([this, steps] {
      for (int i = 0; i < 3000 && !go; ++i) std::this_thread::sleep_for(10ms);
      for (const std::string& step : steps) {
        if (step.rfind("wait ", 0) == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(step.c_str() + 5)));
        } else if (step == "shoot") {
          platform::gdi::Bitmap screen;
          if (platform::gdi::grabX11Screen(screen, nullptr))
            platform::gdi::writePng(::testing::TempDir() + "tray_menu_submenu.png", screen);
        } else {
          xdotool(step);
        }
      }
    });
  }
  ~Keys() {
    go = true;
    thread.join();
  }
};

// The owner's loop runs until the menu's or the chooser's answer comes: its wParam (-1 when none
// came within `limit`), and how often a 20 ms timer of the owner's fired meanwhile. Once `what`
// is on the screen, the keys go.
struct Answer {
  long value = -1;
  int ticks = 0;
};
Answer awaitAnswer(win::Hwnd owner, std::chrono::milliseconds limit, Keys* keys = nullptr,
                   const std::string& what = {}) {
  Answer a;
  ::Display* d = keys ? XOpenDisplay(nullptr) : nullptr;
  win::setTimer(owner, 9, 20);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (a.value < 0 && std::chrono::steady_clock::now() < end) {
    if (d && !keys->go && onScreen(d, what)) keys->go = true;
    win::Msg m;
    if (!win::peekMessage(&m)) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (m.message == kAnswer && m.hwnd == owner) a.value = static_cast<long>(m.wParam);
    if (m.message == win::WM_TIMER && m.hwnd == owner) ++a.ticks;
  }
  win::killTimer(owner, 9);
  if (d) XCloseDisplay(d);
  return a;
}

// The menu and the chooser do not hold the loop: it goes on (its timer fires) while they are
// open, and the choice arrives as a message.
TEST(TrayMenu, KeysChooseItemsWhileTheLoopGoesOn) {
  if (!haveCommand("xdotool")) GTEST_SKIP() << "xdotool missing";
  Xvfb server{640, 480, 24};
  if (!server.ok()) GTEST_SKIP() << "no Xvfb";
  TempDir dir;
  dir.write("clip.avi", "not a movie, only a name");
  const std::string clip = dir.file("clip.avi");
  const std::string shot = ::testing::TempDir() + "tray_menu_submenu.png";
  const int code = inChild(
      [&]() -> int {
        setenv("GSETTINGS_BACKEND", "memory", 1);  // the file chooser keeps its state nowhere
        if (!win::useX11Backend()) return 10;
        const win::Hwnd owner = makeOwner();
        ui::Menu menu;
        menu.push_back(item("最前面に表示", 1, true));
        menu.push_back(item("一時停止", 2));
        ui::MenuItem sub;
        sub.kind = ui::MenuItem::Kind::Submenu;
        sub.text = "表示数 : 4/4";
        sub.items = {item("0/4", 400), item("1/4", 401), item("2/4", 402), item("4/4", 404, true)};
        menu.push_back(sub);
        menu.push_back(item("ムービー終了", 15, false, true));
        menu.push_back(ui::MenuItem::separator());
        menu.push_back(item("movie.avi\t : /home/me/movie.avi", 801));
        menu.push_back(item("終了", 20));
        xdotool("mousemove 100 100");

        struct Case {
          std::vector<std::string> keys;
          long answer;
        };
        const Case cases[] = {
            // Down x3: the submenu; Right opens it at its first item; Down x3 and Return: "4/4".
            {{"key Down Down Down Right", "wait 400", "key Down Down Down", "wait 300", "shoot",
              "key Return"},
             404},
            {{"key Escape"}, 0},  // nothing chosen
            // A grayed item cannot be chosen: Down x4 passes over it to the recent movie.
            {{"key Down Down Down Down Return"}, 801},
        };
        int step = 20;
        for (const Case& c : cases) {
          std::vector<std::string> steps{"wait 500"};
          steps.insert(steps.end(), c.keys.begin(), c.keys.end());
          Keys keys(steps);
          if (!ui::popupMenu(menu, owner, kAnswer) || !ui::menuOpen()) return step;
          if (ui::popupMenu(menu, owner, kAnswer)) return step + 1;  // one at a time
          const Answer a = awaitAnswer(owner, 30s, &keys, "menu");
          if (a.value != c.answer) return step + 2;
          if (a.ticks < 5) return step + 3;  // half a second and more open: the loop went on
          if (ui::menuOpen()) return step + 4;
          step += 10;
        }

        // The chooser: Cancel (Escape) gives nothing; a path typed into it gives that file.
        struct Choice {
          std::vector<std::string> keys;
          long answer;
          std::string path;
        };
        const Choice choices[] = {
            {{"key Escape"}, 0, ""},
            // The location field first: typed into the list, the first letters would go to its search.
            // A loaded machine (or the sanitizer build) may open the field late: time enough for it.
            {{"key ctrl+l", "wait 2000", "type --delay 40 " + clip, "wait 1500", "key Return"}, 1, clip},
        };
        const ui::FileDialog dialog{0, "open", {{"MovieFile(*.avi)", "*.avi"}, {"All(*.*)", "*.*"}}, 0};
        for (const Choice& c : choices) {
          std::vector<std::string> steps{"wait 800"};
          steps.insert(steps.end(), c.keys.begin(), c.keys.end());
          Answer a;
          // Keys typed before GTK's chooser has taken the focus are lost on a loaded machine:
          // a chooser that answered nothing is closed and asked once more.
          for (int attempt = 0; attempt < 2; ++attempt) {
            Keys keys(steps);
            if (!ui::openFileDialog(dialog, owner, kAnswer) || !ui::fileDialogOpen()) return step;
            if (ui::openFileDialog(dialog, owner, kAnswer)) return step + 1;  // it only comes to the front
            a = awaitAnswer(owner, 30s, &keys, "chooser");
            if (a.value == c.answer || a.value != -1) break;
            ui::closePopups();
            awaitAnswer(owner, 500ms);
          }
          if (a.value != c.answer) return step + 2;
          if (a.ticks < 5) return step + 3;
          if (ui::takeChosenFile() != c.path || !ui::takeChosenFile().empty()) return step + 4;
          if (ui::fileDialogOpen()) return step + 5;
          step += 10;
        }

        // The owner goes while both are open: they close without an answer, and the next menu
        // opens and answers as ever.
        if (!ui::openFileDialog(dialog, owner, kAnswer) || !ui::popupMenu(menu, owner, kAnswer)) return 90;
        awaitAnswer(owner, 500ms);
        ui::closePopups();
        if (ui::menuOpen() || ui::fileDialogOpen()) return 91;
        if (awaitAnswer(owner, 500ms).value != -1) return 92;
        Keys escape({"wait 300", "key Escape"});
        if (!ui::popupMenu(menu, owner, kAnswer) || awaitAnswer(owner, 30s, &escape, "menu").value != 0)
          return 93;
        return 0;
      },
      240);
  EXPECT_EQ(code, 0) << "failed step " << code << "; screenshot " << shot;
}

TEST(TrayMenu, NoDisplayAnswersNothingAtOnce) {
  const int code = inChild([] {
    unsetenv("DISPLAY");
    win::useHeadlessBackend(320, 200);
    const win::Hwnd owner = makeOwner();
    if (!ui::popupMenu({item("終了", 20)}, owner, kAnswer) || ui::menuOpen()) return 1;
    if (awaitAnswer(owner, 1000ms).value != 0) return 2;
    if (!ui::openFileDialog({0, "open", {{"All(*.*)", "*.*"}}, 0}, owner, kAnswer) || ui::fileDialogOpen())
      return 3;
    if (awaitAnswer(owner, 1000ms).value != 0 || !ui::takeChosenFile().empty()) return 4;
    return 0;
  });
  EXPECT_EQ(code, 0) << "failed step " << code;
}

// ---- StatusNotifierItem ---------------------------------------------------------------------------

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    // Pumps the loop between checks, since the awaited change may depend on it. Callback messages
    // that arrive meanwhile are dropped.
    callbacks(20ms);
  }
  // One last look, for a change that came during the final round of pumping.
  return cond();
}

TEST(TrayStatusNotifier, RegistersAnswersAndRegistersAgain) {
  if (!haveCommand("dbus-daemon")) GTEST_SKIP() << "dbus-daemon missing";
  Xvfb server{320, 200, 24};  // a display without an XEmbed tray
  if (!server.ok()) GTEST_SKIP() << "no Xvfb";
  const int code = inChild([]() -> int {
    SessionBus session;
    if (!session.ok()) return 10;
    setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
    if (!win::useX11Backend()) return 9;
    const win::Hwnd owner = makeOwner();
    int result = 0;
    {
      Watcher watcher(session.address());
      watcher.up();
      std::this_thread::sleep_for(200ms);
      if (!ui::addTrayIcon(trayIcon(owner))) return 11;
      if (!waitFor([&] { return watcher.registrations == 1; }, 3000ms)) return 12;
      if (ui::trayKind() != ui::TrayKind::StatusNotifier) return 13;
      const std::string item = ui::statusNotifierName();
      if (watcher.lastItem() != item) return 14;
      if (watcher.pixmapCount(item) < 3) return 15;
      if (watcher.tooltip(item) != "vyrel2") return 16;

      // Activate once: a click; twice in quick succession: a click and a double click.
      if (GVariant* r = watcher.callItem(item, "Activate", g_variant_new("(ii)", 5, 5))) g_variant_unref(r);
      if (callbacks(std::chrono::milliseconds(win::getDoubleClickTime()) + 200ms) !=
          std::vector<uint32_t>{win::WM_LBUTTONDOWN, win::WM_LBUTTONUP})
        return 20;
      for (int i = 0; i < 2; ++i)
        if (GVariant* r = watcher.callItem(item, "Activate", g_variant_new("(ii)", 5, 5))) g_variant_unref(r);
      if (callbacks(300ms) != std::vector<uint32_t>{win::WM_LBUTTONDOWN, win::WM_LBUTTONUP,
                                                    win::WM_LBUTTONDBLCLK, win::WM_LBUTTONUP})
        return 21;
      std::this_thread::sleep_for(std::chrono::milliseconds(win::getDoubleClickTime()));
      if (GVariant* r = watcher.callItem(item, "SecondaryActivate", g_variant_new("(ii)", 5, 5)))
        g_variant_unref(r);
      if (callbacks(300ms) != std::vector<uint32_t>{win::WM_LBUTTONDBLCLK, win::WM_LBUTTONUP}) return 22;
      if (GVariant* r = watcher.callItem(item, "ContextMenu", g_variant_new("(ii)", 5, 5)))
        g_variant_unref(r);
      if (callbacks(300ms) != std::vector<uint32_t>{win::WM_RBUTTONDOWN, win::WM_RBUTTONUP}) return 23;

      // The tooltip while paused.
      ui::modifyTrayTip(owner, 1, "vyrel2 (Pause)");
      if (!waitFor([&] { return watcher.tooltip(item) == "vyrel2 (Pause)"; }, 2000ms)) return 30;

      // The watcher goes and comes back: the item registers again, the owner hears of it.
      watcher.down();
      std::this_thread::sleep_for(300ms);
      watcher.up();
      const uint32_t tbc = win::registerWindowMessage("TaskbarCreated");
      uint32_t created = 0;
      const auto end = std::chrono::steady_clock::now() + 3000ms;
      while (std::chrono::steady_clock::now() < end && (watcher.registrations < 2 || created == 0))
        callbacks(50ms, &created, tbc);
      if (watcher.registrations != 2) return 40;
      if (created != 1) return 41;
      if (!ui::deleteTrayIcon(owner, 1)) return 50;
      if (!ui::statusNotifierName().empty()) return 51;
    }
    return result;
  });
  EXPECT_EQ(code, 0) << "failed step " << code;
}

// The session bus goes (killed, or restarted by the desktop) and comes back at the same address:
// the process goes on, though GLib's shared connection, which libraries such as dconf and GVfs
// take, would raise SIGTERM as it closes; the item registers with the watcher of the new bus
// and the owner hears "TaskbarCreated".
TEST(TrayStatusNotifier, OutlivesTheSessionBusAndComesBackWithIt) {
  if (!haveCommand("dbus-daemon")) GTEST_SKIP() << "dbus-daemon missing";
  Xvfb server{320, 200, 24};  // a display without an XEmbed tray
  if (!server.ok()) GTEST_SKIP() << "no Xvfb";
  TempDir dir;
  const std::string socket = dir.file("bus");
  const int code = inChild([&]() -> int {
    platform::setUpLibraries();
    auto session = std::make_unique<SessionBus>(socket);
    if (!session->ok()) return 10;
    // The address as a desktop's session has it: the socket, no server id.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!shared || !g_dbus_connection_get_exit_on_close(shared)) return 11;
    std::atomic<bool> sharedClosed{false};
    g_signal_connect(shared, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer flag) {
                       *static_cast<std::atomic<bool>*>(flag) = true;
                     }),
                     &sharedClosed);
    if (!win::useX11Backend()) return 9;
    const win::Hwnd owner = makeOwner();
    const uint32_t tbc = win::registerWindowMessage("TaskbarCreated");
    std::string item;
    {
      Watcher watcher(session->address());
      watcher.up();
      std::this_thread::sleep_for(200ms);
      if (!ui::addTrayIcon(trayIcon(owner))) return 12;
      if (!waitFor([&] { return watcher.registrations == 1; }, 3000ms)) return 13;
      item = ui::statusNotifierName();
    }

    session->stop();
    // The closing is handled on this thread's main context, which the window loop runs; had it
    // raised SIGTERM, this process would have ended here.
    if (!waitFor([&] { return sharedClosed.load(); }, 10000ms)) return 20;
    callbacks(300ms);

    session = std::make_unique<SessionBus>(socket);
    if (!session->ok()) return 30;
    Watcher again(session->address());
    again.up();
    uint32_t created = 0;
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end && (again.registrations < 1 || created == 0))
      callbacks(50ms, &created, tbc);
    if (again.registrations != 1) return 31;
    if (created != 1) return 32;
    if (again.lastItem() != item) return 33;
    if (again.tooltip(item) != "vyrel2") return 34;
    if (!ui::deleteTrayIcon(owner, 1)) return 40;
    g_object_unref(shared);
    return 0;
  });
  EXPECT_EQ(code, 0) << "failed step " << code;
}

// Without a tray of either kind the icon waits for one and says once how to reach the menu.
TEST(TrayNone, SaysHowToReachTheMenuOnce) {
  if (!haveCommand("dbus-daemon")) GTEST_SKIP() << "dbus-daemon missing";
  Xvfb server{320, 200, 24};
  if (!server.ok()) GTEST_SKIP() << "no Xvfb";
  TempDir dir;
  const std::string err = dir.file("stderr.txt");
  const int code = inChild([&]() -> int {
    SessionBus session;  // a bus without a watcher
    if (!session.ok()) return 10;
    if (!freopen(err.c_str(), "w", stderr)) return 11;
    setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
    if (!win::useX11Backend()) return 9;
    const win::Hwnd owner = makeOwner();
    ui::addTrayIcon(trayIcon(owner));
    ui::addTrayIcon(trayIcon(owner));
    if (ui::trayKind() != ui::TrayKind::NoTray) return 12;
    ui::deleteTrayIcon(owner, 1);
    // The headless backend never shows an icon anywhere.
    win::useHeadlessBackend(320, 200);
    const win::Hwnd offscreen = makeOwner();
    if (ui::addTrayIcon(trayIcon(offscreen))) return 13;
    return 0;
  });
  ASSERT_EQ(code, 0);
  FILE* f = std::fopen(err.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[512] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "vyrel2: no notification area\n");
}

// ---- The pause's priority ---------------------------------------------------------------------------

// A pause takes the idle class in a way the process can undo: SCHED_IDLE where it may leave it
// (CAP_SYS_NICE here as root), SCHED_BATCH for an ordinary user without a nice allowance; the
// class of the settings comes back either way.
TEST(PausePriority, IsUndoneWithAndWithoutPrivilege) {
  // Scheduler class, user id and limits belong to the process, so changing them in a child leaves
  // the test runner as it was.
  const int code = inChild([]() -> int {
    sched_param param{};
    // Both checks need a normal class and nice 0 to start from; 100 marks a setup that cannot be
    // had here and becomes a skip, not a failure.
    if (sched_setscheduler(0, SCHED_OTHER, &param) != 0 || setpriority(PRIO_PROCESS, 0, 0) != 0) return 100;
    const bool root = getuid() == 0;
    if (root) {
      if (platform::os::setPausePriority() != SCHED_IDLE || sched_getscheduler(0) != SCHED_IDLE) return 1;
      if (!platform::os::setPriorityClass(platform::os::PriorityClass::Normal)) return 2;
      if (sched_getscheduler(0) != SCHED_OTHER) return 3;
      // Changes the real, effective and saved ids together, which also drops root's capabilities,
      // so the rest runs as an ordinary user.
      if (setresuid(65534, 65534, 65534) != 0) return 100;
    }
    const rlimit zero{0, 0};
    // The limit allows nice values down to 20 minus its value. With 0 that is 20, beyond the
    // highest nice of 19, so Linux would not let the process leave SCHED_IDLE again.
    setrlimit(RLIMIT_NICE, &zero);
    if (platform::os::mayLeaveIdlePriority()) return 10;
    if (platform::os::setPausePriority() != SCHED_BATCH || sched_getscheduler(0) != SCHED_BATCH) return 11;
    if (!platform::os::setPriorityClass(platform::os::PriorityClass::Normal)) return 12;
    // The nice value has to be 0 again as well: an ordinary user with this limit could not lower
    // it once it had been raised.
    if (sched_getscheduler(0) != SCHED_OTHER || getpriority(PRIO_PROCESS, 0) != 0) return 13;
    return 0;
  });
  if (code == 100) GTEST_SKIP() << "cannot start from the normal class here";
  EXPECT_EQ(code, 0) << "failed step " << code;
}

}  // namespace
