// The single-instance lock across processes.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/os/os.h"

namespace os = platform::os;

namespace {

// The colon is replaced when the name becomes part of a file name, as the expected paths below
// show.
const char kName[] = "vyrel2:ZuMutex";

// Points $XDG_RUNTIME_DIR at a fresh private directory for one test.
class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_RUNTIME_DIR");
    // Remembered apart from the value, so that a variable that was set but empty is not confused
    // with one that was not set at all.
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    std::string tmpl = "/tmp/vyrel2-lock-test-XXXXXX";
    // mkdtemp() writes the final name over the X's, so it needs a buffer it may change. The
    // directory is open to its owner only.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    char real[PATH_MAX];
    // The tests compare whole paths, so links in the temporary path are resolved first.
    ASSERT_NE(realpath(tmpl.c_str(), real), nullptr);
    dir_ = real;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) {
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_;

 private:
  std::string old_;
  bool hadOld_ = false;
};

// A child process that takes the lock and holds it until released (or killed).
class Holder {
 public:
  // The child reports over one pipe and is kept alive by the other. The constructor returns only
  // after the report, so a test never races with the child for the lock.
  Holder(const std::string& name, const std::string& display) {
    int ready[2], hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child's own copy of the writing end has to go, or its read() below would never see the
      // end of the pipe.
      close(hold[1]);
      os::NamedMutex m;
      const char result = m.acquire(name, display) ? '1' : '0';
      if (write(ready[1], &result, 1) != 1) _exit(2);
      char c;
      // Blocks until the parent closes its end or kills the child; nothing is ever written to this
      // pipe.
      while (read(hold[0], &c, 1) > 0) {
      }
      _exit(0);  // the lock goes with the process
    }
    // Without this, the read below would hang if the child died before reporting. Now it returns 0
    // and the lock counts as not acquired.
    close(ready[1]);
    close(hold[0]);
    holdFd_ = hold[1];
    char result = 0;
    acquired_ = read(ready[0], &result, 1) == 1 && result == '1';
    close(ready[0]);
  }
  ~Holder() { exitNormally(); }
  bool acquired() const { return acquired_; }
  void exitNormally() {
    // The pipe is closed before the wait, since that is what ends the child; the other way round,
    // both would wait for ever. The members are then reset, so the destructor may call this again
    // without effect.
    if (holdFd_ >= 0) close(holdFd_);
    holdFd_ = -1;
    reap();
  }
  void kill9() {
    // SIGKILL leaves the child no chance to clean up. The wait that follows makes sure that it is
    // really gone when this returns.
    if (pid_ > 0) kill(pid_, SIGKILL);
    reap();
    if (holdFd_ >= 0) close(holdFd_);
    holdFd_ = -1;
  }

 private:
  void reap() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int holdFd_ = -1;
  bool acquired_ = false;
};

}  // namespace

TEST_F(RuntimeDirTest, SecondProcessSeesTheHolderUntilItEnds) {
  Holder holder(kName, ":0");
  ASSERT_TRUE(holder.acquired());

  os::NamedMutex m;
  EXPECT_FALSE(m.acquire(kName, ":0"));
  // Tells a lock held by another instance from a failure of some other kind.
  EXPECT_TRUE(m.alreadyExists());
  EXPECT_FALSE(m.held());
  // The name is made of the lock name, the user and the display, with colons turned into
  // underscores: for user 1000 it ends in "vyrel2_ZuMutex-1000-_0.lock".
  EXPECT_EQ(m.path(), dir_ + "/vyrel2_ZuMutex-" + std::to_string(getuid()) + "-_0.lock");

  // Another display is another instance.
  os::NamedMutex other;
  EXPECT_TRUE(other.acquire(kName, ":1"));

  holder.exitNormally();
  // The same object may try again after a failure, and the flag from the first try is cleared.
  EXPECT_TRUE(m.acquire(kName, ":0"));
  EXPECT_FALSE(m.alreadyExists());
  struct stat st {};
  ASSERT_EQ(lstat(m.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RuntimeDirTest, KilledHolderLeavesNothingBehind) {
  Holder holder(kName, "offscreen");
  ASSERT_TRUE(holder.acquired());
  os::NamedMutex m;
  EXPECT_FALSE(m.acquire(kName, "offscreen"));
  EXPECT_TRUE(m.alreadyExists());
  holder.kill9();
  // Works at once, with no stale lock to remove first.
  EXPECT_TRUE(m.acquire(kName, "offscreen"));
}

TEST_F(RuntimeDirTest, ReleaseAndDestructorLetOthersIn) {
  {
    os::NamedMutex m;
    ASSERT_TRUE(m.acquire(kName, ""));
    // An empty display is written as "none" in the file name.
    EXPECT_EQ(m.path(), dir_ + "/vyrel2_ZuMutex-" + std::to_string(getuid()) + "-none.lock");
    {
      // The inner block ends this child before the lock is released.
      Holder blocked(kName, "");
      EXPECT_FALSE(blocked.acquired());
    }
    // The object stays alive, so the next holder gets in through release() alone and not through
    // the destructor.
    m.release();
    EXPECT_FALSE(m.held());
    Holder holder(kName, "");
    EXPECT_TRUE(holder.acquired());
  }
  {
    os::NamedMutex m;
    ASSERT_TRUE(m.acquire(kName, ""));
    // The lock passes to the new object. The old one must not think it still holds it, or it could
    // be given up twice.
    os::NamedMutex moved = std::move(m);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(m.held());
  }  // destructors ran: free again
  Holder holder(kName, "");
  EXPECT_TRUE(holder.acquired());
}

TEST_F(RuntimeDirTest, SymlinkedLockFileIsRefused) {
  const std::string target = dir_ + "/target";
  os::NamedMutex probe;
  // Taken once only to learn the path for this name and display.
  ASSERT_TRUE(probe.acquire("x", "d"));
  const std::string path = probe.path();
  probe.release();
  // The name has to be free before the link can be put there.
  unlink(path.c_str());
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);

  os::NamedMutex m;
  EXPECT_FALSE(m.acquire("x", "d"));
  // A refused link is an error, not a sign of a running instance.
  EXPECT_FALSE(m.alreadyExists());
  struct stat st {};
  // stat() follows links, so a file created through the link would be found here.
  EXPECT_NE(stat(target.c_str(), &st), 0);  // nothing created through the link
}

TEST(OsLockName, OneNamePerServer) {
  const std::pair<const char*, const char*> cases[] = {
      {":0", ":0"},
      {":0.0", ":0"},
      {":0.1", ":0"},
      {"unix:0", ":0"},
      {"unix:0.0", ":0"},
      {"unix/:0", ":0"},
      {":12.3", ":12"},
      {"box:10.1", "box:10"},
      {"tcp/box:10", "box:10"},
      {"localhost:10.0", "localhost:10"},
      {"offscreen", "offscreen"},
      {"none", "none"},
      {"odd:", "odd:"},
  };
  // The screen number after the dot goes, and so do the "unix" and "tcp/" parts: ":0.1" and
  // "unix:0" both give ":0". A real host stays, since it is another server, and a name without a
  // display number is left alone.
  for (const auto& [display, name] : cases) EXPECT_EQ(os::canonicalDisplayName(display), name) << display;
}

// A second instance started with another spelling of the same display is the same instance.
TEST_F(RuntimeDirTest, EverySpellingOfADisplayIsOneInstance) {
  Holder holder(kName, ":7");
  ASSERT_TRUE(holder.acquired());
  for (const char* spelling : {":7.0", "unix:7", "unix:7.1"}) {
    os::NamedMutex m;
    EXPECT_FALSE(m.acquire(kName, spelling)) << spelling;
    EXPECT_TRUE(m.alreadyExists()) << spelling;
  }
}

TEST(OsLockName, Sanitised) {
  EXPECT_EQ(os::sanitizeLockName("vyrel2:ZuMutex"), "vyrel2_ZuMutex");
  EXPECT_EQ(os::sanitizeLockName("Vyrel2 SystemTray"), "Vyrel2_SystemTray");
  EXPECT_EQ(os::sanitizeLockName("host.example:10.0"), "host.example_10.0");
  // Dots stay but slashes do not, so the result is one plain file name that cannot lead out of the
  // lock directory.
  EXPECT_EQ(os::sanitizeLockName("../../etc/x"), ".._.._etc_x");
}
