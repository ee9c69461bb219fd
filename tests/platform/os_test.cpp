// Clock, program path, files and priority of platform::os.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace os = platform::os;

namespace {

// A fresh directory (its real path, so that expectations match getcwd()), removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = "/tmp/vyrel2-os-test-XXXXXX";
    const char* made = mkdtemp(tmpl.data());
    char real[PATH_MAX];
    // An empty path marks a failure, and the destructor then removes nothing.
    path_ = (made && realpath(made, real)) ? real : "";
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  // The stream is a temporary, so the file is written and closed before the next line. The mode is
  // set by chmod() because the one given at creation is cut by the umask.
  std::ofstream(path, std::ios::binary) << content;
  chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes directory and $PATH for one test and puts both back.
class ScopedCwdAndPath {
 public:
  // A null path leaves $PATH as it is. The old values are copied into strings, because setenv()
  // may invalidate what getenv() returned.
  ScopedCwdAndPath(const std::string& dir, const char* path) {
    char buf[PATH_MAX];
    oldCwd_ = getcwd(buf, sizeof buf) ? buf : "/";
    const char* p = getenv("PATH");
    hadPath_ = p != nullptr;
    if (p) oldPath_ = p;
    EXPECT_EQ(chdir(dir.c_str()), 0);
    if (path) setenv("PATH", path, 1);
  }
  ~ScopedCwdAndPath() {
    // The tests that follow would run in the wrong directory, so this is reported as a failure.
    if (chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldCwd_;
    if (hadPath_) {
      setenv("PATH", oldPath_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  std::string oldCwd_, oldPath_;
  bool hadPath_ = false;
};

std::string selfExe() {
  char buf[PATH_MAX];
  // readlink() adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

}  // namespace

// ---- Clock ----------------------------------------------------------------------------------

TEST(OsClock, RealClockNeverGoesBackwardsAndIgnoresAdvance) {
  // The clock is shared by the process, so the starting state is set and not assumed.
  os::disableVirtualClock();
  uint32_t last = os::timeGetTime();
  for (int i = 0; i < 1000; ++i) {
    os::advanceClock(1000);  // no effect on the real clock
    const uint32_t now = os::timeGetTime();
    // If the clock went from 100 to 99, the difference would wrap to 4294967295 and fail. A
    // working one moves by far less than the 1000 asked of advanceClock().
    EXPECT_LT(now - last, 1000u);  // unsigned difference: never "negative" (huge)
    last = now;
  }
  EXPECT_FALSE(os::virtualClockEnabled());
}

TEST(OsClock, VirtualClockAddsUpEveryWaitExactly) {
  os::enableVirtualClock(5000);
  ASSERT_TRUE(os::virtualClockEnabled());
  EXPECT_EQ(os::timeGetTime(), 5000u);
  // The argument is in microseconds, yet each of these waits counts as a whole millisecond.
  for (int i = 0; i < 33; ++i) os::timerWait(1);  // a 33 ms limiter loop: 33 waits
  EXPECT_EQ(os::timeGetTime(), 5033u);
  os::sleepMs(100);
  os::sleepMs(0);
  EXPECT_EQ(os::timeGetTime(), 5133u);
  os::advanceClock(16);
  EXPECT_EQ(os::timeGetTime(), 5149u);
  os::timerWait(0);     // never zero: a loop waiting for time to pass must end
  os::timerWait(1500);  // rounded up to whole milliseconds
  EXPECT_EQ(os::timeGetTime(), 5149u + 1 + 2);
  os::disableVirtualClock();
}

// A yield counts as long as it asks for: twenty of a frame are 20 us, a thousand 1 ms.
TEST(OsClock, VirtualYieldsCountTheirMicroseconds) {
  os::enableVirtualClock(5000);
  for (int i = 0; i < 20; ++i) os::yieldProcessor(1);
  // Twenty microseconds are not yet a millisecond, so the reading has not moved. They must be
  // kept, though, or the count below would never be reached.
  EXPECT_EQ(os::timeGetTime(), 5000u);
  for (int i = 20; i < 1000; ++i) os::yieldProcessor(1);
  // The other 980 yields complete the 1000 microseconds.
  EXPECT_EQ(os::timeGetTime(), 5001u);
  os::yieldProcessor(0);  // the rest of the time slice: no time of its own
  os::yieldProcessor(2500);
  // 2500 microseconds are two whole milliseconds with 500 microseconds left over.
  EXPECT_EQ(os::timeGetTime(), 5003u);
  os::timerWait(1);  // the timer wait keeps its millisecond
  EXPECT_EQ(os::timeGetTime(), 5004u);
  os::disableVirtualClock();
}

TEST(OsClock, VirtualClockWrapsAndUnsignedDifferencesStayRight) {
  os::enableVirtualClock(0xFFFFFFF0u);
  const uint32_t mark = os::timeGetTime();
  os::sleepMs(0x30);
  const uint32_t now = os::timeGetTime();
  // 0xFFFFFFF0 + 0x30 passes the end of 32 bits and leaves 0x20. The subtraction wraps in the same
  // way, so the difference below is still 0x30.
  EXPECT_EQ(now, 0x20u);
  EXPECT_EQ(now - mark, 0x30u);
  os::disableVirtualClock();
}

// ---- Program path ---------------------------------------------------------------------------

TEST(OsProgramPath, AsInvokedTable) {
  TempDir t;
  ASSERT_FALSE(t.path().empty());
  mkdir((t / "bin").c_str(), 0755);
  mkdir((t / "dir").c_str(), 0755);
  mkdir((t / "sub").c_str(), 0755);
  // Both directories hold a program of the same name, so the result shows which of them was found.
  writeFile(t / "bin/vyrel2.scr", "x", 0755);
  writeFile(t / "dir/vyrel2.scr", "x", 0755);
  writeFile(t / "bin/notexec", "x", 0644);
  // The target of the link is relative and is looked up from the link's own directory, "dir".
  ASSERT_EQ(symlink("vyrel2.scr", (t / "dir/vyrel2.exe").c_str()), 0);

  struct Case {
    const char* cwd;  // relative to the temp dir
    std::string argv0;
    std::string expected;
  };
  // The first entry does not exist, so the search has to go on to the second.
  const std::string pathList = "/nonexistent:" + (t / "bin");
  const std::vector<Case> cases = {
      {"dir", "vyrel2.scr", t / "bin/vyrel2.scr"},  // bare name: $PATH, not the cwd
      {"dir", "./vyrel2.scr", t / "dir/vyrel2.scr"},
      {"sub", "../dir/vyrel2.scr", t / "dir/vyrel2.scr"},
      {".", "sub/.././dir//vyrel2.scr", t / "dir/vyrel2.scr"},
      {"sub", "../dir/vyrel2.exe", t / "dir/vyrel2.exe"},  // the link keeps its own name
      {"sub", t / "dir/./vyrel2.exe", t / "dir/vyrel2.exe"},
      {"dir", "notexec", selfExe()},    // $PATH skips non-executables
      {"dir", "./missing", selfExe()},  // nothing there: the kernel's answer
      {"dir", "", selfExe()},
  };
  for (const Case& c : cases) {
    // Made anew for each case and undone at the end of the round. The relative names are resolved
    // while it is in force: from "sub", "../dir/vyrel2.scr" leads to the copy in "dir".
    ScopedCwdAndPath scope(t / c.cwd, pathList.c_str());
    os::setProgramPath(c.argv0.c_str());
    EXPECT_EQ(os::programPath(), c.expected) << "cwd " << c.cwd << ", argv0 '" << c.argv0 << "'";
  }
  os::setProgramPath((t / "dir/vyrel2.exe").c_str());
  // The directory ends in a slash, so a file name can be added directly.
  EXPECT_EQ(os::programDirectory(), t.path() + "/dir/");
  // Without a name, the answer comes from the kernel. It also drops the path that was set above.
  os::setProgramPath(nullptr);
  EXPECT_EQ(os::programPath(), selfExe());
}

TEST(OsProgramPath, EmptyPathEntryMeansCurrentDirectory) {
  TempDir t;
  writeFile(t / "vyrel2.scr", "x", 0755);
  // Nothing stands between and after the two colons, and by the old Unix rule an empty entry means
  // the current directory.
  ScopedCwdAndPath scope(t.path(), "/nonexistent::");
  os::setProgramPath("vyrel2.scr");
  EXPECT_EQ(os::programPath(), t / "vyrel2.scr");
}

// ---- Files ----------------------------------------------------------------------------------

TEST(OsFiles, CopyNeverOverwritesAndKeepsTheExecutableBit) {
  TempDir t;
  const std::string program = t / "vyrel2.scr", copy = t / "vyrel2.exe";
  // Large and full of bytes that are not text, so a copy that stops early or at a zero byte is
  // noticed.
  std::string content(200000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  writeFile(program, content, 0755);
  // Under this mask a plain creation with 0755 would give 0700.
  const mode_t oldMask = umask(077);  // the copy's mode must not depend on the umask
  ASSERT_TRUE(os::copyFileNoOverwrite(program, copy));
  umask(oldMask);
  struct stat st {};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(readFile(copy), content);

  writeFile(copy, "user's own file");
  // The refused copy must leave the existing content untouched, as the next line checks.
  EXPECT_FALSE(os::copyFileNoOverwrite(program, copy));
  EXPECT_EQ(readFile(copy), "user's own file");

  const std::string dangling = t / "dangling";
  ASSERT_EQ(symlink((t / "nowhere").c_str(), dangling.c_str()), 0);
  // The link counts as an existing name even though its target is missing. Following it would
  // create a file somewhere else.
  EXPECT_FALSE(os::copyFileNoOverwrite(program, dangling));
  EXPECT_FALSE(os::fileExists(t / "nowhere"));

  EXPECT_FALSE(os::copyFileNoOverwrite(t / "missing", t / "new"));
  EXPECT_FALSE(os::copyFileNoOverwrite(t.path(), t / "new"));  // a directory is not copied
  EXPECT_FALSE(os::fileExists(t / "new"));
}

// The names in a directory, sorted.
std::vector<std::string> entries(const std::string& dir) { return os::findFiles(dir, "*"); }

// A process id that ran and is gone.
pid_t deadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A copier killed at any moment leaves either no file of the target's name or a whole copy with
// the program's mode, never a fragment; what it left under a temporary name goes with the next
// copy.
TEST(OsFiles, AKilledCopyNeverLeavesAPartOfTheFile) {
  TempDir t;
  const std::string program = t / "vyrel2.scr", copy = t / "vyrel2.exe";
  std::string content(32 << 20, '\0');
  for (size_t i = 0; i < content.size(); i += 4096) content[i] = static_cast<char>(i >> 12);
  writeFile(program, content, 0755);
  int whole = 0, none = 0;
  for (int delayUs : {0, 200, 1000, 3000, 6000, 10000, 20000, 40000}) {
    SCOPED_TRACE(delayUs);
    unlink(copy.c_str());
    const pid_t pid = fork();
    if (pid == 0) _exit(os::copyFileNoOverwrite(program, copy) ? 0 : 1);
    usleep(useconds_t(delayUs));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    struct stat st {};
    if (stat(copy.c_str(), &st) != 0) {
      ++none;
      continue;
    }
    ++whole;
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(size_t(st.st_size), content.size());
    EXPECT_TRUE(readFile(copy) == content);
  }
  std::printf("[ figure   ] killed copies: %d left none, %d a whole copy\n", none, whole);
  unlink(copy.c_str());
  ASSERT_TRUE(os::copyFileNoOverwrite(program, copy));
  EXPECT_EQ(entries(t.path()), (std::vector<std::string>{"vyrel2.exe", "vyrel2.scr"}));
}

// Temporary files of writers that are gone are removed; those of running processes, and files
// that only look alike, stay.
TEST(OsFiles, StaleTemporariesOfDeadWritersAreRemoved) {
  TempDir t;
  const std::string target = t / "vyrel2.ini";
  const std::string dead = ".vyrel2.ini.tmp-" + std::to_string(deadPid()) + "-0-17";
  const std::string running = ".vyrel2.ini.tmp-" + std::to_string(getppid()) + "-3-99";
  const std::string mine = ".vyrel2.ini.tmp-" + std::to_string(getpid()) + "-1-5";
  for (const std::string& name :
       {dead, running, mine, std::string(".vyrel2.ini.tmp-abc"), std::string(".other.ini.tmp-1-1-1")})
    writeFile(t / name, "x");
  EXPECT_EQ(os::removeStaleTemporaries(target), 1);
  EXPECT_FALSE(os::fileExists(t / dead));
  for (const std::string& name :
       {running, mine, std::string(".vyrel2.ini.tmp-abc"), std::string(".other.ini.tmp-1-1-1")})
    EXPECT_TRUE(os::fileExists(t / name)) << name;
}

// The lock excludes another holder until it is dropped, and a holder that keeps it too long is
// given up on rather than waited for without end.
TEST(OsFiles, FileLockExcludesAndGivesUp) {
  TempDir t;
  const std::string lock = t / ".x.lock";
  {
    os::FileLock first(lock, 0);
    ASSERT_TRUE(first.held());
    os::FileLock second(lock, 50);
    EXPECT_FALSE(second.held());
  }
  os::FileLock again(lock, 0);
  EXPECT_TRUE(again.held());
  EXPECT_FALSE(os::FileLock(t / "missing/dir/.x.lock", 0).held());
}

TEST(OsFiles, RenameNeverReplacesDeleteRemovesFilesOnly) {
  TempDir t;
  writeFile(t / "movie.avi", "movie");
  writeFile(t / "_tmp_.avi", "left over");
  // The plain rename() of Unix would silently replace the target, so the refusal has to come from
  // the function itself.
  EXPECT_FALSE(os::renameFile(t / "movie.avi", t / "_tmp_.avi"));
  EXPECT_EQ(readFile(t / "_tmp_.avi"), "left over");
  EXPECT_EQ(readFile(t / "movie.avi"), "movie");

  ASSERT_TRUE(os::deleteFile(t / "_tmp_.avi"));
  EXPECT_FALSE(os::fileExists(t / "_tmp_.avi"));
  // Deleting a file that is already gone is reported as a failure.
  EXPECT_FALSE(os::deleteFile(t / "_tmp_.avi"));
  ASSERT_TRUE(os::renameFile(t / "movie.avi", t / "_tmp_.avi"));
  EXPECT_EQ(readFile(t / "_tmp_.avi"), "movie");
  EXPECT_FALSE(os::fileExists(t / "movie.avi"));

  mkdir((t / "d").c_str(), 0755);
  // An empty directory could be removed just as easily, so this shows that it is refused on
  // purpose.
  EXPECT_FALSE(os::deleteFile(t / "d"));
  EXPECT_TRUE(os::fileExists(t / "d"));
}

TEST(OsFiles, FindFilesWildcards) {
  TempDir t;
  for (const char* name :
       {"snow.bmp", "SAKURA.BMP", "a.bmp.txt", "b.bm", ".hidden.bmp", "x1.bmp", "x22.bmp"}) {
    writeFile(t / name, "");
  }
  // Directories are found as well, so the expected lists hold this name too.
  mkdir((t / "dir.bmp").c_str(), 0755);
  struct Case {
    const char* pattern;
    bool ignoreCase;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"*.bmp", false, {".hidden.bmp", "dir.bmp", "snow.bmp", "x1.bmp", "x22.bmp"}},
      {"*.bmp", true, {".hidden.bmp", "SAKURA.BMP", "dir.bmp", "snow.bmp", "x1.bmp", "x22.bmp"}},
      {"x?.bmp", false, {"x1.bmp"}},
      {"x*?.bmp", false, {"x1.bmp", "x22.bmp"}},
      {"*.bm?", false, {".hidden.bmp", "dir.bmp", "snow.bmp", "x1.bmp", "x22.bmp"}},
      {"*b*m*", false, {".hidden.bmp", "a.bmp.txt", "b.bm", "dir.bmp", "snow.bmp", "x1.bmp", "x22.bmp"}},
      {"snow.bmp", false, {"snow.bmp"}},
      {"Snow.bmp", false, {}},
      {"[s]now.bmp", false, {}},  // brackets are plain characters
      {"*",
       false,
       {".hidden.bmp", "SAKURA.BMP", "a.bmp.txt", "b.bm", "dir.bmp", "snow.bmp", "x1.bmp", "x22.bmp"}},
  };
  for (const Case& c : cases) {
    // The lists are compared in order: the names come sorted by byte value, with the dot before
    // capitals and capitals before small letters. A question mark stands for exactly one
    // character, so "x?.bmp" finds x1.bmp but not x22.bmp, while the star in "x*?.bmp" takes up
    // the extra one.
    EXPECT_EQ(os::findFiles(t.path(), c.pattern, c.ignoreCase), c.expected) << c.pattern;
  }
  // A missing directory gives an empty list, not an error.
  EXPECT_TRUE(os::findFiles(t / "missing", "*").empty());
}

TEST(OsFiles, DirectoryWritableIsReallyTried) {
  TempDir t;
  writeFile(t / "file", "x");
  EXPECT_TRUE(os::isDirectoryWritable(t.path()));
  EXPECT_TRUE(os::isDirectoryWritable(t.path() + "/"));
  EXPECT_FALSE(os::isDirectoryWritable(t / "missing"));
  EXPECT_FALSE(os::isDirectoryWritable(t / "file"));
  EXPECT_FALSE(os::isDirectoryWritable(""));
  // The trial leaves nothing behind; only the file made above is there.
  EXPECT_EQ(os::findFiles(t.path(), "*"), std::vector<std::string>{"file"});  // no test file left
}

TEST(OsFiles, ConfigAndRuntimeDirectories) {
  TempDir t;
  // Copied into strings before any setenv(), which could invalidate the pointers. A variable that
  // was not set is saved as empty and is unset again at the end.
  const std::string saved[] = {getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "",
                               getenv("HOME") ? getenv("HOME") : "",
                               getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : ""};
  setenv("HOME", "/home/someone/", 1);
  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  // A relative value is ignored, and the default under the home directory is used. The slash at
  // the end of $HOME is not doubled.
  EXPECT_EQ(os::configHome(), "/home/someone/.config");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(os::configHome(), "/cfg");

  setenv("XDG_RUNTIME_DIR", t.path().c_str(), 1);
  EXPECT_EQ(os::runtimeDirectory(), t.path());
  setenv("XDG_RUNTIME_DIR", (t / "missing").c_str(), 1);
  // A directory that does not exist is not handed out; some other one is chosen.
  EXPECT_NE(os::runtimeDirectory(), t / "missing");

  const char* names[] = {"XDG_CONFIG_HOME", "HOME", "XDG_RUNTIME_DIR"};
  for (int i = 0; i < 3; ++i) {
    if (saved[i].empty()) {
      unsetenv(names[i]);
    } else {
      setenv(names[i], saved[i].c_str(), 1);
    }
  }
}

// ---- Priority -------------------------------------------------------------------------------

// In a child that has given up every privilege over scheduling (an ordinary user, no nice or
// real-time allowance), raising the priority is refused quietly and changes nothing, lowering
// it works.
TEST(OsPriority, RefusedChangesAreIgnored) {
  // A child, because the privileges and limits given up here could not be taken back in the test
  // program.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (getuid() == 0) {
      // Start from the normal class, then become an ordinary user.
      sched_param param{};
      // Done while still root, since an ordinary user may not be allowed to raise a lowered
      // priority again.
      sched_setscheduler(0, SCHED_OTHER, &param);
      setpriority(PRIO_PROCESS, 0, 0);
      // All three user ids change, so no saved one is left to return to root with.
      if (setresuid(65534, 65534, 65534) != 0) _exit(100);
    } else if (sched_getscheduler(0) != SCHED_OTHER || getpriority(PRIO_PROCESS, 0) != 0) {
      _exit(101);  // started below normal: nothing to compare against
    }
    const rlimit zero{0, 0};
    // With these limits at zero, the system grants an ordinary user neither a better nice value
    // nor a real-time class.
    setrlimit(RLIMIT_NICE, &zero);
    setrlimit(RLIMIT_RTPRIO, &zero);
    // Each failed check sets a bit of its own, and the exit status carries them to the parent: 12
    // would mean that the checks for 4 and 8 failed.
    int fails = 0;
    if (!os::setPriorityClass(os::PriorityClass::Normal)) fails |= 1;  // unchanged: allowed
    if (os::setPriorityClass(os::PriorityClass::High)) fails |= 2;
    if (getpriority(PRIO_PROCESS, 0) != 0) fails |= 4;
    if (os::setPriorityClass(os::PriorityClass::RealTime)) fails |= 8;
    if (sched_getscheduler(0) != SCHED_OTHER) fails |= 16;
    if (!os::setPriorityClass(os::PriorityClass::Idle)) fails |= 32;
    // Either way of being idle will do: the idle scheduling class or the weakest nice value, 19.
    if (sched_getscheduler(0) != SCHED_IDLE && getpriority(PRIO_PROCESS, 0) != 19) fails |= 64;
    if (os::setPriorityClass(os::PriorityClass::Normal)) fails |= 128;  // no way back up
    _exit(fails);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot drop root in this environment";
  if (WEXITSTATUS(status) == 101) GTEST_SKIP() << "the test runs below the normal priority";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
}

TEST(Files, SharedProgramDirectories) {
  struct Case {
    const char* dir;
    bool shared;
  };
  const Case cases[] = {
      {"/usr/bin/", true},
      {"/usr/local/bin", true},
      {"/usr/sbin/", true},
      {"/usr/libexec/xscreensaver/", true},
      {"/usr/lib/libexec/", true},
      {"/home/me/vyrel2/", false},
      {"/work/build/release/src/", false},
      {"/home/me/bin-old/", false},
      {"/home/me/libexecutable/", false},
      {"", false},
  };
  // Whole parts of the path decide, with or without a slash at the end: "bin" counts, but
  // "bin-old" and "libexecutable" do not.
  for (const Case& c : cases) EXPECT_EQ(platform::os::isSharedProgramDirectory(c.dir), c.shared) << c.dir;
}

namespace {

// A session-end signal never kills: it is counted, wakes the pipe, and the count goes once taken.
TEST(OsCloseSignals, CountedOnThePipeAndTakenOnce) {
  ASSERT_TRUE(os::installCloseSignals());
  ASSERT_TRUE(os::installCloseSignals());  // again: no second pipe
  const int fd = os::closeSignalFd();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(os::closeSignalled());
  EXPECT_EQ(os::pendingCloseSignals(), 0);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // raise() returns only after the handler has run, so the poll below needs no waiting time.
    ASSERT_EQ(raise(sig), 0);  // the default action would end this test program
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1) << sig;
    EXPECT_EQ(os::pendingCloseSignals(), 1) << sig;
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the pipe is emptied by the look";
    EXPECT_EQ(os::pendingCloseSignals(), 1) << "the count stays until taken";
    // Looking empties the pipe and taking clears the count; they are separate, so a look does not
    // lose the request.
    os::takeCloseSignals();
    EXPECT_EQ(os::pendingCloseSignals(), 0);
  }
  // This stays true after the signals were taken, until the handlers are uninstalled.
  EXPECT_TRUE(os::closeSignalled());
  os::uninstallCloseSignals();
  EXPECT_EQ(os::closeSignalFd(), -1);
  EXPECT_FALSE(os::closeSignalled());
}

// nohup and a shell's background jobs hand the program ignored signals; they stay ignored. A
// child process, so that this program's own dispositions are not disturbed.
TEST(OsCloseSignals, SignalsLeftIgnoredStayIgnored) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Set before the installation, just as a parent such as nohup leaves it.
    signal(SIGHUP, SIG_IGN);
    if (!os::installCloseSignals()) _exit(2);
    raise(SIGHUP);
    if (os::pendingCloseSignals() != 0) _exit(3);
    raise(SIGTERM);
    // Exactly one is counted: the SIGTERM, without the ignored SIGHUP before it.
    _exit(os::pendingCloseSignals() == 1 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child ended by one of the signals would fail here, before its status is looked at.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
