// Operating-system services the program needs: the millisecond clock, sleeps and the short
// timer wait, the program's own path, file search/copy/rename/delete, process priority and the
// single-instance lock, and the signals that end a session.
//
// Clock. timeGetTime() is unsigned 32-bit milliseconds from CLOCK_MONOTONIC; it wraps after
// about 49.7 days, so callers compare times only by unsigned differences (now - mark).
// Offscreen runs switch to a virtual clock once at start-up: it stands still except through
// sleepMs(), timerWait() and advanceClock(), and is kept in microseconds so that many short
// waits add up exactly and a run is reproducible.
//
// The short timer wait (timerWait) is what the frame driver's waitMicro() stands on.
// Real clock: a high-resolution sleep of `micro` microseconds but at least 1 ms (clock_nanosleep,
// with the thread's timer slack lowered to 1 ns where allowed); shorter waits would make the
// throttle loops spin. Virtual clock: the wait rounded up to whole milliseconds, at least 1 ms, because the
// timer the frame loops were written against had a resolution of 1 ms; a throttle loop "waitMicro() until
// N ms have passed" therefore takes exactly N waits.
//
// The yield (yieldProcessor) is the other kind of wait: drawing code giving the processor up
// for a moment without delaying the frame. Real clock: a sleep of exactly `micro`
// microseconds (0: the rest of the time slice); virtual clock: `micro` microseconds, so
// twenty yields of a frame add up to 20 us, not 20 ms.
//
// Files. Names are bytes (UTF-8 in practice). Nothing here ever overwrites an existing file:
// copyFileNoOverwrite() and renameFile() fail when the target exists.
//
// Priority. Linux lets an unprivileged process lower its priority but not raise it again
// (leaving SCHED_IDLE, a lower nice value, real-time scheduling all need CAP_SYS_NICE or a
// matching RLIMIT_NICE / RLIMIT_RTPRIO). A refused change is ignored: it returns false and
// prints nothing. The change applies to every thread of the process, as a priority class does.
//
// Single instance. NamedMutex is a lock file "<runtimeDirectory()>/<name>-<uid>-<display>.lock"
// held with flock(); the kernel drops it when the process dies in any way, so a crashed
// instance never blocks the next one. The file itself stays behind (removing it would race
// with a process that has just opened it).
//
// Session end. SIGTERM (xscreensaver stopping its hacks, a logout), SIGINT (Ctrl-C) and SIGHUP
// (the terminal going away) must close the program the normal way, so that its shutdown runs.
// The handler only counts the signal and writes a byte into a self-pipe; the window core reads
// the count in its message loop and delivers it as a close of our windows, and whatever waits
// (the loop's poll, a modal box) watches the pipe's read end. A signal the parent left ignored
// (nohup, a shell's background job) stays ignored. SIGPIPE is ignored: a write to a server or a
// pipe that went away fails with EPIPE instead of ending the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::os {

// ---- Clock ----------------------------------------------------------------------------------

uint32_t timeGetTime();

// Switches to the virtual clock, starting at startMs. Meant to be called once at start-up;
// calling it again restarts the virtual clock at startMs.
void enableVirtualClock(uint32_t startMs = 0);
// Back to the real clock (tests that share a process).
void disableVirtualClock();
bool virtualClockEnabled();

// Advances the virtual clock by ms (the offscreen --frame-ms step); no effect on the real clock.
void advanceClock(uint32_t ms);
// Sleeps ms milliseconds; 0 gives up the rest of the time slice. Virtual: advances ms.
void sleepMs(uint32_t ms);
// The short timer wait; see the header comment for its real and virtual behaviour.
void timerWait(uint32_t micro);
// The yield inside drawing: `micro` microseconds, no floor (see the header comment).
void yieldProcessor(uint32_t micro);

// ---- Program path ---------------------------------------------------------------------------

// Records the program's path as it was invoked: argv0 made absolute (against the current
// directory; a name without '/' is looked up along $PATH as the shell does), "." and ".."
// and repeated '/' removed by text, symlinks not resolved, so a link vyrel2.exe -> vyrel2.scr
// keeps the name vyrel2.exe. When argv0 names no existing file (an unusual exec), the
// executable the kernel ran (/proc/self/exe) is used. Called once from main.
void setProgramPath(const char* argv0);
// The recorded path; before setProgramPath() the kernel's /proc/self/exe.
const std::string& programPath();
// Directory of programPath() with a trailing '/'.
std::string programDirectory();

// ---- Files ----------------------------------------------------------------------------------

// The longest path the system opens (PATH_MAX less its terminating NUL). Names are kept whole up
// to it; a longer one is refused with a message, never cut.
inline constexpr size_t kMaxPathBytes = 4095;

// True when something exists at path (following symlinks).
bool fileExists(const std::string& path);
// True when path is a regular file (following symlinks). When something else is there (a
// directory, a FIFO, a device), reason says what ("is a directory", "is not a regular file");
// it stays empty when nothing is.
bool isRegularFile(const std::string& path, std::string* reason = nullptr);
// True when a file can really be created in dir (tried with a temporary file, which is removed
// again): mode bits alone do not tell, root ignores them and read-only mounts are not visible
// in them. False for a missing directory and for a path that is not a directory.
bool isDirectoryWritable(const std::string& dir);
// True for a directory that holds other programs too (a "bin" or "sbin" directory, or one
// inside a "libexec" directory): an installed program keeps its files elsewhere and never
// writes beside itself, even when it could (root).
bool isSharedProgramDirectory(const std::string& dir);
// Names (not paths) of the entries of directory matching pattern, sorted by bytes. The pattern
// knows '*' (any run of characters, also empty) and '?' (one character); every other
// character is literal. "." and ".." are never returned. ignoreCase compares ASCII letters
// without case, as the original file system did.
std::vector<std::string> findFiles(const std::string& directory, const std::string& pattern,
                                   bool ignoreCase = false);
// Copies a regular file; fails when `to` already exists (also a dangling symlink). The copy is
// written under a temporary name beside `to`, given the source's permission bits (a copied
// program stays executable; set-id bits are dropped), synced and then renamed into place without
// replacing anything: a file at `to` is always a whole copy, whenever the process is killed. A
// temporary copy is removed on failure, and one left by a copier that died is removed by the
// next copy to the same name.
bool copyFileNoOverwrite(const std::string& from, const std::string& to);

// Temporary files beside a file that is replaced or created by a rename: "." + the file's name +
// ".tmp-" + the writer's process id + "-" + a number of its own. createTemporaryBeside() opens a
// fresh one (O_EXCL | O_NOFOLLOW, so a file or a planted link under the name is never opened)
// with `mode` (less the umask) and returns its descriptor, -1 with errno set when none can be made.
int createTemporaryBeside(const std::string& target, std::string& tempPath, unsigned mode);
// Removes the temporary files beside target whose writer is no running process (a write killed
// half-way); those of running processes are left alone. Returns how many were removed.
int removeStaleTemporaries(const std::string& target);

// An exclusive flock() on a lock file, for read-change-replace of one file by several processes.
// The lock is dropped by the destructor, or by the kernel when the process dies. waitMs bounds
// the wait for another holder; after it (or when no lock file can be made) held() is false and
// the caller goes on without it.
class FileLock {
 public:
  FileLock(const std::string& lockPath, int waitMs);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
// Renames; fails when `to` already exists, so a file is never replaced by a rename.
bool renameFile(const std::string& from, const std::string& to);
// Removes a file (not a directory).
bool deleteFile(const std::string& path);

// Reads a whole file that must be a regular one (symlinks followed) of at most maxBytes. It is
// opened without blocking, so a FIFO or a device at the path never stalls the reader, and its
// size is checked before anything is read (a file growing past the limit while read is refused
// as well). Missing: nothing at the path (or a missing directory on the way); the others carry
// a reason for a message ("is a directory", "is not a regular file", "is larger than 1073741824
// bytes", or the system's text).
enum class ReadStatus { Ok, Missing, NotAFile, TooLarge, Failed };
struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  std::string reason;  // empty when Ok
  explicit operator bool() const { return status == ReadStatus::Ok; }
};
ReadResult readRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& out);

// $XDG_CONFIG_HOME when set and absolute, else $HOME/.config (home from the password database
// when $HOME is unset). No trailing '/'.
std::string configHome();
// $XDG_RUNTIME_DIR when it is an absolute directory owned by this user and writable, else the
// temporary directory ($TMPDIR when absolute, else /tmp). No trailing '/'.
std::string runtimeDirectory();

// ---- Session bus -----------------------------------------------------------------------------

// Where no session bus runs ($DBUS_SESSION_BUS_ADDRESS unset and no $XDG_RUNTIME_DIR/bus
// socket), the D-Bus libraries start one of their own on the X display the first time anything
// in the process asks for it (dbus-launch --autolaunch; SDL's start asks), and that bus outlives
// the program. Then this process asks for none: $DBUS_SESSION_BUS_ADDRESS becomes "disabled:",
// which every D-Bus library refuses at once, and GIO keeps to its own volume monitor
// ($GIO_USE_VOLUME_MONITOR "unix" unless set): GVfs's would look for the bus. Call before any thread starts.
// Returns whether it did.
bool keepToExistingSessionBus();

// ---- Process priority -----------------------------------------------------------------------

// Idle: SCHED_IDLE (nice 19 where that is refused); Normal: SCHED_OTHER, nice 0; High:
// SCHED_OTHER, nice -10; RealTime: SCHED_RR at its lowest priority. Returns true when every
// thread took the change.
enum class PriorityClass { Idle, Normal, High, RealTime };
bool setPriorityClass(PriorityClass priority);
// The idle class for a while (a pause), entered only in a way this process can leave again:
// SCHED_IDLE where leaving it is allowed (CAP_SYS_NICE, or an RLIMIT_NICE that covers the
// nice value), else SCHED_BATCH, which any process may enter and leave. setPriorityClass()
// ends it. Returns the policy taken (SCHED_IDLE or SCHED_BATCH), -1 when refused.
int setPausePriority();
// Whether this process could leave SCHED_IDLE again.
bool mayLeaveIdlePriority();

// ---- Single-instance lock -------------------------------------------------------------------

// Characters outside [A-Za-z0-9._-] become '_' ("vyrel2:ZuMutex" -> "vyrel2_ZuMutex").
std::string sanitizeLockName(const std::string& text);
// One name per X server: host and display number, without the screen; the local socket's
// spellings ("", "unix", "unix/") are one host. ":0.0", "unix:0" and "unix/:0" are ":0";
// "box:10.1" is "box:10" (a remote or forwarded host stays apart: "localhost:10" may be an SSH
// proxy). Text that is no display name ("offscreen") comes back as it is.
std::string canonicalDisplayName(const std::string& display);

class NamedMutex {
 public:
  NamedMutex() = default;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  ~NamedMutex();

  // display: the $DISPLAY value (named canonically, so ":0.0" and "unix:0" are ":0"),
  // "offscreen", or empty (becomes "none"). Returns true when this
  // process now owns the lock; false when another holder has it (alreadyExists() is then true)
  // or the lock file cannot be made or is not safe to use (alreadyExists() false). A mutex that
  // already owns a lock releases it first.
  bool acquire(const std::string& name, const std::string& display);
  bool alreadyExists() const { return alreadyExists_; }
  bool held() const { return fd_ >= 0; }
  // The lock file's path of the last acquire().
  const std::string& path() const { return path_; }
  void release();

 private:
  int fd_ = -1;
  bool alreadyExists_ = false;
  std::string path_;
};

// ---- Parallel loops -------------------------------------------------------------------------

// Processors this process may run on (its affinity mask), at least 1.
int processorCount();
// Runs task(i) for every i in [0, count) on a pool of processorCount() - 1 worker threads and the
// calling thread, at most maxThreads of them at once (0: all), and returns when every task has
// finished. Tasks are handed out one at a time, so more tasks than threads even out uneven
// progress. The pool starts on first use and lives until the process ends. Calls from several
// threads take turns; a call from inside a task runs its tasks on the calling thread. The program
// layers use this instead of threads of their own, so that all threads stay inside the platform
// layer.
void parallelFor(int count, const std::function<void(int)>& task, int maxThreads = 0);

// ---- Session-end signals ----------------------------------------------------------------------

// Installs the handlers for SIGTERM, SIGINT and SIGHUP and unblocks them; false when the pipe
// cannot be made (the signals then keep their default action). Safe to call again.
bool installCloseSignals();
// Puts the default actions back and closes the pipe (tests that share a process).
void uninstallCloseSignals();
// The pipe's read end (non-blocking), -1 before installCloseSignals(). Readable after a signal
// until the next pendingCloseSignals().
int closeSignalFd();
// Signals received since the last takeCloseSignals(); empties the pipe.
int pendingCloseSignals();
void takeCloseSignals();
// True once any close signal has come (never reset): nothing new should be started.
bool closeSignalled();
// The close signal that came last, 0 before any.
int lastCloseSignal();
// Ends the process by `signal` with its default action, after stdio is flushed: how a parent
// sees that the signal it sent ended the program. Does not return.
[[noreturn]] void endBySignal(int signal);

}  // namespace platform::os
