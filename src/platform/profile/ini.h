// In-memory INI document with the rules of the Windows profile files.
//
// A file is bytes (UTF-8 or Shift-JIS, never converted). Lines end in LF, CRLF or a lone CR;
// each line keeps its own ending, so every line a change does not touch is written back byte for
// byte. After leading blanks (space, tab) a line is
//   "[name]"     a section header: the name lies between '[' and the first ']', blanks around it
//                trimmed, anything after ']' ignored;
//   ";..."       a comment;
//   "key=value"  a key line: the key is the text before the first '=', the value the rest, both
//                with surrounding blanks trimmed;
// and anything else (including key lines before the first header) is kept but never matches.
// Section and key names compare without regard to ASCII case; bytes above 0x7F compare exactly.
// Several sections of one name are searched in file order and the first matching key wins.
// NUL and other control bytes are ordinary bytes. No size limits beyond memory. A UTF-8
// byte-order mark at the very start is not part of the first line: it is read past and written
// back in front of the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::profile {

// Drops spaces and tabs at both ends.
std::string_view trimBlanks(std::string_view s);
// Drops one pair of enclosing double quotes ("\"a\"" -> "a"); anything else is returned as is.
std::string_view stripQuotes(std::string_view s);
// The integer reading of a profile value: blanks trimmed, an optional sign, then leading decimal
// digits; no digits reads 0. Values beyond the int range saturate at INT_MIN / INT_MAX.
int parseInt(std::string_view text);
// The same reading in 64 bits, saturating at INT64_MIN / INT64_MAX, so a caller can check a
// range before anything is cut to 32 bits.
int64_t parseInt64(std::string_view text);
// ASCII case-insensitive equality.
bool equalsNoCase(std::string_view a, std::string_view b);

class IniDocument {
 public:
  static IniDocument parse(std::string_view bytes);
  std::string serialize() const;

  // The value as the profile string functions return it: blanks trimmed, one pair of quotes
  // stripped. nullopt when the section or key is missing. The view lives until the next set().
  std::optional<std::string_view> value(std::string_view section, std::string_view key) const;

  // Replaces the first matching key's value in place (the line's text up to the value is kept),
  // or adds "key=value" after the last key line of the first matching section, or appends a new
  // section at the end. New lines take the line ending of the document's first line (LF for a
  // document without one). Returns false, leaving the document unchanged, when the names or the
  // value could not be written back as given (see validName/validValue).
  bool set(std::string_view section, std::string_view key, std::string_view value);

  // A section or key name must be non-empty, hold no CR, LF or NUL, and start and end with a
  // non-blank. A section name holds no ']'; a key holds no '=' and starts with neither '[' nor ';'.
  static bool validSection(std::string_view name);
  static bool validKey(std::string_view name);
  // A value holds no CR or LF (it would end the line).
  static bool validValue(std::string_view value);

  size_t lineCount() const { return lines_.size(); }

 private:
  enum class Eol : uint8_t { None, Lf, CrLf, Cr };
  enum class Kind : uint8_t { Other, Section, Key };
  struct Line {
    std::string text;  // without its line ending
    Eol eol = Eol::None;
    Kind kind = Kind::Other;
    // Section: the name; Key: the key. Offsets into text.
    size_t nameBegin = 0, nameEnd = 0;
    // Key only: the '=', and the value after it and its blanks, up to the end of the trimmed text.
    size_t equals = 0, valueBegin = 0, valueEnd = 0;

    std::string_view name() const { return std::string_view(text).substr(nameBegin, nameEnd - nameBegin); }
    std::string_view rawValue() const {
      return std::string_view(text).substr(valueBegin, valueEnd - valueBegin);
    }
  };

  static void classify(Line& line);
  static std::string_view eolBytes(Eol eol);
  Eol newLineEol() const;
  // Gives the line before a new one an ending when it lacks one (only the last line can).
  void terminate(size_t index);

  std::vector<Line> lines_;
  bool byteOrderMark_ = false;
};

}  // namespace platform::profile
