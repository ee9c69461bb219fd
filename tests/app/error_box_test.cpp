// The error box of a full-screen start with a user bitmap that cannot be read, on a real X
// display (a private Xvfb, with and without a window manager): the box has the keyboard, so
// that Return closes it, and the saver goes on (with the built-in flakes, as the offscreen
// tests check; the box's text is checked there too).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "run_program.h"
#include "temp_dir.h"
#include "xvfb.h"
// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// What a shell command printed, without the last line break.
std::string output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The window's _NET_WM_NAME (GTK's title, UTF-8).
std::string titleOf(Display* d, Window w) {
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, name, 0, 256, False, utf8, &type, &format, &n, &after, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return title;
}

// A viewable window titled `title` below `parent` (a window manager's frames in between), 0 when none.
Window findTitled(Display* d, Window parent, const std::string& title) {
  Window root, up, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    found = titleOf(d, children[i]) == title ? children[i] : findTitled(d, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

Window waitForWindow(Display* d, const std::string& title, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Window w = findTitled(d, DefaultRootWindow(d), title)) return w;
    std::this_thread::sleep_for(100ms);
  }
  return 0;
}

bool gone(Display* d, const std::string& title, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!findTitled(d, DefaultRootWindow(d), title)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Whether the keyboard focus is `w` or inside it (GTK may focus a child of its own).
bool focusedIn(Display* d, Window w) {
  Window f = 0;
  int revert = 0;
  XGetInputFocus(d, &f, &revert);
  for (int depth = 0; f && f != PointerRoot && depth < 8; ++depth) {
    if (f == w) return true;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, f, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    f = parent;
  }
  return false;
}

// Windows come and go while the tree is walked: their errors are no failures here.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

class ErrorBox : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(WindowManager, ErrorBox, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Openbox" : "None";
                         });

TEST_P(ErrorBox, HasTheKeysAndTheSaverGoesOnAfterIt) {
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  pid_t wm = -1;
  if (GetParam()) {
    wm = startProgram("/usr/bin/openbox", {}, "/");
    ASSERT_GT(wm, 0);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end &&
           output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") == std::string::npos)
      std::this_thread::sleep_for(100ms);
  }
  TempDir dir;
  std::filesystem::copy_file(VYREL2_EXE, dir.file("vyrel2.scr"));
  dir.write("vyrel_L.bmp", "BM");  // cut short after its signature
  const pid_t pid = startProgram(dir.file("vyrel2.scr"), {"/s"}, dir.path());

  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  XSetErrorHandler(ignoreErrors);
  const Window box = waitForWindow(d, "エラー発生", 30s);
  ASSERT_NE(box, 0u) << "no box";
  platform::gdi::Bitmap shot;
  ASSERT_TRUE(platform::gdi::grabX11Screen(shot, server.display().c_str()));
  platform::gdi::writePng(::testing::TempDir() + "error_box.png", shot);
  // It has the keyboard.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end && !focusedIn(d, box)) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(focusedIn(d, box));

  ASSERT_EQ(std::system("xdotool key Return"), 0);
  EXPECT_TRUE(gone(d, "エラー発生", 10s)) << "Return did not close the box";
  EXPECT_NE(waitForWindow(d, "vyrel2", 30s), 0u) << "the saver did not go on";
  EXPECT_EQ(waitExit(pid, 0ms), -1) << "the saver is still running";
  XCloseDisplay(d);
  if (wm > 0) {
    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
  }
}

// Under xscreensaver (-root with its window), which holds the keyboard and the mouse, a box
// would never be seen: the message goes to stderr, and the hack goes on drawing.
TEST(ErrorBoxUnderXscreensaver, IsALineOnStderr) {
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window host = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 320, 240, 0, 0, 0);
  XMapWindow(d, host);
  XSync(d, False);
  TempDir dir;
  std::filesystem::copy_file(VYREL2_EXE, dir.file("vyrel2.scr"));
  dir.write("vyrel_L.bmp", "BM");
  const ProgramResult r = runProgramFile(dir.file("vyrel2.scr"), {"-root", "--frames", "10"}, dir.path(),
                                         {"XSCREENSAVER_WINDOW=" + std::to_string(host)}, 120);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("エラー発生: zuDraw::LoadObject : BMPファイルを読み込めません: " +
                       dir.file("vyrel_L.bmp") + "\n"),
            std::string::npos)
      << r.err;
  XDestroyWindow(d, host);
  XCloseDisplay(d);
}

}  // namespace
