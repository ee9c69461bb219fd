// The settings dialog and the error box on a real X display (a private Xvfb): the program
// started with /c shows the dialog; Return writes the INI file and ends it, Escape and the
// close box end it without writing; the warning box shows and goes away on Return.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "platform/ui/gtk_ui.h"
#include "platform/ui/ui.h"
#include "run_program.h"
#include "temp_dir.h"
#include "xvfb.h"
// Last: Xlib's macros (None, Bool, ...) clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Returns the window's UTF-8 title, or an empty string when the property is absent or of another
// type. The length 256 counts 32-bit units, so at most 1024 bytes are read.
std::string netName(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after,
                         &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), n);
  }
  // Xlib allocates the buffer and can hand one back even for an empty property, so it is freed on
  // every path that received one.
  if (data) XFree(data);
  return name;
}

// A viewable top-level window larger than 1 x 1 with that title, 0 when none.
Window findWindow(Display* d, const std::string& title, std::chrono::milliseconds limit) {
  // The program needs time to start and map its window, so the tree is read again every 50 ms
  // until the limit. The steady clock keeps the wait immune to changes of the system time.
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &n)) {
      // Just the root's direct children are searched, which fits a server where no window manager
      // wraps windows in frames of its own.
      for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width > 1 &&
            netName(d, children[i]) == title)
          found = children[i];
      }
      if (children) XFree(children);
    }
    if (found) return found;
    std::this_thread::sleep_for(50ms);
  }
  return 0;
}

// Focus is set explicitly and waited for, so the key cannot go out before the window has it. A
// failed ASSERT leaves this helper but does not stop the calling test.
void key(Window w, const char* name) {
  const std::string cmd =
      "xdotool windowfocus --sync " + std::to_string(w) + " key " + name + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

void shoot(const Xvfb& server, const std::string& file) {
  platform::gdi::Bitmap shot;
  ASSERT_TRUE(platform::gdi::grabX11Screen(shot, server.display().c_str()));
  platform::gdi::writePng(::testing::TempDir() + file, shot);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A copy of the program in its own directory, so the INI file it writes there belongs to one run.
// `dir` must stay declared before `exe`, whose initialiser uses it.
struct Install {
  TempDir dir;
  std::string exe;
  explicit Install(const std::string& name = "vyrel2.scr") : exe(dir.file(name)) {
    std::filesystem::copy_file(VYREL2_EXE, exe);
  }
};

class DialogX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP leaves SetUp here, yet TearDown still runs; `display` is then null, which is why
    // TearDown tests it.
    if (!server.ok()) GTEST_SKIP() << "no Xvfb";
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // nobody listens here
    display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    // The connection is closed while the server is still alive, since the fixture's members are
    // destroyed after TearDown.
    if (display) XCloseDisplay(display);
  }
  Xvfb server{800, 600, 24};
  Display* display = nullptr;
};

TEST_F(DialogX11, ReturnWritesTheSettingsAndModes) {
  Install run;
  pid_t pid = startProgram(run.exe, {"/c"}, run.dir.path());
  Window dialog = findWindow(display, "vyrel2", 20s);
  ASSERT_NE(dialog, 0u);
  std::this_thread::sleep_for(300ms);  // let it draw
  shoot(server, "settings_dialog.png");
  std::this_thread::sleep_for(1500ms);
  shoot(server, "settings_dialog2.png");
  key(dialog, "Return");
  EXPECT_EQ(waitExit(pid, 10s), 0);
  const std::string ini = readFile(run.dir.file("vyrel2.ini"));
  EXPECT_NE(ini.find("SNOWNUM=5"), std::string::npos) << ini;
  EXPECT_NE(ini.find("FORCESIZE=0"), std::string::npos) << ini;
  // The first run cached the display's modes.
  EXPECT_NE(ini.find("res00=800x600,16bit"), std::string::npos) << ini;
}

// Ends the dialog of a fresh /c run with `how`; the program must end with 0 and write nothing.
void endWithoutWriting(Display* display, void (*how)(Display*, Window)) {
  Install run;
  pid_t pid = startProgram(run.exe, {"/c"}, run.dir.path());
  Window dialog = findWindow(display, "vyrel2", 20s);
  if (!dialog) {
    int status = 0;
    // WNOHANG returns 0 while the program still runs and its pid once it has ended. An ended
    // program is reaped by this call, so it must not be waited for a second time.
    const bool ended = waitpid(pid, &status, WNOHANG) == pid;
    ADD_FAILURE() << "no dialog; program " << (ended ? "ended with " + std::to_string(status) : "still runs");
    if (!ended) waitExit(pid, 0ms);
    return;
  }
  how(display, dialog);
  EXPECT_EQ(waitExit(pid, 10s), 0);
  // The fresh directory starts without an INI file, so its mere existence would prove a write.
  EXPECT_FALSE(std::filesystem::exists(run.dir.file("vyrel2.ini")));
}

TEST_F(DialogX11, EscapeEndsWithoutWriting) {
  // The lambda captures nothing, as it must to convert to the plain function pointer the helper
  // takes.
  endWithoutWriting(display, [](Display*, Window dialog) { key(dialog, "Escape"); });
}

TEST_F(DialogX11, CloseBoxEndsWithoutWriting) {
  endWithoutWriting(display, [](Display* d, Window dialog) {
    // What a window manager sends for the close box.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = dialog;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    XSendEvent(d, dialog, False, NoEventMask, &ev);
    // Xlib buffers requests, and waiting for the process does not touch this connection; without
    // the flush the message might not leave.
    XFlush(d);
  });
}

TEST_F(DialogX11, WallpaperConfigShowsAndWritesTheOverrides) {
  Install run("vyrel2.exe");
  // Both stored values differ from the expected ones (3 against 10, 1 against 0), so the checks
  // show that Return saved the overrides and not what the file held.
  run.dir.write("vyrel2.ini", "[Vyrel2]\nDESKTOPBRIGHTNESS=3\nSHADE=1\n");
  pid_t pid = startProgram(run.exe, {}, run.dir.path());
  Window dialog = findWindow(display, "vyrel2", 20s);
  ASSERT_NE(dialog, 0u);
  key(dialog, "Return");
  EXPECT_EQ(waitExit(pid, 10s), 0);
  const std::string ini = readFile(run.dir.file("vyrel2.ini"));
  EXPECT_NE(ini.find("DESKTOPBRIGHTNESS=10"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SHADE=0"), std::string::npos) << ini;
}

TEST_F(DialogX11, ErrorBoxShowsAndIsDismissed) {
  pid_t pid = fork();
  if (pid == 0) {
    // Boxes must be switched to the display first; a headless one is just a line on stderr and
    // would give findWindow nothing to find.
    platform::ui::useDisplayBoxes();
    platform::ui::messageBox(0, "zuDraw::Screen : 画面を作れません", "エラー発生",
                             platform::ui::MB_OK | platform::ui::MB_ICONWARNING);
    // _exit skips exit handlers and destructors, so the child does not run the clean-up of the
    // fixture and the test framework that it inherited from the parent.
    _exit(0);
  }
  Window box = findWindow(display, "エラー発生", 20s);
  ASSERT_NE(box, 0u);
  std::this_thread::sleep_for(300ms);
  shoot(server, "error_box.png");
  key(box, "Return");
  EXPECT_EQ(waitExit(pid, 10s), 0);
}

}  // namespace
