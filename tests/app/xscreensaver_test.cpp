// The program as a hack of the real xscreensaver daemon (Debian's), on a private Xvfb. The
// daemon refuses to run hacks as root, so as root the daemon and its hacks run as "nobody"
// with a home of the test's own. Each cycle: activate, wait for snow over a dimmed grey
// copy of the root's picture (the one xscreensaver kept before blanking), deactivate, and
// time how long the hack takes to go.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "temp_dir.h"
#include "xvfb.h"
// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#ifdef __SANITIZE_ADDRESS__
constexpr long long kEndBoundMs = 15000;
#else
constexpr long long kEndBoundMs = 5000;
#endif

bool onPath(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Left half light (240, 230, 220), right half dark (70, 60, 50) on the root window's background.
void paintRoot(Display* d) {
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
  const Pixmap p = XCreatePixmap(d, root, unsigned(w), unsigned(h), unsigned(DefaultDepth(d, screen)));
  GC gc = XCreateGC(d, p, 0, nullptr);
  XSetForeground(d, gc, 0xF0E6DC);
  XFillRectangle(d, p, gc, 0, 0, unsigned(w / 2), unsigned(h));
  XSetForeground(d, gc, 0x463C32);
  XFillRectangle(d, p, gc, w / 2, 0, unsigned(w - w / 2), unsigned(h));
  XSetWindowBackgroundPixmap(d, root, p);
  XClearWindow(d, root);
  XFreeGC(d, gc);
  XFreePixmap(d, p);
  XSync(d, False);
}

// The parent of a process, 0 when it is gone.
pid_t parentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // "pid (name) state ppid ...": the name may hold blanks, so read after its closing parenthesis.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int ppid = 0;
  if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return 0;
  return pid_t(ppid);
}

// Process ids whose executable is the program and that descend from `ancestor` (other tests
// run the same program at the same time).
std::vector<pid_t> programProcesses(pid_t ancestor) {
  std::vector<pid_t> found;
  const std::string exe = std::filesystem::canonical(VYREL2_EXE).string();
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      const pid_t pid = pid_t(std::atoi(e->d_name));
      if (pid <= 0) continue;
      char target[4096];
      const std::string link = "/proc/" + std::string(e->d_name) + "/exe";
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (exe != target) continue;
      for (pid_t p = parentOf(pid); p > 1; p = parentOf(p))
        if (p == ancestor) {
          found.push_back(pid);
          break;
        }
    }
    closedir(proc);
  }
  return found;
}

struct Picture {
  int bright = 0;  // snow
  int black = 0;
  int samples = 0;
  int leftGrey = -1, rightGrey = -1;  // the median level of the grey pixels of each half
  int blue = 0;                       // clearly blue: the test's wallpaper colour
  int brightRight = 0;                // snow over the dark half
};

int median(std::vector<int> v) {
  if (v.empty()) return -1;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

Picture look(const platform::gdi::Bitmap& shot) {
  Picture p;
  std::vector<int> left, right;
  for (int y = 2; y < shot.height(); y += 3)
    for (int x = 2; x < shot.width(); x += 3) {
      const uint32_t px = shot.pixel(x, y);
      const int r = int(px >> 16) & 255, g = int(px >> 8) & 255, b = int(px) & 255;
      ++p.samples;
      if (r > 200 && g > 200 && b > 200) {
        ++p.bright;
        if (x >= shot.width() / 2) ++p.brightRight;
      }
      if (r + g + b < 15) ++p.black;
      if (b > r + 30 && b > g + 15) ++p.blue;
      if (std::abs(r - g) < 12 && std::abs(g - b) < 12) (x < shot.width() / 2 ? left : right).push_back(r);
    }
  p.leftGrey = median(left);
  p.rightGrey = median(right);
  return p;
}

// Both halves grey, dimmed (the default brightness keeps less than half), the light one
// clearly lighter; not black.
bool desktopShows(const Picture& p) {
  return p.leftGrey >= 40 && p.leftGrey <= 180 && p.rightGrey >= 6 && p.leftGrey > p.rightGrey + 20 &&
         p.black < p.samples / 4;
}

class XscreensaverHack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("xscreensaver") || !onPath("xscreensaver-command"))
      GTEST_SKIP() << "xscreensaver is not installed";
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("nobody");
      if (!pw) GTEST_SKIP() << "no unprivileged user to run xscreensaver as";
      runAs_ = "runuser -u nobody -- ";
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
    // The home and the hack: a link "vyrel2" into the build, named by its full path (the
    // daemon puts its own hack directory first on the PATH, where an installed copy may be);
    // its bin/ directory keeps it from writing beside itself.
    chmod(dir_.path().c_str(), 0755);
    home_ = dir_.file("home");
    bin_ = dir_.file("bin");
    std::filesystem::create_directories(home_ + "/.config/vyrel2");
    std::filesystem::create_directories(bin_);
    std::filesystem::create_symlink(VYREL2_EXE, bin_ + "/vyrel2");
    // Small and quick: the snow itself is what is looked for.
    dir_.write("home/.config/vyrel2/vyrel2.ini", "[Vyrel2]\nSNOWNUM=3\nFRAME=0\n");
    writePrefs("", "grabDesktopImages:\tTrue\n");
  }
  // ~/.xscreensaver with the hack's options on its programs line and more preferences.
  void writePrefs(const std::string& hackOptions, const std::string& more) {
    dir_.write("home/.xscreensaver",
               "mode:\tone\nselected:\t0\ntimeout:\t0:30:00\nlock:\tFalse\nsplash:\tFalse\nfade:\tFalse\n"
               "unfade:\tFalse\ndpmsEnabled:\tFalse\n" +
                   more + "programs:\t\\\n  " + bin_ + "/vyrel2 -root " + hackOptions + " \\n\\\n\n");
    own();
  }
  void own() const {
    if (uid_ < 0) return;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path()))
      lchown(e.path().c_str(), uid_t(uid_), gid_t(gid_));
    lchown(dir_.path().c_str(), uid_t(uid_), gid_t(gid_));
  }
  void TearDown() override {
    // Ours only, while they still descend from the daemon.
    for (pid_t p : programProcesses(daemon_)) kill(p, SIGKILL);
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      for (int i = 0; i < 100 && waitpid(daemon_, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(20ms);
      kill(daemon_, SIGKILL);
      waitpid(daemon_, nullptr, 0);
    }
  }

  std::string env() const {
    return "env HOME=" + home_ + " DISPLAY=" + std::string(std::getenv("DISPLAY")) + " PATH=" + bin_ +
           ":/usr/bin:/bin SDL_AUDIODRIVER=dummy ";
  }
  int command(const std::string& what) const {
    const std::string c = runAs_ + env() + "xscreensaver-command " + what + " >/dev/null 2>&1";
    return std::system(c.c_str());
  }
  void startDaemon() {
    const std::string c = runAs_ + env() + "xscreensaver -no-splash";
    daemon_ = fork();
    if (daemon_ == 0) {
      const std::string log = dir_.file("daemon.log");
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      execl("/bin/sh", "sh", "-c", ("exec " + c).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The daemon answers commands once it is up.
    for (int i = 0; i < 100 && command("-version") != 0; ++i) std::this_thread::sleep_for(100ms);
  }

  // Blanks the screen (once more when the daemon's launcher lost the hack) and waits for the
  // hack's picture to satisfy `wanted`; the last look, its screenshot kept under `name`.
  template <typename Wanted>
  Picture blankAndLook(const Xvfb& server, const std::string& name, Wanted wanted) {
    EXPECT_EQ(command("-activate"), 0);
    auto hackRuns = [&] {
      const auto until = Clock::now() + 15s;
      while (Clock::now() < until)
        if (!programProcesses(daemon_).empty())
          return true;
        else
          std::this_thread::sleep_for(50ms);
      return false;
    };
    if (!hackRuns()) {
      std::printf("%s: no hack started; blanking again\n", name.c_str());
      command("-deactivate");
      std::this_thread::sleep_for(500ms);
      command("-activate");
      EXPECT_TRUE(hackRuns()) << dir_.read("daemon.log");
    }
    platform::gdi::Bitmap shot;
    Picture p;
    const auto end = Clock::now() + 30s;
    while (Clock::now() < end) {
      if (!platform::gdi::grabX11Screen(shot, server.display().c_str())) break;
      p = look(shot);
      if (wanted(p)) break;
      std::this_thread::sleep_for(200ms);
    }
    platform::gdi::writePng(::testing::TempDir() + name + ".png", shot);
    return p;
  }

  TempDir dir_;
  std::string home_, bin_, runAs_;
  int uid_ = -1, gid_ = -1;
  pid_t daemon_ = -1;
};

TEST_F(XscreensaverHack, SnowOverTheKeptDesktopAndAQuickEndFiveTimes) {
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  paintRoot(d);
  startDaemon();
  ASSERT_EQ(command("-version"), 0) << "the daemon did not start: " << dir_.read("daemon.log");

  for (int cycle = 0; cycle < 5; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(command("-activate"), 0);
    // The daemon's own launcher loses a hack now and then on a loaded machine ("setpgid:
    // Permission denied" in its log, no hack started): that is the daemon's race, not ours, so
    // such a cycle is blanked once more.
    auto hackRuns = [&] {
      const auto until = Clock::now() + 15s;
      while (Clock::now() < until)
        if (!programProcesses(daemon_).empty())
          return true;
        else
          std::this_thread::sleep_for(50ms);
      return false;
    };
    if (!hackRuns()) {
      std::printf("cycle %d: no hack started; blanking again\n", cycle);
      ASSERT_EQ(command("-deactivate"), 0);
      std::this_thread::sleep_for(500ms);
      ASSERT_EQ(command("-activate"), 0);
      ASSERT_TRUE(hackRuns()) << dir_.read("daemon.log");
    }
    // Snow over both greys; a loaded machine may take a while to get there.
    platform::gdi::Bitmap shot;
    Picture p;
    const auto end = Clock::now() + 30s;
    while (Clock::now() < end) {
      ASSERT_TRUE(platform::gdi::grabX11Screen(shot, server.display().c_str()));
      p = look(shot);
      if (p.bright > 5 && desktopShows(p)) break;
      std::this_thread::sleep_for(200ms);
    }
    platform::gdi::writePng(::testing::TempDir() + "xscreensaver_hack_" + std::to_string(cycle) + ".png",
                            shot);
    EXPECT_GT(p.bright, 5) << "no snow";
    EXPECT_TRUE(desktopShows(p)) << "not the dimmed grey desktop: left grey " << p.leftGrey << ", right grey "
                                 << p.rightGrey << ", black " << p.black << " of " << p.samples;
    ASSERT_FALSE(programProcesses(daemon_).empty()) << dir_.read("daemon.log");

    const auto start = Clock::now();
    ASSERT_EQ(command("-deactivate"), 0);
    while (!programProcesses(daemon_).empty() && Clock::now() - start < 10s) std::this_thread::sleep_for(2ms);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::printf("cycle %d: the hack ended %lld ms after -deactivate\n", cycle, static_cast<long long>(ms));
    // The aim is 200 ms; the bound leaves room for a loaded machine, and under the sanitizers
    // for the leak check that runs at every exit.
    EXPECT_LT(ms, kEndBoundMs);
    ASSERT_TRUE(programProcesses(daemon_).empty());
    std::this_thread::sleep_for(300ms);
  }
  XCloseDisplay(d);
}

// As xscreensaver's manual asks of a hack: the drawing goes on the window handed over, and
// the program's own window inside it only takes input (and goes with it).
TEST(XscreensaverWindow, DrawsOnTheWindowItIsGivenAndEndsWithIt) {
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window host = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 150, 0, 0, 0x203040);
  XMapWindow(d, host);
  XSync(d, False);
  TempDir dir;
  dir.write("vyrel2.ini", "[Vyrel2]\nSNOWNUM=3\nFRAME=0\n");
  std::filesystem::copy_file(VYREL2_EXE, dir.file("vyrel2.scr"));
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(host));
  setenv("XSCREENSAVER_WINDOW", id, 1);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(dir.file("vyrel2.scr").c_str(), "vyrel2.scr", "--root", static_cast<char*>(nullptr));
    _exit(127);
  }
  unsetenv("XSCREENSAVER_WINDOW");

  // Snow on the host's own pixels, and one child of ours that has none.
  int bright = 0;
  const auto end = Clock::now() + 30s;
  while (Clock::now() < end && bright < 5) {
    std::this_thread::sleep_for(200ms);
    XImage* img = XGetImage(d, host, 0, 0, 200, 150, AllPlanes, ZPixmap);
    if (!img) continue;
    bright = 0;
    for (int y = 0; y < 150; y += 2)
      for (int x = 0; x < 200; x += 2)
        if ((XGetPixel(img, x, y) & 0xE0E0E0) == 0xE0E0E0) ++bright;
    XDestroyImage(img);
  }
  EXPECT_GE(bright, 5) << "no snow on the given window";
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  ASSERT_TRUE(XQueryTree(d, host, &root, &parent, &children, &n));
  ASSERT_EQ(n, 1u);
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d, children[0], &a));
  EXPECT_EQ(a.c_class, InputOnly);
  EXPECT_EQ(a.width, 200);
  EXPECT_EQ(a.height, 150);
  XFree(children);

  XDestroyWindow(d, host);
  XSync(d, False);
  int status = 0;
  const auto gone = Clock::now() + 20s;
  pid_t r = 0;
  while ((r = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < gone) std::this_thread::sleep_for(20ms);
  if (r == 0) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  XCloseDisplay(d);
}

// Debian ships xscreensaver with "Grab Desktop Images" off: then no hack shows what was on the
// screen, also not behind a locked one. The snow falls over the desktop's wallpaper picture
// (here the plain colour of the desktop description) and nothing of the two greys shows.
TEST_F(XscreensaverHack, WithoutGrabDesktopImagesTheWallpaperAndNoScreenContents) {
  writePrefs("-color", "grabDesktopImages:\tFalse\n");  // in colour, to tell the wallpaper by it
  dir_.write("home/.config/vyrel2/desktop.ini", "[colors]\nBackground=40 90 220\n");
  own();
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  paintRoot(d);
  startDaemon();
  ASSERT_EQ(command("-version"), 0) << "the daemon did not start: " << dir_.read("daemon.log");
  const Picture p = blankAndLook(server, "xscreensaver_no_grab",
                                 [](const Picture& p) { return p.bright > 5 && p.blue > p.samples / 2; });
  EXPECT_GT(p.bright, 5) << "no snow";
  EXPECT_GT(p.blue, p.samples / 2) << "not the wallpaper's colour: blue " << p.blue << " of " << p.samples;
  EXPECT_FALSE(desktopShows(p)) << "the screen's greys show: left " << p.leftGrey << ", right "
                                << p.rightGrey;
  command("-deactivate");
  XCloseDisplay(d);
}

// The settings page's options on the programs line reach the hack: at full desktop brightness
// and in colour the light half is no longer dimmed.
TEST_F(XscreensaverHack, TheSettingsPagesOptionsReachTheHack) {
  writePrefs("-brightness 10 -color -count 2 -no-frame", "grabDesktopImages:\tTrue\n");
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  paintRoot(d);
  startDaemon();
  ASSERT_EQ(command("-version"), 0) << "the daemon did not start: " << dir_.read("daemon.log");
  const Picture p = blankAndLook(server, "xscreensaver_options",
                                 [](const Picture& p) { return p.brightRight > 5 && p.leftGrey > 200; });
  EXPECT_GT(p.brightRight, 5) << "no snow";
  EXPECT_GT(p.leftGrey, 200) << "the light half is dimmed: the options did not reach the hack";
  EXPECT_GT(p.leftGrey, p.rightGrey + 100);
  command("-deactivate");
  XCloseDisplay(d);
}

// The daemon kills a hack and starts the next at once (a cycle, here asked for): the next one
// runs while the last is still on its way out (no single-instance rule between them), and the
// last one ends by the daemon's SIGTERM after its clean shutdown, which the daemon logs as a
// normal end.
TEST_F(XscreensaverHack, ACycleStartsTheNextWhileTheLastEndsByTheSignal) {
  writePrefs("", "grabDesktopImages:\tTrue\nverbose:\tTrue\n");
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  paintRoot(d);
  startDaemon();
  ASSERT_EQ(command("-version"), 0) << "the daemon did not start: " << dir_.read("daemon.log");
  Picture p = blankAndLook(server, "xscreensaver_cycle_0", [](const Picture& p) { return p.bright > 5; });
  ASSERT_GT(p.bright, 5) << "no snow";
  const std::vector<pid_t> first = programProcesses(daemon_);
  ASSERT_EQ(first.size(), 1u);

  ASSERT_EQ(command("-cycle"), 0);
  pid_t next = 0;
  const auto until = Clock::now() + 15s;
  while (Clock::now() < until && !next) {
    for (pid_t q : programProcesses(daemon_))
      if (q != first[0]) next = q;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(next, 0) << "no next hack: " << dir_.read("daemon.log");
  // Well after the last one's end, the next one still draws.
  std::this_thread::sleep_for(2s);
  const std::vector<pid_t> now = programProcesses(daemon_);
  EXPECT_EQ(std::count(now.begin(), now.end(), next), 1)
      << "the next hack ended: " << dir_.read("daemon.log");
  EXPECT_EQ(std::count(now.begin(), now.end(), first[0]), 0);
  const std::string log = dir_.read("daemon.log");
  EXPECT_NE(log.find("(" + bin_ + "/vyrel2) exited normally with SIGTERM"), std::string::npos) << log;
  EXPECT_EQ(log.find("exited abnormally"), std::string::npos) << log;
  command("-deactivate");
  XCloseDisplay(d);
}

// The live wallpaper runs (as the same user, from the same settings) when the daemon blanks the
// screen: the hack runs beside it, a program of its own drawing the snow into the daemon's
// window, and never brings the wallpaper forward; the wallpaper draws nothing while the screen
// is blanked and goes on, still the desktop's bottom window, once it is back.
TEST_F(XscreensaverHack, RunsBesideALiveWallpaperAndLeavesItWhereItIs) {
  writePrefs("", "grabDesktopImages:\tTrue\nverbose:\tTrue\n");
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  paintRoot(d);
  std::filesystem::create_symlink(VYREL2_EXE, bin_ + "/vyrel2-wallpaper");
  std::filesystem::create_directories(home_ + "/out");
  own();
  const std::string wallpaperLog = dir_.file("wallpaper.log");
  const pid_t runner = fork();
  if (runner == 0) {
    std::freopen(wallpaperLog.c_str(), "w", stderr);
    const std::string c = runAs_ + env() + bin_ + "/vyrel2-wallpaper /s --out " + home_ + "/out";
    execl("/bin/sh", "sh", "-c", ("exec " + c).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto frames = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(home_ + "/out")) n += e.is_regular_file();
    return n;
  };
  // Ours: the render window (class "DEFAULT"), its type and whether it is kept above others.
  auto ours = [&]() -> Window {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XClassHint hint{};
      XWindowAttributes a{};
      if (!XGetClassHint(d, children[i], &hint)) continue;
      if (hint.res_class && std::string(hint.res_class) == "DEFAULT" &&
          XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
        found = children[i];
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (children) XFree(children);
    return found;
  };
  auto typeOf = [&](Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), 0, 1, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
      if (char* n = XGetAtomName(d, *reinterpret_cast<Atom*>(data))) {
        name = n;
        XFree(n);
      }
    if (data) XFree(data);
    return name;
  };
  // Draws, or stands still: frames come, or none for a second and a half.
  auto drawing = [&] {
    const int before = frames();
    for (int i = 0; i < 400 && frames() <= before + 2; ++i) std::this_thread::sleep_for(50ms);
    return frames() > before + 2;
  };
  auto resting = [&] {
    int last = frames();
    auto calm = Clock::now();
    const auto end = Clock::now() + 30s;
    while (Clock::now() < end && Clock::now() - calm < 1500ms) {
      std::this_thread::sleep_for(50ms);
      if (const int now = frames(); now != last) {
        last = now;
        calm = Clock::now();
      }
    }
    return Clock::now() - calm >= 1500ms;
  };
  Window w = 0;
  for (int i = 0; i < 600 && !(w = ours()); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_NE(w, 0u) << "the wallpaper never showed: " << dir_.read("wallpaper.log");
  ASSERT_EQ(typeOf(w), "_NET_WM_WINDOW_TYPE_DESKTOP");
  ASSERT_TRUE(drawing()) << dir_.read("wallpaper.log");

  startDaemon();
  ASSERT_EQ(command("-version"), 0) << "the daemon did not start: " << dir_.read("daemon.log");
  const Picture p =
      blankAndLook(server, "xscreensaver_beside_wallpaper", [](const Picture& p) { return p.bright > 5; });
  EXPECT_GT(p.bright, 5) << "no snow from the hack: " << dir_.read("daemon.log");
  // The hack stays, and the wallpaper is neither in front nor drawing meanwhile.
  EXPECT_TRUE(resting()) << "the wallpaper draws under the blanked screen";
  EXPECT_EQ(programProcesses(daemon_).size(), 1u) << dir_.read("daemon.log");
  EXPECT_EQ(typeOf(w), "_NET_WM_WINDOW_TYPE_DESKTOP") << "the wallpaper came forward";

  ASSERT_EQ(command("-deactivate"), 0);
  for (int i = 0; i < 200 && !programProcesses(daemon_).empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(programProcesses(daemon_).empty());
  EXPECT_EQ(typeOf(w), "_NET_WM_WINDOW_TYPE_DESKTOP") << "the wallpaper came forward";
  EXPECT_TRUE(drawing()) << "the wallpaper did not go on";
  EXPECT_EQ(ours(), w);

  const std::string stop = runAs_ + env() + bin_ + "/vyrel2-wallpaper --stop >/dev/null 2>&1";
  EXPECT_EQ(std::system(stop.c_str()), 0);
  int status = -1;
  for (int i = 0; i < 200 && waitpid(runner, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
  if (kill(runner, 0) == 0) {
    for (pid_t q : programProcesses(runner)) kill(q, SIGKILL);
    kill(runner, SIGKILL);
    waitpid(runner, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir_.read("wallpaper.log");
  XCloseDisplay(d);
}

}  // namespace
