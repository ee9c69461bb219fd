// Faults and hostile input, as one table. Each row starts the program in a fresh directory
// (offscreen, or on a private Xvfb) with its INI file, files and command line, applies one fault
// at one moment (a signal, the X server killed) or none, and checks the exit code, the time to
// exit and what the program said. The time bounds are generous so a loaded machine passes; the
// real figures are printed.
#include <gtest/gtest.h>

#include "run_program.h"
#include "temp_dir.h"
#include "xvfb.h"
// Last: Xlib's macros (None, Bool, ...) clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a fault may take to end the program. Far above the real figures (tens to hundreds of
// milliseconds), for loaded machines; the sanitizer build also runs its leak check at the exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kEndBound = 30s;
#else
constexpr auto kEndBound = 5s;
#endif

enum class On { Offscreen, X };
enum class Fault { Nothing, Signal, KillX };
// Start: the program's signal handlers are in. Build: the build's progress bar shows. Running:
// frames are being written. Dialog: the settings dialog shows. Box: an error box shows.
enum class Moment { Start, Build, Running, Dialog, Box };

struct Row {
  std::string name;
  On on = On::Offscreen;
  std::vector<std::string> args;  // "{dir}" stands for the program's directory
  std::string ini;
  void (*prepare)(const TempDir&) = nullptr;
  std::vector<std::string> env;
  Fault fault = Fault::Nothing;
  int signal = 0;
  Moment moment = Moment::Start;
  int code = 0;
  std::string message;   // found in stderr
  bool oneLine = false;  // stderr is that one line and nothing else
  void (*inChild)() = nullptr;
  long maxRssMb = 0;  // when not 0: the program's peak resident memory stays below it
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const char* const kSaverOffscreen[] = {"/s", "--offscreen", "160x90"};

std::vector<std::string> offscreen(std::vector<std::string> more) {
  std::vector<std::string> args(std::begin(kSaverOffscreen), std::end(kSaverOffscreen));
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string expand(const std::string& arg, const TempDir& dir) {
  std::string out = arg;
  for (size_t at; (at = out.find("{dir}")) != std::string::npos;) out.replace(at, 5, dir.path());
  return out;
}

// ---- Moments ---------------------------------------------------------------------------------

bool handlersInstalled(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

std::string netName(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after,
                         &data) == Success &&
      data)
    name.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  return name;
}

// A viewable top-level window wider than 1 pixel with that title, 0 when none.
Window viewable(Display* d, const std::string& title) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width > 1 &&
        netName(d, children[i]) == title)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// The build's progress bar: pure blue along the top of the saver's window.
bool progressBarShows(Display* d, Window w) {
  XImage* img = XGetImage(d, w, 0, 0, 64, 8, AllPlanes, ZPixmap);
  if (!img) return false;
  bool blue = false;
  for (int x = 8; x < 64 && !blue; ++x) blue = (XGetPixel(img, x, 4) & 0xFFFFFF) == 0x0000FF;
  XDestroyImage(img);
  return blue;
}

// Waits for the moment; false when the program never got there (or ended first).
bool reach(Moment moment, RunningProgram& p, const TempDir& dir, const Xvfb* server) {
  const auto end = Clock::now() + 60s;
  if (moment == Moment::Start || moment == Moment::Running) {
    while (Clock::now() < end && p.running()) {
      if (moment == Moment::Start && handlersInstalled(p.pid())) return true;
      if (moment == Moment::Running && std::filesystem::exists(dir.file("out/frame-00002.png"))) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // The others are seen on the display; this connection goes before the server may.
  Display* d = XOpenDisplay(server->display().c_str());
  if (!d) return false;
  bool there = false;
  while (!there && Clock::now() < end && p.running()) {
    if (moment == Moment::Dialog) there = viewable(d, "vyrel2") != 0;
    if (moment == Moment::Box) there = viewable(d, "エラー発生") != 0;
    if (moment == Moment::Build)
      if (Window w = viewable(d, "vyrel2")) there = progressBarShows(d, w);
    if (!there) std::this_thread::sleep_for(moment == Moment::Build ? 1ms : 20ms);
  }
  XCloseDisplay(d);
  return there;
}

// ---- Files -----------------------------------------------------------------------------------

void mkfifoAt(const TempDir& dir, const std::string& name) {
  ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0);
}

void dirLBmp(const TempDir& d) { std::filesystem::create_directory(d.file("vyrel_L.bmp")); }
void dirText(const TempDir& d) { std::filesystem::create_directory(d.file("TEXT")); }
void dirFrame2(const TempDir& d) { std::filesystem::create_directories(d.file("Frame/Frame1/Frame2.bmp")); }
void fifoLBmp(const TempDir& d) { mkfifoAt(d, "vyrel_L.bmp"); }
void zeroLBmp(const TempDir& d) { std::filesystem::create_symlink("/dev/zero", d.file("vyrel_L.bmp")); }
void fifoPicture(const TempDir& d) { mkfifoAt(d, "picture.png"); }
void zeroPicture(const TempDir& d) { std::filesystem::create_symlink("/dev/zero", d.file("picture.png")); }
void dirPicture(const TempDir& d) { std::filesystem::create_directory(d.file("picture.png")); }
void fifoDesktopIni(const TempDir& d) {
  mkfifoAt(d, "picture.png");
  std::filesystem::create_directories(d.file("config/vyrel2"));
  d.write("config/vyrel2/desktop.ini", "[Desktop]\nWallpaper=" + d.file("picture.png") + "\n");
}
void linkLoop(const TempDir& d) {
  std::filesystem::create_symlink(d.file("l2"), d.file("l1"));
  std::filesystem::create_symlink(d.file("l1"), d.file("l2"));
}
void plainFile(const TempDir& d) { d.write("plain", "x"); }
void fullAtThirdFrame(const TempDir& d) {
  std::filesystem::create_directory(d.file("out"));
  std::filesystem::create_symlink("/dev/full", d.file("out/frame-00002.png"));
}
// Writes past 64 KiB fail with EFBIG instead of raising SIGXFSZ.
void smallFileLimit() {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{64 * 1024, 64 * 1024};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// A GIF of 35 bytes whose logical screen is 65535 x 65535 around one 1 x 1 frame: 16 GiB of
// pixels if a loader believed it.
const std::string kGifBomb =
    std::string("GIF89a\xFF\xFF\xFF\xFF\x80\x00\x00", 13) + std::string("\x00\x00\x00\xFF\xFF\xFF", 6) +
    std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B", 16);
void gifBomb(const TempDir& d) { d.write("bomb.gif", kGifBomb); }
void gifBombDesktopIni(const TempDir& d) {
  gifBomb(d);
  std::filesystem::create_directories(d.file("config/vyrel2"));
  d.write("config/vyrel2/desktop.ini", "[Desktop]\nWallpaper=" + d.file("bomb.gif") + "\n");
}
// The address space a regressed bomb would reach for is not there, so it fails at once instead
// of taking the machine's memory (the sanitizers reserve terabytes of it, so not for them).
void addressSpaceLimit() {
#if !defined(__SANITIZE_ADDRESS__)
  rlimit limit{rlim_t(8) << 30, rlim_t(8) << 30};
  setrlimit(RLIMIT_AS, &limit);
#endif
}

// The sanitizer build lists the suppressions it used on stderr; that is not the program talking.
std::string quietLeakCheck() {
  const char* lsan = std::getenv("LSAN_OPTIONS");
  return std::string("LSAN_OPTIONS=") + (lsan && *lsan ? std::string(lsan) + ":" : "") +
         "print_suppressions=0";
}

// ---- The table -------------------------------------------------------------------------------

const std::vector<std::string> kNoGl = {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent"};
const char* kLost = "vyrel2: lost the connection to the X display";

std::vector<Row> rows() {
  std::vector<Row> r;
  auto signalRow = [&](std::string name, On on, Moment m, int sig, std::vector<std::string> args,
                       std::vector<std::string> env = {}, std::string ini = "") {
    Row row;
    row.name = std::move(name);
    row.on = on;
    row.moment = m;
    row.fault = Fault::Signal;
    row.signal = sig;
    row.args = std::move(args);
    row.env = std::move(env);
    row.ini = std::move(ini);
    row.code = 0;
    r.push_back(row);
  };
  auto killXRow = [&](std::string name, Moment m, std::vector<std::string> args,
                      std::vector<std::string> env = {}, std::string ini = "") {
    Row row;
    row.name = std::move(name);
    row.on = On::X;
    row.moment = m;
    row.fault = Fault::KillX;
    row.args = std::move(args);
    row.env = std::move(env);
    row.ini = std::move(ini);
    row.code = 1;
    // At the start the server may go before the program reached it: either way one line.
    row.message = m == Moment::Start ? "X display" : kLost;
    row.oneLine = true;
    r.push_back(row);
  };
  auto fileRow = [&](std::string name, std::vector<std::string> args, void (*prepare)(const TempDir&),
                     int code, std::string message, std::string ini = "") {
    Row row;
    row.name = std::move(name);
    row.args = std::move(args);
    row.prepare = prepare;
    row.code = code;
    row.message = std::move(message);
    row.ini = std::move(ini);
    r.push_back(row);
  };
  const std::string longBuild = "[Vyrel2]\nSNOWNUM=13\n";

  signalRow("SIGTERM offscreen at start", On::Offscreen, Moment::Start, SIGTERM,
            offscreen({"--frames", "100000"}));
  signalRow("SIGINT offscreen running", On::Offscreen, Moment::Running, SIGINT,
            offscreen({"--frames", "100000", "--out", "{dir}/out"}));
  signalRow("SIGHUP offscreen running", On::Offscreen, Moment::Running, SIGHUP,
            offscreen({"--frames", "100000", "--out", "{dir}/out"}));
  signalRow("SIGTERM on X at start", On::X, Moment::Start, SIGTERM, {"/s"});
  signalRow("SIGTERM on X in the build", On::X, Moment::Build, SIGTERM, {"/s"}, {}, longBuild);
  signalRow("SIGTERM on X running", On::X, Moment::Running, SIGTERM, {"/s", "--out", "{dir}/out"});
  signalRow("SIGTERM in the settings dialog", On::X, Moment::Dialog, SIGTERM, {"/c"});
  signalRow("SIGINT in an error box", On::X, Moment::Box, SIGINT, {"/s"}, kNoGl);

  killXRow("X killed at start", Moment::Start, {"/s"});
  killXRow("X killed in the build", Moment::Build, {"/s"}, {}, longBuild);
  killXRow("X killed running", Moment::Running, {"/s", "--out", "{dir}/out"});
  killXRow("X killed in the settings dialog", Moment::Dialog, {"/c"});
  killXRow("X killed in an error box", Moment::Box, {"/s"}, kNoGl);

  const auto frames = [](std::vector<std::string> more) {
    more.insert(more.begin(), {"--frames", "3"});
    return offscreen(more);
  };
  fileRow("directory vyrel_L.bmp", frames({}), dirLBmp, 0, "vyrel_L.bmp: is a directory");
  fileRow("directory TEXT", frames({}), dirText, 0, "TEXT: is a directory");
  fileRow("directory Frame2.bmp", frames({}), dirFrame2, 0, "Frame2.bmp: is a directory");
  fileRow("FIFO vyrel_L.bmp", frames({}), fifoLBmp, 0, "vyrel_L.bmp: is not a regular file");
  fileRow("vyrel_L.bmp a link to /dev/zero", frames({}), zeroLBmp, 0, "vyrel_L.bmp: is not a regular file");
  fileRow("--desktop a FIFO", frames({"--desktop", "{dir}/picture.png"}), fifoPicture, 2,
          "picture.png: is not a regular file");
  fileRow("--desktop a link to /dev/zero", frames({"--desktop", "{dir}/picture.png"}), zeroPicture, 2,
          "picture.png: is not a regular file");
  fileRow("--desktop a directory", frames({"--desktop", "{dir}/picture.png"}), dirPicture, 2,
          "picture.png: is a directory");
  fileRow("WALLPAPER= a FIFO", frames({}), fifoPicture, 0, "picture.png: is not a regular file",
          "[Vyrel2]\nWALLPAPERBLEND=5\nWALLPAPER={dir}/picture.png\n");
  fileRow("desktop.ini Wallpaper= a FIFO", frames({}), fifoDesktopIni, 0,
          "picture.png: is not a regular file", "[Vyrel2]\nWALLPAPERBLEND=5\n");
  fileRow("--out a 300-character name", frames({"--out", std::string(300, 'a')}), nullptr, 2,
          "File name too long");
  fileRow("--out through a symlink loop", frames({"--out", "{dir}/l1/frames"}), linkLoop, 2,
          "Too many levels of symbolic links");
  fileRow("--out below a file", frames({"--out", "{dir}/plain/frames"}), plainFile, 2, "Not a directory");
  fileRow("--record into a missing directory", frames({"--record", "{dir}/missing/v.mp4"}), nullptr, 2,
          "No such file or directory");
  fileRow("--record into /proc", frames({"--record", "/proc/v.mp4"}), nullptr, 2, "does not take a new file");
  fileRow("--record onto a FIFO", frames({"--record", "{dir}/picture.png"}), fifoPicture, 2,
          "is not a regular file");
  fileRow("--out full at the third frame", offscreen({"--frames", "100", "--out", "{dir}/out"}),
          fullAtThirdFrame, 1, "out/frame-00002.png: No space left on device");
  const auto bombRow = [&](std::string name, std::vector<std::string> args, void (*prepare)(const TempDir&),
                           int code, std::string ini = "") {
    fileRow(std::move(name), std::move(args), prepare, code, "picture too large", std::move(ini));
    r.back().inChild = addressSpaceLimit;
    r.back().maxRssMb = 1024;
  };
  bombRow("--desktop a GIF bomb", frames({"--desktop", "{dir}/bomb.gif"}), gifBomb, 2);
  bombRow("WALLPAPER= a GIF bomb", frames({}), gifBomb, 0,
          "[Vyrel2]\nWALLPAPERBLEND=5\nWALLPAPER={dir}/bomb.gif\n");
  bombRow("desktop.ini Wallpaper= a GIF bomb", frames({}), gifBombDesktopIni, 0,
          "[Vyrel2]\nWALLPAPERBLEND=5\n");
  Row record;
  record.name = "--record past the file size limit";
  record.args = offscreen({"--frames", "2000", "--record", "{dir}/v.mp4"});
  record.args[2] = "320x180";
  record.code = 1;
  record.message = "v.mp4: File too large";
  record.inChild = smallFileLimit;
  r.push_back(record);
  return r;
}

class Faults : public ::testing::TestWithParam<Row> {};

TEST_P(Faults, EndAsTheyShould) {
  const Row& row = GetParam();
  std::unique_ptr<Xvfb> server;
  if (row.on == On::X) {
    server = std::make_unique<Xvfb>(320, 240);
    ASSERT_TRUE(server->ok()) << "Xvfb did not start";
  }
  TempDir dir;
  const std::string exe = dir.file("vyrel2.scr");
  std::filesystem::copy_file(VYREL2_EXE, exe);
  if (!row.ini.empty()) dir.write("vyrel2.ini", expand(row.ini, dir));
  if (row.prepare) row.prepare(dir);
  std::vector<std::string> args;
  for (const std::string& a : row.args) args.push_back(expand(a, dir));
  std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + dir.file("config")};
  if (row.on == On::Offscreen) env.push_back("DISPLAY=");
  env.push_back(quietLeakCheck());
  env.insert(env.end(), row.env.begin(), row.env.end());

  RunningProgram program(exe, args, {dir.path(), env, row.inChild});
  if (row.fault != Fault::Nothing) {
    ASSERT_TRUE(reach(row.moment, program, dir, server.get())) << "the program did not get there\n"
                                                               << program.err();
  }
  const auto faultAt = Clock::now();
  if (row.fault == Fault::Signal) kill(program.pid(), row.signal);
  // The server takes its time to wind down after it dropped its clients: the program's time is
  // taken meanwhile.
  std::thread killer;
  if (row.fault == Fault::KillX) killer = std::thread([&] { server->kill(); });
  const int code = program.wait(row.fault == Fault::Nothing ? 120s : kEndBound);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - faultAt).count();
  if (killer.joinable()) killer.join();
  std::printf("[ figure   ] %-40s exit %d after %lld ms, peak %ld MB\n", row.name.c_str(), code,
              static_cast<long long>(ms), program.maxRssKb() / 1024);

  const std::string err = program.err();
  EXPECT_EQ(code, row.code) << (code == -2 ? "ended by signal " + std::to_string(program.termSignal()) : "")
                            << "\n"
                            << err;
  if (!row.message.empty()) {
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
  }
  if (row.oneLine) {
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  if (row.maxRssMb) {
    EXPECT_LT(program.maxRssKb(), row.maxRssMb * 1024) << err;
  }
}

std::string rowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, ::testing::ValuesIn(rows()), rowName);

bool pressKey(Window w, const char* key) {
  const std::string cmd =
      "xdotool windowfocus --sync " + std::to_string(w) + " key " + key + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Without GL every surface and bitmap fails for want of the display: the first failure is
// shown, the rest only named on stderr, and the black saver still ends on a key.
TEST(NoGl, OneBoxForTheFailureThenTheSaverEndsOnAKey) {
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  TempDir dir;
  const std::string exe = dir.file("vyrel2.scr");
  std::filesystem::copy_file(VYREL2_EXE, exe);
  RunningProgram program(
      exe, {"/s"},
      {dir.path(), {"SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + dir.file("config"), kNoGl[0]}, nullptr});
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  int boxes = 0;
  Window saver = 0;
  // Boxes come one after another while start-up goes on; the saver's window shows after them.
  for (auto end = Clock::now() + 60s; Clock::now() < end && program.running();) {
    if (Window box = viewable(d, "エラー発生")) {
      ++boxes;
      ASSERT_TRUE(pressKey(box, "Return"));
      while (viewable(d, "エラー発生") == box && Clock::now() < end) std::this_thread::sleep_for(20ms);
      continue;
    }
    if ((saver = viewable(d, "vyrel2")) && boxes > 0) {
      // Give a late box the time to come.
      std::this_thread::sleep_for(1500ms);
      if (!viewable(d, "エラー発生")) break;
    }
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(boxes, 1);
  ASSERT_NE(saver, 0u) << program.err();
  ASSERT_TRUE(pressKey(saver, "space"));
  EXPECT_EQ(program.wait(kEndBound), 0) << program.err();
  XCloseDisplay(d);
  const std::string err = program.err();
  EXPECT_GE(std::count(err.begin(), err.end(), '\n'), 3) << "the failures that had no box are named: " << err;
  EXPECT_NE(err.find("エラー発生: zuDraw::"), std::string::npos) << err;
}

// ---- The self-copy ---------------------------------------------------------------------------

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first run's copy of itself to vyrel2.exe killed at any moment: there is then no vyrel2.exe
// or a whole one with the program's mode, never a fragment, and the next run makes the copy and
// clears what the killed one left under its temporary name.
TEST(SelfCopy, AKilledCopyNeverLeavesAFragment) {
  int fragments = 0, none = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const std::string exe = dir.file("vyrel2.scr"), copy = dir.file("vyrel2.exe");
    std::filesystem::copy_file(VYREL2_EXE, exe);
    const std::string program = fileBytes(exe);
    const std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + dir.file("config"),
                                          "DISPLAY=", quietLeakCheck()};
    {
      RunningProgram first(exe, offscreen({"--frames", "100000"}), {dir.path(), env, nullptr});
      // Killed as soon as the copy is seen begun (or done, when it was quicker than the look).
      const auto end = Clock::now() + 60s;
      bool begun = false;
      while (!begun && Clock::now() < end && first.running()) {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
          begun = begun || e.path().filename().string().rfind(".vyrel2.exe.tmp-", 0) == 0 ||
                  e.path().filename() == "vyrel2.exe";
        if (!begun) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ASSERT_TRUE(begun) << first.err();
      kill(first.pid(), SIGKILL);
      first.wait(kEndBound);
    }
    struct stat st {};
    if (stat(copy.c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 0777, unsigned(std::filesystem::status(exe).permissions()) & 0777u);
      if (fileBytes(copy) != program) ++fragments;
    } else {
      ++none;
    }
    EXPECT_EQ(fragments, 0);
    const ProgramResult again = runProgramFile(exe, offscreen({"--frames", "3"}), dir.path(), env, 120);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, unsigned(std::filesystem::status(exe).permissions()) & 0777u);
    EXPECT_TRUE(fileBytes(copy) == program);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(e.path().filename().string().rfind(".vyrel2.exe.tmp-", 0), 0u) << e.path();
  }
  std::printf("[ figure   ] 6 first runs killed at their copy: %d left no vyrel2.exe, %d a fragment\n", none,
              fragments);
}

// ---- Screen resizes ----------------------------------------------------------------------------

// Xephyr inside the test's Xvfb: an X server whose screen RandR can resize (Xvfb's own output has
// one fixed mode). Stopped by the destructor.
class ResizableServer {
 public:
  ResizableServer() {
    for (int attempt = 0; attempt < 10 && !dpy_; ++attempt) {
      const int n = 4100 + int((unsigned(getpid()) * 7919u + unsigned(attempt) * 104729u) % 1800u);
      if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
      name_ = ":" + std::to_string(n);
      std::vector<std::string> args = {"Xephyr",      name_,       "-screen", "320x240",
                                       "-resizeable", "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_ = fork();
      if (pid_ == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp("Xephyr", argv.data());
        _exit(127);
      }
      for (auto end = Clock::now() + 10s; !dpy_ && Clock::now() < end; std::this_thread::sleep_for(20ms))
        dpy_ = XOpenDisplay(name_.c_str());
      if (!dpy_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
      }
    }
  }
  ~ResizableServer() {
    if (dpy_) XCloseDisplay(dpy_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return dpy_ != nullptr; }
  const std::string& name() const { return name_; }
  bool resize(const char* size) const {
    return std::system(("DISPLAY=" + name_ + " xrandr -s " + size + " >/dev/null 2>&1").c_str()) == 0;
  }

 private:
  pid_t pid_ = -1;
  Display* dpy_ = nullptr;
  std::string name_;
};

// The screen resized again and again while the saver and the wallpaper run: each keeps running,
// ends the normal way with exit code 0 and nothing on stderr (the sanitizer build's leak check
// included, which runs at the exit).
TEST(ScreenResize, RunsGoOnAndEndCleanly) {
  Xvfb host(640, 480);
  ASSERT_TRUE(host.ok());
  ResizableServer server;
  ASSERT_TRUE(server.ok()) << "Xephyr did not start";
  TempDir dir;
  const std::string exe = dir.file("vyrel2.scr");
  std::filesystem::copy_file(VYREL2_EXE, exe);
  dir.write("vyrel2.ini", "[Vyrel2]\nSNOWNUM=2\n");
  for (const char* mode : {"/s", "--wallpaper"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {mode};
    if (std::string(mode) == "--wallpaper") args.push_back("/s");
    RunningProgram program(exe, args,
                           {dir.path(),
                            {"SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + dir.file("config"),
                             "DISPLAY=" + server.name(), quietLeakCheck()},
                            nullptr});
    ASSERT_TRUE(reach(Moment::Start, program, dir, nullptr)) << program.err();
    std::this_thread::sleep_for(1500ms);
    for (const char* size : {"640x480", "800x600", "320x240", "1024x768", "320x240"}) {
      EXPECT_TRUE(server.resize(size)) << size;
      std::this_thread::sleep_for(400ms);
      EXPECT_TRUE(program.running()) << "ended at the resize to " << size << "\n" << program.err();
    }
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(kEndBound), 0) << program.err();
    const std::string err = program.err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), std::string(mode) == "/s" ? 0 : 1) << err;
  }
}

// ---- The preview ----------------------------------------------------------------------------

// A window of ours inside `host` that is viewable, 0 when none.
Window childOf(Display* d, Window host) {
  Window root, parent, *children = nullptr, found = 0;
  unsigned n = 0;
  if (XQueryTree(d, host, &root, &parent, &children, &n))
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
    }
  if (children) XFree(children);
  return found;
}

bool boxOnAnyScreen(Display* d) {
  for (int s = 0; s < ScreenCount(d); ++s) {
    Window root = RootWindow(d, s), parent, *children = nullptr;
    unsigned n = 0;
    bool box = false;
    if (XQueryTree(d, root, &root, &parent, &children, &n))
      for (unsigned i = 0; i < n && !box; ++i) box = netName(d, children[i]) == "エラー発生";
    if (children) XFree(children);
    if (box) return true;
  }
  return false;
}

// The host of a preview on the second screen while DISPLAY names the first: the preview draws
// there with the screen's own visuals, shows no box whatever happens, and ends with its host.
TEST(Preview, OnAnotherScreenDrawsWithoutABoxAndEndsWithItsHost) {
  Xvfb server(320, 240, 24, 2);
  ASSERT_TRUE(server.ok());
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(ScreenCount(d), 2);
  const Window host = XCreateSimpleWindow(d, RootWindow(d, 1), 10, 10, 160, 120, 0, 0, 0x00FF00);
  XMapWindow(d, host);
  XSync(d, False);
  TempDir dir;
  const std::string exe = dir.file("vyrel2.scr");
  std::filesystem::copy_file(VYREL2_EXE, exe);
  dir.write("vyrel2.ini", "[Vyrel2]\nSNOWNUM=2\n");
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(host));
  RunningProgram program(exe, {"/p", id},
                         {dir.path(),
                          {"SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + dir.file("config"),
                           "DISPLAY=" + server.display() + ".0"},
                          nullptr});
  bool drawing = false;
  for (auto end = Clock::now() + 60s; !drawing && Clock::now() < end && program.running();) {
    EXPECT_FALSE(boxOnAnyScreen(d));
    if (childOf(d, host)) {
      if (XImage* img = XGetImage(d, host, 0, 0, 160, 120, AllPlanes, ZPixmap)) {
        for (int y = 0; y < 120 && !drawing; y += 2)
          for (int x = 0; x < 160 && !drawing; x += 2) {
            const unsigned long p = XGetPixel(img, x, y);
            drawing = ((p >> 16) & 255) > 0x60 && (p & 255) > 0x60;  // white-ish, unlike the green host
          }
        XDestroyImage(img);
      }
    }
    if (!drawing) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(drawing) << "no snow in the preview on the second screen\n" << program.err();
  EXPECT_FALSE(boxOnAnyScreen(d));
  XDestroyWindow(d, host);
  XSync(d, False);
  const auto gone = Clock::now();
  EXPECT_EQ(program.wait(kEndBound), 0) << program.err();
  std::printf("[ figure   ] the preview ended %lld ms after its host\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - gone).count()));
  XCloseDisplay(d);
}

// A preview's host, or xscreensaver's window under --root, destroyed at any moment of the
// start-up (while the display and its GL surface are being made, too): the program ends as a
// preview whose host is gone ends, exit code 0 and at most one line, never by a signal.
TEST(Preview, AHostGoneDuringStartUpNeverCrashes) {
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  TempDir dir;
  const std::string exe = dir.file("vyrel2.scr");
  std::filesystem::copy_file(VYREL2_EXE, exe);
  dir.write("vyrel2.ini", "[Vyrel2]\nSNOWNUM=2\n");
  int rounds = 0, lines = 0;
  for (const bool root : {false, true}) {
    for (int delayMs = 0; delayMs <= 1200; delayMs += 25) {
      const std::string name =
          std::string(root ? "--root" : "/p") + " host gone after " + std::to_string(delayMs) + " ms";
      SCOPED_TRACE(name);
      const Window host = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 160, 120, 0, 0, 0);
      XMapWindow(d, host);
      XSync(d, False);
      char id[32];
      std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(host));
      std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + dir.file("config"),
                                      quietLeakCheck()};
      if (root) env.push_back(std::string("XSCREENSAVER_WINDOW=") + id);
      RunningProgram program(exe,
                             root ? std::vector<std::string>{"--root"} : std::vector<std::string>{"/p", id},
                             {dir.path(), env, nullptr});
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      XDestroyWindow(d, host);
      XSync(d, False);
      const int code = program.wait(kEndBound);
      const std::string err = program.err();
      ++rounds;
      lines += int(std::count(err.begin(), err.end(), '\n'));
      EXPECT_EQ(code, 0) << (code == -2 ? "ended by signal " + std::to_string(program.termSignal()) : "")
                         << "\n"
                         << err;
      EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
  std::printf("[ figure   ] %d starts whose window went away, %d lines said\n", rounds, lines);
  XCloseDisplay(d);
}

// A preview with no window to go in ends at once, with one line saying why and exit code 0.
TEST(Preview, WithoutAWindowItEndsWithOneLine) {
  Xvfb server(320, 240);
  ASSERT_TRUE(server.ok());
  TempDir dir;
  const std::string exe = dir.file("vyrel2.scr");
  std::filesystem::copy_file(VYREL2_EXE, exe);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"/p"}, "needs the id of a window"},
      {{"/p", "0"}, "needs the id of a window"},
      {{"/p", "0x7ffffff0"}, "no window 0x7ffffff0"},
      {{"/p", "123456789"}, "no window 0x75bcd15"},
  };
  for (const Case& c : cases) {
    ProgramResult r = runProgramFile(exe, c.args, dir.path(), {"SDL_AUDIODRIVER=dummy"}, 60);
    EXPECT_EQ(r.exitCode, 0) << c.args.back() << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args.back() << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args.back() << "\n" << r.err;
  }
}

}  // namespace
