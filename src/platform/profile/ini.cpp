/*
 * Splits a profile into lines that keep their raw text and ending, plus offsets of the name and
 * value found by classify. Lookups and edits work through those offsets, so a line whose text
 * changes has to be classified again before it is next read. serialize joins text and endings back
 * together, which is why untouched lines come out unchanged. set either rewrites one value in
 * place or inserts new lines, first making sure that the line before them has an ending.
 */
#include "platform/profile/ini.h"

#include <climits>

namespace platform::profile {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

size_t skipBlanks(std::string_view s, size_t from) {
  while (from < s.size() && isBlank(s[from])) ++from;
  return from;
}

// The end of s with trailing blanks dropped, but never before `floor`.
size_t trimEnd(std::string_view s, size_t floor, size_t end) {
  while (end > floor && isBlank(s[end - 1])) --end;
  return end;
}

}  // namespace

std::string_view trimBlanks(std::string_view s) {
  const size_t b = skipBlanks(s, 0);
  // For all-blank input b equals s.size(), and using it as the floor stops trimEnd there, so the
  // length is 0 and cannot wrap.
  return s.substr(b, trimEnd(s, b, s.size()) - b);
}

std::string_view stripQuotes(std::string_view s) {
  // The size test keeps a lone quote from counting as both the opening and the closing one, where
  // size() - 2 would wrap.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

int64_t parseInt64(std::string_view text) {
  std::string_view s = trimBlanks(text);
  bool negative = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Accumulate the magnitude unsigned so INT64_MIN itself is reachable without overflow.
  const uint64_t limit = uint64_t(INT64_MAX) + 1;
  // With limit 9223372036854775808, an acc of 922337203685477580 followed by 8 lands exactly on
  // limit, while a following 9 fails the division test and is set to it. From limit, any further
  // digit fails the test again.
  uint64_t acc = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const unsigned digit = unsigned(s[i] - '0');
    // saturate; further digits cannot bring it back
    acc = acc > (limit - digit) / 10 ? limit : acc * 10 + digit;
  }
  // A magnitude of limit does not fit int64_t, so it is mapped to INT64_MIN directly instead of
  // being cast and negated.
  if (negative) return acc == limit ? INT64_MIN : -static_cast<int64_t>(acc);
  return acc >= limit ? INT64_MAX : static_cast<int64_t>(acc);
}

int parseInt(std::string_view text) {
  const int64_t v = parseInt64(text);
  // Clamped from the 64-bit reading, so "4294967296" gives INT_MAX rather than wrapping to 0.
  return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

void IniDocument::classify(Line& line) {
  std::string_view t = line.text;
  line.kind = Kind::Other;
  // Clears offsets left from earlier text, since set classifies a line a second time.
  line.nameBegin = line.nameEnd = line.equals = line.valueBegin = line.valueEnd = 0;
  const size_t start = skipBlanks(t, 0);
  if (start == t.size()) return;
  if (t[start] == ';') return;
  if (t[start] == '[') {
    const size_t close = t.find(']', start + 1);
    // A '[' with no ']' falls through to the key test, so "[a=b" is a key line named "[a".
    if (close != std::string_view::npos) {
      line.kind = Kind::Section;
      line.nameBegin = skipBlanks(t, start + 1);
      line.nameEnd = trimEnd(t, line.nameBegin, close);
      return;
    }
  }
  const size_t eq = t.find('=', start);
  if (eq == std::string_view::npos) return;
  line.kind = Kind::Key;
  line.nameBegin = start;
  line.nameEnd = trimEnd(t, start, eq);
  line.equals = eq;
  line.valueBegin = skipBlanks(t, eq + 1);
  // For "  k = v " the name spans 2 to 3, equals is 4 and the value spans 6 to 7.
  line.valueEnd = trimEnd(t, line.valueBegin, t.size());
}

IniDocument IniDocument::parse(std::string_view bytes) {
  IniDocument doc;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    doc.byteOrderMark_ = true;
    bytes.remove_prefix(kByteOrderMark.size());
  }
  size_t pos = 0;
  // Text that ends in a line ending yields no extra empty line, and empty input yields no lines.
  while (pos < bytes.size()) {
    size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    Line line;
    line.text.assign(bytes.substr(pos, end - pos));
    if (end == bytes.size()) {
      line.eol = Eol::None;
      pos = end;
    } else if (bytes[end] == '\n') {
      line.eol = Eol::Lf;
      pos = end + 1;
    } else if (end + 1 < bytes.size() && bytes[end + 1] == '\n') {
      // CR followed by LF has to be tested before a lone CR, or one CRLF would split into two
      // lines.
      line.eol = Eol::CrLf;
      pos = end + 2;
    } else {
      line.eol = Eol::Cr;
      pos = end + 1;
    }
    classify(line);
    doc.lines_.push_back(std::move(line));
  }
  return doc;
}

std::string_view IniDocument::eolBytes(Eol eol) {
  switch (eol) {
    case Eol::Lf:
      return "\n";
    case Eol::CrLf:
      return "\r\n";
    case Eol::Cr:
      return "\r";
    case Eol::None:
      break;
  }
  return {};
}

std::string IniDocument::serialize() const {
  size_t total = 0;
  // Two bytes cover the longest ending, and the 3 added below covers the byte-order mark.
  for (const Line& l : lines_) total += l.text.size() + 2;
  std::string out;
  out.reserve(total + 3);
  if (byteOrderMark_) out += "\xEF\xBB\xBF";
  for (const Line& l : lines_) {
    out += l.text;
    out += eolBytes(l.eol);
  }
  return out;
}

std::optional<std::string_view> IniDocument::value(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (const Line& l : lines_) {
    if (l.kind == Kind::Section) {
      inSection = equalsNoCase(l.name(), section);
    } else if (inSection && l.kind == Kind::Key && equalsNoCase(l.name(), key)) {
      return stripQuotes(l.rawValue());
    }
  }
  return std::nullopt;
}

namespace {

bool validName(std::string_view name) {
  if (name.empty() || isBlank(name.front()) || isBlank(name.back())) return false;
  // The explicit length 3 keeps the NUL in the set; a view built from the bare literal would stop
  // before it.
  return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

bool IniDocument::validSection(std::string_view name) {
  return validName(name) && name.find(']') == std::string_view::npos;
}

bool IniDocument::validKey(std::string_view name) {
  return validName(name) && name.find('=') == std::string_view::npos && name.front() != '[' &&
         name.front() != ';';
}

bool IniDocument::validValue(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

IniDocument::Eol IniDocument::newLineEol() const {
  for (const Line& l : lines_) {
    if (l.eol != Eol::None) return l.eol;
  }
  return Eol::Lf;
}

void IniDocument::terminate(size_t index) {
  if (lines_[index].eol == Eol::None) lines_[index].eol = newLineEol();
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
  if (!validSection(section) || !validKey(key) || !validValue(value)) return false;

  bool inSection = false;
  bool inFirstSection = false;
  std::optional<size_t> insertAfter;  // header or last key line of the first matching section
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& l = lines_[i];
    if (l.kind == Kind::Section) {
      inSection = equalsNoCase(l.name(), section);
      // Evaluated before insertAfter is set, so it holds for the first matching section only.
      // Later sections of that name are still searched for the key but do not move the insertion
      // point.
      inFirstSection = inSection && !insertAfter;
      if (inFirstSection) insertAfter = i;
    } else if (inSection && l.kind == Kind::Key) {
      if (equalsNoCase(l.name(), key)) {
        // The blanks after '=' stay unless the value brings its own, so writing the same value
        // twice gives the same line.
        const bool ownBlanks = !value.empty() && isBlank(value.front());
        // Replaces through the end of the line, so old trailing blanks go too: "k = old " set to
        // "new" becomes "k = new".
        l.text.replace(ownBlanks ? l.equals + 1 : l.valueBegin, std::string::npos, value);
        classify(l);
        return true;
      }
      if (inFirstSection) insertAfter = i;
    }
  }

  const Eol eol = newLineEol();
  std::string keyLine;
  keyLine.reserve(key.size() + 1 + value.size());
  keyLine.append(key).append("=").append(value);

  std::vector<Line> added;
  if (!insertAfter) {
    Line header;
    header.text.append("[").append(section).append("]");
    header.eol = eol;
    classify(header);
    added.push_back(std::move(header));
  }
  Line line;
  line.text = std::move(keyLine);
  line.eol = eol;
  classify(line);
  added.push_back(std::move(line));

  const size_t at = insertAfter ? *insertAfter + 1 : lines_.size();
  // Without this, adding "j=2" after an unterminated last line "k=1" would serialize as "k=1j=2".
  // In an empty document at is 0 and there is no line before it.
  if (at > 0) terminate(at - 1);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(added.begin()),
                std::make_move_iterator(added.end()));
  return true;
}

}  // namespace platform::profile
