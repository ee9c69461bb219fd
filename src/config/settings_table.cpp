/*
 * Drives the reading, writing and printing of the settings from one constant table, in which a row
 * ties a section and key to a Settings member with its default, range rule, reading pass and place
 * in each writer's output. The reader walks settingRows() pass by pass and hands each text it
 * finds to applySettingText(), which converts it by the member's type and brings it into range
 * before storing it. The writers sort the rows by their order numbers and turn members back into
 * text with formatSettingValue(). The table never changes at run time, so pointers to its rows
 * stay valid for the whole run.
 */
#include "config/settings_table.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/os/os.h"
#include "platform/profile/ini.h"

namespace {

constexpr char kMain[] = "Vyrel2";
constexpr char kConfetti[] = "vyrel2";  // the same section: section names compare without case
constexpr char kWallpaper[] = "vyrel2 WallPaperMode";
constexpr char kModes[] = "vyrel2 res";

// Both sizes count a closing zero, so cut() passes on at most 255 and 2047 characters.
constexpr size_t kFractionBuffer = 256;
constexpr size_t kTextBuffer = 2048;

// Builds a row clause by clause, so the table reads as one line per key.
struct Row {
  SettingRow r;
  // def serves int32_t members only: for a missing key of another type applyDefault() uses a fixed
  // text ("0.0", "*" or "0") instead. The Settings constructor applies all rows in table order, so
  // of two rows sharing a member the later one without inherits() gives the starting value.
  constexpr Row(const char* section, const char* key, SettingMember member, int32_t def = 0)
      : r{section, key, member} {
    r.def = def;
  }
  // Defined before its callers: clang does not look ahead for a constant expression.
  template <class F>
  constexpr Row with(F f) const {
    // Each clause changes a copy, which keeps a whole chain a constant expression. Clauses may
    // stand in any order, except that limit() and replace() set the same fields, so the later of
    // the two wins.
    Row copy = *this;
    f(copy.r);
    return copy;
  }
  constexpr Row pass(SettingPass p) const {
    return with([&](SettingRow& x) { x.pass = p; });
  }
  // A missing key then leaves the member as the main pass and the wallpaper-mode values left it.
  // Without this clause the row's own default is stored: a wallpaper section with no FRAME gives 1
  // even when the main section says 0.
  constexpr Row inherits() const {
    return with([](SettingRow& x) { x.inheritsMain = true; });
  }
  // Moves a value outside the range to the nearer bound: SNOWNUM=20 is read as 14 and SNOWNUM=-3
  // as 0.
  constexpr Row limit(int64_t low, int64_t high) const {
    return with([&](SettingRow& x) {
      x.rule = SettingRule::Limit;
      x.low = low;
      x.high = high;
    });
  }
  // Swaps a value outside the range for a fixed one, whichever side it missed: CPUUSE=-1 and
  // CPUUSE=11 both become 10. The bounds themselves are accepted.
  constexpr Row replace(int64_t low, int64_t high, int64_t replacement) const {
    return with([&](SettingRow& x) {
      x.rule = SettingRule::Replace;
      x.low = low;
      x.high = high;
      x.replacement = replacement;
    });
  }
  // Position in the main writer's output, independent of the place in the table: WIDTH is the
  // first row but is written after the keys of orders 0 to 11. Keep the numbers distinct, as the
  // writer's sort gives equal ones no fixed order.
  constexpr Row main(int8_t order) const {
    return with([&](SettingRow& x) { x.mainOrder = order; });
  }
  constexpr Row wallpaper(int8_t order) const {
    return with([&](SettingRow& x) { x.wallpaperOrder = order; });
  }
  // Stored after the main pass and before the wallpaper pass, so it overrides the main section,
  // while a key in the wallpaper section can still replace it. For int32_t members only: readAll()
  // fetches the member as that type and std::get throws on another.
  constexpr Row inWallpaperMode(int32_t value) const {
    return with([&](SettingRow& x) { x.wallpaperValue = value; });
  }
  constexpr Row unprinted() const {
    return with([](SettingRow& x) { x.printed = false; });
  }
  // Separate from the range rule, and not enforced on reading: SNOWSIZE=50 is kept although 1 to 9
  // is offered.
  constexpr Row offers(int32_t low, int32_t high) const {
    return with([&](SettingRow& x) {
      x.offerLow = low;
      x.offerHigh = high;
    });
  }
  // Changes the name for the writers alone; reading and printing go by key. For a numbered list
  // the new name must keep its %02d, because the writer formats the index into it.
  constexpr Row writtenAs(const char* key) const {
    return with([&](SettingRow& x) { x.writtenKey = key; });
  }
  // Implicit on purpose: a finished chain can stand directly as an element of kRows.
  constexpr operator SettingRow() const { return r; }
};

using S = Settings;
constexpr int32_t kIntMax = INT32_MAX;
// From 14 flakes a side on, an object holds kMaxFlakesPerObject flakes: larger counts draw the
// same, so the reader keeps them at 14.
constexpr int32_t kMaxSnowNum = 14;
// 14 cubed is 2744, above the 2730 flakes an object can hold, and 13 cubed is 2197, below it. The
// two checks stop the build if a changed flake limit makes 14 the wrong ceiling.
static_assert(int64_t(kMaxSnowNum) * kMaxSnowNum * kMaxSnowNum > kMaxFlakesPerObject);
static_assert(int64_t(kMaxSnowNum - 1) * (kMaxSnowNum - 1) * (kMaxSnowNum - 1) <= kMaxFlakesPerObject);

// Wallpaper rows that repeat a main key share its member; the main row prints it.
// clang-format off
constexpr SettingRow kRows[] = {
    // The main section, in reading order.
    Row(kMain, "WIDTH", &S::WIDTH, 0).main(12),
    Row(kMain, "HEIGHT", &S::HEIGHT, 0).main(13),
    Row(kMain, "COLORBIT", &S::COLORBIT, 0).main(14),
    Row(kMain, "FORCESIZE", &S::FORCESIZE, 0).main(15).inWallpaperMode(0),
    Row(kMain, "FORCECOLORBIT", &S::FORCECOLORBIT, 0).main(16).inWallpaperMode(0),
    Row(kMain, "BLUR_AND_NO_WINDCHANGE", &S::BLUR_AND_NO_WINDCHANGE, 0).main(5),
    Row(kMain, "HANDPAINTED", &S::HANDPAINTED, 0).main(6),
    Row(kMain, "SNOWNUM", &S::SNOWNUM, 5).limit(0, kMaxSnowNum).main(3).offers(0, 13),
    Row(kMain, "SNOWSIZE", &S::SNOWSIZE, 5).limit(1, kIntMax).main(4).offers(1, 9),
    Row(kMain, "DESKTOPBRIGHTNESS", &S::DESKTOPBRIGHTNESS, 5).replace(0, 10, 5).main(0).inWallpaperMode(10).offers(0, 10),
    Row(kMain, "WALLPAPERBLEND", &S::WALLPAPERBLEND, 0).replace(0, 10, 0).main(1).inWallpaperMode(10).offers(0, 10),
    Row(kMain, "SHADE", &S::SHADE, 1).main(2).inWallpaperMode(0),
    Row(kMain, "CPUUSE", &S::CPUUSE, 10).replace(0, 10, 10).main(7).offers(0, 10),
    Row(kMain, "FPSLIMITER", &S::FPSLIMITER, 1).main(25),
    Row(kMain, "FPSLIMITFRAME", &S::FPSLIMITFRAME, 30).replace(0, 10000, 10000).main(26),
    Row(kMain, "GPUUSE", &S::GPUUSE, 10).replace(0, 10, 10).main(8),
    Row(kMain, "BLACKANDWHITE", &S::BLACKANDWHITE, 1).main(9).inWallpaperMode(0),
    Row(kMain, "MOVESPEED", &S::MOVESPEED, 5).main(10).offers(0, 10),
    Row(kMain, "FALLSPEED", &S::FALLSPEED, 5).main(11).offers(0, 10),
    Row(kMain, "SHOWFPS", &S::SHOWFPS, 0).main(17),
    Row(kMain, "SHOWFPS_X", &S::SHOWFPS_X).replace(0, 1, 0).main(18),
    Row(kMain, "SHOWFPS_Y", &S::SHOWFPS_Y).replace(0, 1, 0).main(19),
    Row(kMain, "WAITVB", &S::WAITVB, 0).main(20),
    Row(kMain, "CHECKMOUSE", &S::CHECKMOUSE, 1).main(21),
    Row(kMain, "CHECKKEYBOARD", &S::CHECKKEYBOARD, 1).main(22),
    Row(kMain, "STRIPELEMENTS", &S::STRIPELEMENTS, 1).main(23),
    Row(kMain, "FARSNOW", &S::FARSNOW, 0).main(24),
    Row(kMain, "LIGHTING", &S::LIGHTING, 1).main(27),
    Row(kMain, "ADDBLEND", &S::ADDBLEND, 0).main(28),
    Row(kMain, "SAKURA", &S::SAKURA, 0).main(29),
    Row(kMain, "SAKURAEDGE", &S::SAKURAEDGE, 0).main(30),
    Row(kMain, "STEREOEYE_CROSS", &S::STEREOEYE_CROSS, 0).main(31),
    Row(kMain, "WIREFRAME", &S::WIREFRAME, 0).main(32),
    Row(kMain, "PRIORITYCLASS", &S::PRIORITYCLASS, 0).replace(0, 2, 0).main(33),
    Row(kMain, "LOGOMODE", &S::LOGOMODE, 0).main(34),
    Row(kMain, "FRAME", &S::FRAME, 1).main(35),

    // Read by start-up after the reader, never written.
    Row(kConfetti, "CONFETTI", &S::CONFETTI, 0).pass(SettingPass::StartUp),

    // The wallpaper section, read in wallpaper mode only, in reading order.
    Row(kWallpaper, "SHOWFPS", &S::SHOWFPS).pass(SettingPass::Wallpaper).inherits().wallpaper(0).unprinted(),
    Row(kWallpaper, "SHOWICON", &S::SHOWICON, 1).pass(SettingPass::Wallpaper).wallpaper(1),
    Row(kWallpaper, "CPUUSE", &S::CPUUSE).pass(SettingPass::Wallpaper).inherits().replace(0, 10, 10).wallpaper(2).unprinted(),
    Row(kWallpaper, "GPUUSE", &S::GPUUSE).pass(SettingPass::Wallpaper).inherits().replace(0, 10, 10).wallpaper(3).unprinted(),
    Row(kWallpaper, "PRIORITYCLASS", &S::PRIORITYCLASS, 0).pass(SettingPass::Wallpaper).replace(0, 3, 0).wallpaper(4).unprinted(),
    Row(kWallpaper, "FRAME", &S::FRAME, 1).pass(SettingPass::Wallpaper).wallpaper(5).unprinted(),
    Row(kWallpaper, "ANTIALIAS", &S::ANTIALIAS, 0).pass(SettingPass::Wallpaper).wallpaper(6),
    // Written by both writers, read from this section only.
    Row(kWallpaper, "DRAWNUM_PER4", &S::DRAWNUM_PER4, 4).pass(SettingPass::Wallpaper).main(36).wallpaper(7),
    Row(kWallpaper, "SLOWMOTION", &S::SLOWMOTION, 0).pass(SettingPass::Wallpaper).replace(0, 2, 0).wallpaper(8),
    Row(kWallpaper, "WAITVB", &S::WAITVB).pass(SettingPass::Wallpaper).inherits().wallpaper(9).unprinted(),
    Row(kWallpaper, "Movie_EDGE", &S::Movie_EDGE, 0).pass(SettingPass::Wallpaper).replace(0, 100, 0).wallpaper(10),
    // The posterisation divides by levels derived from this value: the menu's range, not the file's.
    Row(kWallpaper, "Movie_POSTERIZE", &S::Movie_POSTERIZE, 80).pass(SettingPass::Wallpaper).limit(10, 80).wallpaper(11),
    // The filters' arithmetic (200 - value, ...) holds for the menu's 0..200 only.
    Row(kWallpaper, "Movie_SATURATION", &S::Movie_SATURATION, 100).pass(SettingPass::Wallpaper).limit(0, 200).wallpaper(12),
    Row(kWallpaper, "Movie_BRIGHTNESS", &S::Movie_BRIGHTNESS, 100).pass(SettingPass::Wallpaper).limit(0, 200).wallpaper(13),
    Row(kWallpaper, "Movie_SEPIA", &S::Movie_SEPIA, 0).pass(SettingPass::Wallpaper).replace(0, 100, 0).wallpaper(14),
    // Shown among the derived values as movieFile, recentMovies[i] and movieStartTime.
    Row(kWallpaper, "Movie_FileName", &S::movieFile).pass(SettingPass::Wallpaper).wallpaper(15).unprinted(),
    Row(kWallpaper, "Movie_RecentFileName %02d", &S::recentMovies).pass(SettingPass::Wallpaper).wallpaper(16).unprinted(),
    Row(kWallpaper, "Movie_Time", &S::movieStartTime).pass(SettingPass::Wallpaper).wallpaper(17).unprinted(),

    // The cached display modes: read in every mode, written by the dialog's writer in lower case.
    Row(kModes, "RES%02d", &S::displayModes).main(37).writtenAs("res%02d"),
};
// clang-format on

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Independent of the locale, so the decimal sign is a point everywhere. The largest float with two
// decimals takes 43 characters with its sign, which fits the buffer.
std::string fixed(double v, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// Returns a view into the caller's text, not a copy; buffer must be at least 1.
std::string_view cut(std::string_view text, size_t buffer) {
  return text.substr(0, std::min(text.size(), buffer - 1));
}

}  // namespace

std::span<const SettingRow> settingRows() { return kRows; }

// Compares the key as the table spells it, so a list row answers to its pattern "RES%02d" and not
// to "RES00". Returns null when nothing matches.
const SettingRow* findSetting(std::string_view section, std::string_view key) {
  for (const SettingRow& row : kRows) {
    if (platform::profile::equalsNoCase(row.section, section) &&
        platform::profile::equalsNoCase(row.key, key))
      return &row;
  }
  return nullptr;
}

// Finds CONFETTI too, since its section differs only in case. DRAWNUM_PER4 is not found: its row
// belongs to the wallpaper section.
const SettingRow* mainSetting(std::string_view key) { return findSetting(kMain, key); }

bool offersRange(const SettingRow& row) { return row.offerHigh >= row.offerLow; }

// std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped first. Text
// after the number is ignored: " +0.5abc" gives 0.5.
std::optional<float> parseSettingFloat(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && isBlank(*p)) ++p;
  if (p < end && *p == '+') ++p;
  float v = 0;
  auto r = std::from_chars(p, end, v, std::chars_format::general);
  // Covers a text with no number as well as one too large for a float, such as 1e99. "inf" and
  // "nan" do parse, so callers check the range themselves.
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

// Takes 64 bits so that the rule sees the value before it is narrowed. 4294967297 cut to 32 bits
// would be 1 and pass as a valid CPUUSE; here it is out of range and becomes 10.
int32_t settingValueFor(const SettingRow& row, int64_t v) {
  switch (row.rule) {
    case SettingRule::Limit:
      v = std::clamp(v, row.low, row.high);
      break;
    case SettingRule::Replace:
      if (v < row.low || v > row.high) v = row.replacement;
      break;
    case SettingRule::None:
      break;
  }
  // Matters for rows without a rule: a WIDTH of 3000000000 is stored as 2147483647 instead of
  // wrapping to a negative number.
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The member's type picks the conversion. Range rules act on int32_t and float members only; list
// members are left untouched.
void applySettingText(Settings& s, const SettingRow& row, std::string_view text) {
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<T, int32_t>) {
          s.*member = settingValueFor(row, platform::profile::parseInt64(text));
        } else if constexpr (std::is_same_v<T, float>) {
          const std::optional<float> v = parseSettingFloat(cut(text, kFractionBuffer));
          // A text that is no number, or NaN, is outside every range.
          const bool inside = v && *v >= float(row.low) && *v <= float(row.high);
          // row.rule is not consulted here: a float outside the range always takes the
          // replacement, so SHOWFPS_X=1.5 gives 0. A float row therefore needs replace(), as
          // limit() would not clamp it.
          s.*member = inside ? *v : float(row.replacement);
        } else if constexpr (std::is_same_v<T, std::string>) {
          // A file name is kept whole; one longer than any path can be names no file.
          if (text.size() > platform::os::kMaxPathBytes) {
            std::fprintf(stderr,
                         "vyrel2: [%s] %s is longer than %zu bytes, the longest file name; it is not used\n",
                         row.section, row.key, platform::os::kMaxPathBytes);
          } else if (!text.empty() && text[0] != '*') {
            // Any other text leaves the member as it was. The "*" that applyDefault() passes for a
            // missing key relies on this.
            s.*member = std::string(text);
          }
        } else if constexpr (std::is_same_v<T, int64_t>) {
          const std::optional<float> seconds = parseSettingFloat(cut(text, kTextBuffer));
          // The file holds seconds and the member 100-nanosecond units: 1.5 becomes 15000000.
          double units = double(seconds ? *seconds : 0.0f) * 10000.0 * 1000.0;
          // A garbage time must not become an undefined conversion.
          if (!(units > -9.0e18 && units < 9.0e18)) units = 0;
          // The bound of 9.0e18 stays below the int64_t limit of about 9.22e18, and the negated
          // test also turns NaN into 0. The fraction of a unit is dropped.
          s.*member = int64_t(units);
        }
        // The lists are read by the reader, key by key.
      },
      row.member);
}

std::string formatSettingValue(const Settings& s, const SettingRow& row) {
  return std::visit(
      [&](auto member) -> std::string {
        using T = std::remove_cvref_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<T, int32_t>) {
          return std::to_string(s.*member);
        } else if constexpr (std::is_same_v<T, float>) {
          // Two decimals are all the file keeps: 0.256 is written as 0.26.
          return fixed(s.*member, 2);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return "\"" + s.*member + "\"";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          // The reverse of the reading conversion: 15000000 units are written as 1.500000.
          return fixed(double(s.*member) * 0.0001 * 0.001, 6);
        } else {
          // The lists have no single text; editsOf() writes them entry by entry.
          return {};
        }
      },
      row.member);
}

// Does not look at the row's printed flag, so choosing the rows is left to the caller.
std::string printSettingRow(const Settings& s, const SettingRow& row) {
  return std::visit(
      [&](auto member) -> std::string {
        using T = std::remove_cvref_t<decltype(s.*member)>;
        char buf[128];
        if constexpr (std::is_same_v<T, int32_t>) {
          return std::string(row.key) + "=" + std::to_string(s.*member) + "\n";
        } else if constexpr (std::is_same_v<T, float>) {
          // Up to six significant digits, so 0.256 shows as 0.256 where the file would get 0.26.
          std::snprintf(buf, sizeof buf, "%s=%g\n", row.key, double(s.*member));
          return buf;
        } else if constexpr (std::is_same_v<T, DisplayModeTable>) {
          std::string out;
          const DisplayModeTable& modes = s.*member;
          // last is an index and starts at -1, so a list that was never read prints nothing.
          for (int i = 0; i <= modes.last && i < DisplayModeTable::capacity; ++i) {
            const DisplayMode& m = modes.entries[i];
            char key[32];
            // The row's key is itself the format here and must hold exactly one integer
            // conversion: entry 3 prints as RES03.
            std::snprintf(key, sizeof key, row.key, i);
            std::snprintf(buf, sizeof buf, "%s=%dx%d,%dbit\n", key, m.width, m.height, m.bitsPerPixel);
            out += buf;
          }
          return out;
        } else {
          // File names and the movie time look as they do in the file, quotes included. The
          // recent-movie list would give its bare key pattern with nothing after the equals sign.
          return std::string(row.key) + "=" + formatSettingValue(s, row) + "\n";
        }
      },
      row.member);
}
