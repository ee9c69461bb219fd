// GNOME background XML through GLib's markup parser (the format is plain element text
// and two attributes; GMarkup checks that it is well formed).
#include "platform/desktop/gnome_background.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/os/os.h"

namespace platform::desktop {

namespace {

constexpr off_t kMaxXmlBytes = 1 << 20;

// Carries one parse from callback to callback: onStart pushes a name and opens a slide, onText
// gathers characters, and onEnd files the gathered text under the slide last opened and pops the
// name. The parser holds only a pointer to it, so it has to outlive the parse context.
struct ParseState {
  BackgroundXml xml;
  std::vector<std::string> stack;  // open element names
  std::string text;                // text of the innermost element so far
  std::tm start{};
  int startFields = 0;
  bool startValid = true;    // every field within its range
  SizedPicture pendingSize;  // a <size> being read
  std::string error;
};

// A whole decimal number within [lo, hi] (blanks around it allowed); nullopt for anything else,
// so no text of the file ever reaches an arithmetic overflow.
std::optional<int> boundedInt(const char* text, long long lo, long long hi) {
  if (text == nullptr) return std::nullopt;
  while (g_ascii_isspace(*text)) ++text;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // end == text catches text with no digits at all; a tail such as the "px" in "12px" fails at the
  // terminator test below instead.
  if (end == text || errno == ERANGE || v < lo || v > hi) return std::nullopt;
  while (g_ascii_isspace(*end)) ++end;
  if (*end != '\0') return std::nullopt;
  // The cast loses nothing because each caller passes bounds that fit an int; a new caller has to
  // keep to that.
  return int(v);
}

// Picture sizes beyond any display's are no size at all.
constexpr int kMaxSize = 1 << 20;

// Compares only the innermost names, so {"static", "file"} matches at whatever depth the pair
// stands. The current element counts as the last name, which is why onStart pushes before asking
// and onEnd pops after.
bool inside(const ParseState& s, std::initializer_list<const char*> path) {
  if (s.stack.size() < path.size()) return false;
  size_t i = s.stack.size() - path.size();
  for (const char* name : path)
    if (s.stack[i++] != name) return false;
  return true;
}

std::string trimmed(const std::string& t) {
  const size_t a = t.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const size_t b = t.find_last_not_of(" \t\r\n");
  return t.substr(a, b - a + 1);
}

void onStart(GMarkupParseContext*, const gchar* name, const gchar** attrNames, const gchar** attrValues,
             gpointer data, GError**) {
  auto& s = *static_cast<ParseState*>(data);
  s.stack.emplace_back(name);
  // Starting a child drops what its parent had gathered, so text in front of a child never reaches
  // the parent's value.
  s.text.clear();
  const std::string n = name;
  if (inside(s, {"background", "static"}) || inside(s, {"background", "transition"})) {
    BackgroundSlide slide;
    slide.transition = n == "transition";
    // The slide is added when its element opens, so that the children closing later find it as
    // slides.back().
    s.xml.slides.push_back(slide);
  } else if (n == "size" && inside(s, {"static", "file", "size"})) {
    s.pendingSize = SizedPicture{};
    for (int i = 0; attrNames[i]; ++i) {
      const std::string a = attrNames[i];
      // A missing, malformed or out-of-range attribute leaves 0. With both at 0 the picture counts
      // as having no size, which nearest() treats as a perfect fit.
      const int v = boundedInt(attrValues[i], 0, kMaxSize).value_or(0);
      if (a == "width") s.pendingSize.width = v;
      if (a == "height") s.pendingSize.height = v;
    }
  }
}

bool isStartField(const std::string& name) {
  return name == "year" || name == "month" || name == "day" || name == "hour" || name == "minute" ||
         name == "second";
}

void onEnd(GMarkupParseContext*, const gchar* name, gpointer data, GError**) {
  auto& s = *static_cast<ParseState*>(data);
  const std::string n = name;
  const std::string value = trimmed(s.text);
  BackgroundSlide* slide = s.xml.slides.empty() ? nullptr : &s.xml.slides.back();
  // The fields go into a std::tm with its own offsets: year 2009 is stored as 109 and month 10 as
  // 9. One bad field clears startValid, which discards the whole start time rather than using part
  // of it.
  if (isStartField(n) && inside(s, {"background", "starttime", n.c_str()})) {
    // mktime() brings a field beyond its range into the next one (minute 90 is an hour and a half);
    // the bounds only keep the sums within an int.
    const std::optional<int> field =
        n == "year" ? boundedInt(value.c_str(), 1, 9999) : boundedInt(value.c_str(), -100000, 100000);
    if (!field) s.startValid = false;
    const int v = field.value_or(0);
    if (n == "year") s.start.tm_year = v - 1900;
    if (n == "month") s.start.tm_mon = v - 1;
    if (n == "day") s.start.tm_mday = v;
    if (n == "hour") s.start.tm_hour = v;
    if (n == "minute") s.start.tm_min = v;
    if (n == "second") s.start.tm_sec = v;
    ++s.startFields;
  } else if (slide && n == "duration" &&
             (inside(s, {"static", "duration"}) || inside(s, {"transition", "duration"}))) {
    const double d = std::strtod(value.c_str(), nullptr);
    // Unreadable, negative, infinite and NaN durations all become 0, because pictureAt() adds the
    // durations up and divides the elapsed time by the sum.
    slide->duration = std::isfinite(d) && d > 0 ? d : 0;
  } else if (slide && n == "size" && inside(s, {"static", "file", "size"})) {
    s.pendingSize.path = value;
    // The width and height were taken from the start tag; the path is known only now, at the end
    // tag. An empty <size> adds nothing.
    if (!value.empty()) slide->pictures.push_back(s.pendingSize);
  } else if (slide && n == "file" && inside(s, {"static", "file"})) {
    // Plain text names one picture; <size> children were taken one by one.
    if (!value.empty() && slide->pictures.empty()) slide->pictures.push_back({0, 0, value});
  } else if (slide && n == "from" && inside(s, {"transition", "from"})) {
    if (!value.empty()) slide->pictures.push_back({0, 0, value});
  } else if (slide && n == "to" && inside(s, {"transition", "to"})) {
    if (!value.empty()) slide->toPictures.push_back({0, 0, value});
  } else if (n == "starttime" && inside(s, {"background", "starttime"}) && s.startFields > 0 &&
             s.startValid) {
    std::tm t = s.start;
    // -1 makes mktime() work out for itself whether daylight saving applies on that date; the 0
    // left by the initialiser would claim that it does not.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    if (when != std::time_t(-1)) {
      s.xml.hasStart = true;
      s.xml.start = int64_t(when);
    }
  }
  s.stack.pop_back();
  s.text.clear();
}

void onText(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
  // GMarkup may hand over an element's text in several pieces, and they are not zero-terminated,
  // hence the append with an explicit length.
  static_cast<ParseState*>(data)->text.append(text, length);
}

// Returns a pointer into the given vector, valid only while that vector is unchanged, or null when
// it is empty. For a 1920x1080 display, 1600x1200 is 320 + 120 = 440 away and 2560x1440 is 640 +
// 360 = 1000, so the first is taken. The strict comparison below keeps the earlier of two equals.
const SizedPicture* nearest(const std::vector<SizedPicture>& pictures, int width, int height) {
  const SizedPicture* best = nullptr;
  long long bestDistance = std::numeric_limits<long long>::max();
  for (const SizedPicture& p : pictures) {
    const long long d = p.width || p.height ? std::llabs(static_cast<long long>(p.width) - width) +
                                                  std::llabs(static_cast<long long>(p.height) - height)
                                            : 0;
    if (d < bestDistance) {
      best = &p;
      bestDistance = d;
    }
  }
  return best;
}

std::string lowered(std::string s) {
  for (char& c : s) c = char(g_ascii_tolower(c));
  return s;
}

// The whole file when it is a regular file of at most kMaxXmlBytes; never blocks on a FIFO.
bool readSmallFile(const std::string& path, std::string& out, std::string* error) {
  // O_NONBLOCK lets the open return at once on a FIFO that has no writer; the type is then checked
  // on the open descriptor, so it is the very file that gets read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = g_strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    if (error) *error = "not a regular file";
    ok = false;
  } else if (ok && st.st_size > kMaxXmlBytes) {
    if (error) *error = "larger than 1 MiB";
    ok = false;
  }
  if (ok) {
    out.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = read(fd, out.data() + got, out.size() - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    // A file that became shorter after fstat() ends the loop early, and the unread tail of zero
    // bytes is cut off here.
    out.resize(got);
  }
  close(fd);
  return ok;
}

}  // namespace

std::optional<BackgroundXml> parseBackgroundXml(std::string_view text, std::string* error) {
  ParseState state;
  GMarkupParser parser{};
  parser.start_element = onStart;
  parser.end_element = onEnd;
  parser.text = onText;
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, GMarkupParseFlags(0), &state, nullptr);
  GError* failure = nullptr;
  // Elements still open when the text runs out are noticed only by end_parse; it is skipped after
  // a failed parse, so failure is set at most once.
  bool ok = g_markup_parse_context_parse(context, text.data(), gssize(text.size()), &failure) &&
            g_markup_parse_context_end_parse(context, &failure);
  g_markup_parse_context_free(context);
  if (!ok) {
    if (error) *error = failure ? failure->message : "not well-formed XML";
    if (failure) g_error_free(failure);
    return std::nullopt;
  }
  if (state.xml.slides.empty()) {
    if (error) *error = "no <static> or <transition> picture in it";
    return std::nullopt;
  }
  return std::move(state.xml);
}

// Walks the cycle, taking each slide's duration off t. With a 100 s static and a 10 s transition,
// 325 s after the start gives t = 325 mod 110 = 105; the static takes 100, and the remaining 5 is
// half of the transition, so its "to" picture shows.
std::string pictureAt(const BackgroundXml& xml, int width, int height, int64_t now) {
  double cycle = 0;
  for (const BackgroundSlide& s : xml.slides) cycle += s.duration;
  double t = 0;
  if (cycle > 0) {
    const double since = double(now) - double(xml.hasStart ? xml.start : 0);
    // Before the start GNOME shows the first picture.
    t = since > 0 ? std::fmod(since, cycle) : 0;
  }
  for (size_t i = 0; i < xml.slides.size(); ++i) {
    const BackgroundSlide& s = xml.slides[i];
    const bool last = i + 1 == xml.slides.size();
    // The last slide takes whatever rounding leaves over. When no slide has a duration, t stays 0
    // and the first slide that has a picture wins.
    if (t < s.duration || last || cycle <= 0) {
      const bool second = s.transition && t >= s.duration / 2 && !s.toPictures.empty();
      const SizedPicture* p = nearest(second ? s.toPictures : s.pictures, width, height);
      if (p) return p->path;
      if (cycle <= 0) continue;
      return {};
    }
    t -= s.duration;
  }
  return {};
}

bool isBackgroundXml(const std::string& path) {
  return path.size() > 4 && lowered(path.substr(path.size() - 4)) == ".xml";
}

std::string wallpaperPackagePicture(const std::string& path, int width, int height) {
  std::string images = path;
  while (images.size() > 1 && images.back() == '/') images.pop_back();
  images += "/contents/images";
  std::vector<SizedPicture> pictures;
  for (const std::string& name : os::findFiles(images, "*x*.*")) {
    int w = 0, h = 0, used = 0;
    // sscanf() stores %n only once the dot has matched, so used > 0 proves the dot was there:
    // "1920x1080.png" gives 1920, 1080 and 10. %n is not counted in the result, hence 2.
    if (std::sscanf(name.c_str(), "%dx%d.%n", &w, &h, &used) == 2 && used > 0 && w > 0 && h > 0)
      pictures.push_back({w, h, images + "/" + name});
  }
  const SizedPicture* p = nearest(pictures, width, height);
  return p ? p->path : std::string();
}

std::string resolvePicture(const std::string& path, int width, int height, int64_t now, std::string* error) {
  struct stat st {};
  // Folders are tested before the name, so a folder ending in ".xml" is still taken as a package.
  // A path that does not exist falls through and, unless it ends in ".xml", comes back unchanged.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string picture = wallpaperPackagePicture(path, width, height);
    if (picture.empty() && error) *error = "a folder without pictures in contents/images";
    return picture;
  }
  if (!isBackgroundXml(path)) return path;
  std::string text;
  if (!readSmallFile(path, text, error)) return {};
  const auto xml = parseBackgroundXml(text, error);
  if (!xml) return {};
  std::string picture = pictureAt(*xml, width, height, now);
  if (picture.empty()) {
    if (error) *error = "it names no picture for this moment";
    return {};
  }
  if (picture[0] != '/') {
    const size_t slash = path.find_last_of('/');
    // For "/a/b/day.xml", a picture "x.jpg" becomes "/a/b/x.jpg"; an XML path without a slash
    // gives "./x.jpg".
    picture = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + picture;
  }
  return picture;
}

}  // namespace platform::desktop
