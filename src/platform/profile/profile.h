// The profile functions: integers and strings read from, and strings written to, INI files
// with the Windows semantics (file rules in profile/ini.h).
//
// Every read opens and parses the file again (INI files here are small; no cache, so flush()
// has nothing to do). A path that is missing, not a regular file (a directory, a FIFO) or
// unreadable reads as empty. A write is atomic: the new content goes to a fresh temporary file
// beside the target, is synced and renamed over it, keeping the old file's permission bits and
// owner; a symbolic link at the path is followed and stays a link. A failed write removes its
// temporary file and leaves the old file untouched. Not thread-safe beyond what the file system
// gives; two processes writing one file at once: the last rename wins.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/profile/ini.h"

namespace platform::profile {

// One reading of a file for a reader that looks up many keys: what getInt and getString would
// see, read once. Empty (found false) when they would read the file as missing.
struct ProfileText {
  bool found = false;
  std::string bytes;
  IniDocument document;
};
ProfileText readProfile(const std::string& path);

// GetPrivateProfileIntA: the value read as parseInt() does ("12abc" -> 12, "abc" -> 0,
// "-7" -> -7, saturating); def when the file, section or key is missing.
int getInt(std::string_view section, std::string_view key, int def, const std::string& path);

// GetPrivateProfileStringA: the value with its blanks trimmed and one pair of double quotes
// stripped, or def when missing; either cut to bufferSize - 1 bytes (bufferSize 0 gives "").
std::string getString(std::string_view section, std::string_view key, std::string_view def, size_t bufferSize,
                      const std::string& path);

// WritePrivateProfileStringA: sets key=value in section, creating the file, section or key as
// needed and keeping every other line byte for byte. Returns false when nothing was written:
// the directory is missing or unwritable, the path is not a regular file, the existing file
// cannot be read (it is never replaced blindly), or a name or value cannot be stored as given
// (a CR or LF in it, see IniDocument::validSection/validKey/validValue).
bool writeString(std::string_view section, std::string_view key, std::string_view value,
                 const std::string& path);

// The (null, null, null) write: flushes the profile cache. Writes go to disk at once and reads
// are never cached, so this has nothing to do.
void flush();

}  // namespace platform::profile
