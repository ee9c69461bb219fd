// The profile functions: integers and strings read from, and strings written to, INI files
// with the Windows semantics (file rules in profile/ini.h).
//
// Every read opens and parses the file again (INI files here are small; no cache, so flush()
// has nothing to do). A path that is missing, not a regular file (a directory, a FIFO),
// unreadable, larger than kMaxProfileBytes or UTF-16 text reads as empty.
//
// Writes go through a ProfileTransaction: the file is read once, every change is made in
// memory, and commit() puts the whole new file in place with one atomic replace (a fresh
// temporary file beside the target, synced and renamed over it, keeping the old file's
// permission bits): afterwards the path holds either the whole new file or the old one, byte for
// byte. A symbolic link at the path is followed and stays a link. A file that is read-only
// (no owner write bit), belongs to another user, cannot be read, is too large or is UTF-16 is
// never replaced; a failed write removes its temporary file, and temporary files that writers
// killed half-way left beside it (".<name>.tmp-PID-...", PID no longer running) are removed by the
// next commit. A transaction holds an exclusive lock (flock on ".<name>.lock" beside the file)
// from its reading to its commit, so two processes changing one file at once both have their
// changes in it, one after the other; a holder that keeps the lock past kLockWaitMs is not
// waited for any longer (the write then goes on without it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/os.h"
#include "platform/profile/ini.h"

namespace platform::profile {

// Files above this size are refused (a settings file is a few kilobytes; reading a huge one
// would stall the start).
inline constexpr size_t kMaxProfileBytes = size_t(1) << 20;
// How long a writer waits for another one's lock.
inline constexpr int kLockWaitMs = 5000;

enum class ProfileState : uint8_t {
  Ok,
  Missing,     // nothing at the path (or a directory on the way is missing)
  Unreadable,  // a directory, a FIFO, no permission, a read error
  TooLarge,    // above kMaxProfileBytes
  Utf16,       // UTF-16 text: the profile functions read and write bytes of UTF-8 or Shift-JIS
};

// One reading of a file for a reader that looks up many keys: what getInt and getString would
// see, read once. The document is empty unless the state is Ok.
struct ProfileText {
  ProfileState state = ProfileState::Missing;
  std::string reason;  // the path and why, for every state but Ok and Missing
  std::string bytes;
  IniDocument document;
  bool found() const { return state == ProfileState::Ok; }
};
ProfileText readProfile(const std::string& path);

// GetPrivateProfileIntA: the value read as parseInt() does ("12abc" -> 12, "abc" -> 0,
// "-7" -> -7, saturating); def when the file, section or key is missing.
int getInt(std::string_view section, std::string_view key, int def, const std::string& path);

// GetPrivateProfileStringA: the value with its blanks trimmed and one pair of double quotes
// stripped, or def when missing; either cut to bufferSize - 1 bytes (bufferSize 0 gives "").
std::string getString(std::string_view section, std::string_view key, std::string_view def, size_t bufferSize,
                      const std::string& path);

// Changes to one file, made in memory and written as a whole.
class ProfileTransaction {
 public:
  // Reads the file (or where a symbolic link at the path points) once.
  explicit ProfileTransaction(std::string path);

  // WritePrivateProfileStringA in memory: sets key=value in section, creating the section or key
  // as needed and keeping every other line byte for byte. False when the names or the value
  // cannot be stored as given (a CR or LF in them, see IniDocument::validSection/validKey/
  // validValue); commit() then fails too, so a writer's keys go out all or not at all.
  bool set(std::string_view section, std::string_view key, std::string_view value);

  // Puts the new file in place, or leaves the old one as it was. True also when nothing changed.
  // False, with `error` (when given) set to "<path>: <reason>", when the file cannot be replaced:
  // the cases above, a missing or unwritable directory, a full disk, a failed rename.
  bool commit(std::string* error = nullptr);

 private:
  std::string path_, target_;
  std::string failure_;  // set when the file must not be written, or a set() failed
  bool exists_ = false;
  std::string before_;
  IniDocument document_;
  uint32_t mode_ = 0;
  uint32_t owner_ = 0;
  std::unique_ptr<os::FileLock> lock_;
};

// WritePrivateProfileStringA: one set() and commit(). Returns false when nothing was written.
bool writeString(std::string_view section, std::string_view key, std::string_view value,
                 const std::string& path);

// The (null, null, null) write: flushes the profile cache. Writes go to disk at once and reads
// are never cached, so this has nothing to do.
void flush();

}  // namespace platform::profile
