// The settings table as one table: every row is read, clamped, written, read back and printed
// the way its columns say.
#include "config/settings_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "config/print_settings.h"
#include "config/settings.h"
#include "temp_dir.h"

namespace {

// The variant holds a pointer to a Settings member, and its type sorts the rows. An int64_t member
// such as movieStartTime is not an int here, so the integer checks skip it.
bool isInt(const SettingRow& row) { return std::holds_alternative<int32_t Settings::*>(row.member); }
bool isFloat(const SettingRow& row) { return std::holds_alternative<float Settings::*>(row.member); }
// The caller checks isInt or isFloat first, because std::get throws when the row's member has
// another type.
int32_t& intOf(Settings& s, const SettingRow& row) { return s.*std::get<int32_t Settings::*>(row.member); }
float& floatOf(Settings& s, const SettingRow& row) { return s.*std::get<float Settings::*>(row.member); }

// The row of the main section with the same key. A row with inheritsMain takes its default from
// there and not from its own def.
const SettingRow& mainRowOf(const SettingRow& row) {
  const SettingRow* main = mainSetting(row.key);
  EXPECT_NE(main, nullptr) << row.key;
  return *main;
}

// The member's value as text, for comparing two records.
std::string memberText(const Settings& s, const SettingRow& row) {
  return std::visit(
      [&](auto member) -> std::string {
        using T = std::remove_cvref_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
          return std::to_string(s.*member);
        } else if constexpr (std::is_same_v<T, float>) {
          // std::to_string keeps six decimals, so two floats that differ by less than that can
          // compare equal. The 0.25 that setDistinct gives is exact.
          return std::to_string(double(s.*member));
        } else if constexpr (std::is_same_v<T, std::string>) {
          return s.*member;
        } else if constexpr (std::is_same_v<T, DisplayModeTable>) {
          // last is the index of the last entry and not a count. It is -1 for an empty list, which
          // gives "-1:" and no pass through the loop; the two modes of setDistinct give
          // "1:1024x768,32;800x600,16;".
          std::string out = std::to_string((s.*member).last) + ":";
          for (int i = 0; i <= (s.*member).last; ++i) {
            const DisplayMode& m = (s.*member).entries[i];
            out += std::to_string(m.width) + "x" + std::to_string(m.height) + "," +
                   std::to_string(m.bitsPerPixel) + ";";
          }
          return out;
        } else {
          std::string out;
          // Empty entries leave their semicolon, so the position in the list counts as well as the
          // text.
          for (const std::string& e : s.*member) out += e + ";";
          return out;
        }
      },
      row.member);
}

// A value for the row that differs from its default and lies in its range.
void setDistinct(Settings& s, const SettingRow& row) {
  std::visit(
      [&](auto member) {
        using T = std::remove_cvref_t<decltype(s.*member)>;
        if constexpr (std::is_same_v<T, int32_t>) {
          // With the key missing, an inheriting row ends up with the main row's default, so that
          // is the value to differ from.
          const int32_t def = row.inheritsMain ? mainRowOf(row).def : row.def;
          int64_t v = def + 2;
          // A row without a rule takes def + 2, so a default of 1 gives 3. A ranged row takes its
          // low end, or the next value when low is the default: low 0 with default 5 gives 0, low
          // 0 with default 0 gives 1.
          if (row.rule != SettingRule::None) v = def == row.low ? row.low + 1 : row.low;
          s.*member = int32_t(v);
        } else if constexpr (std::is_same_v<T, float>) {
          // 0.25 is exact in binary and survives being written with two decimals.
          s.*member = 0.25f;
        } else if constexpr (std::is_same_v<T, std::string>) {
          // The backslashes and the space must come through the quoted form in the file.
          s.*member = "C:\\movies\\snow fall.avi";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          s.*member = 125000000;  // 12.5 s
        } else if constexpr (std::is_same_v<T, DisplayModeTable>) {
          (s.*member).entries[0] = {1024, 768, 32};
          (s.*member).entries[1] = {800, 600, 16};
          (s.*member).last = 1;
        } else {
          (s.*member)[0] = "/home/u/a.mp4";
          (s.*member)[1] = "C:\\b.avi";
        }
      },
      row.member);
}

class SettingsTable : public ::testing::Test {
 protected:
  // The settings record and its directory are global, so each test starts from a reset record and
  // its own folder.
  void SetUp() override {
    resetSettings();
    setSettingsDirectory(dir.path());
  }
  void read(const std::string& text, int wallpaper) {
    resetSettings();
    // Set between the reset and the read, because the reader looks at the mode to decide whether
    // the wallpaper section counts.
    settings.wallpaperMode = wallpaper;
    dir.write("vyrel2.ini", text);
    readStartupSettings("vyrel2.ini");
  }
  TempDir dir;
};

TEST(SettingsTableShape, RowsAreConsistent) {
  std::map<std::string, int> mainOrders, wallpaperOrders;
  std::set<std::string> names;
  for (const SettingRow& row : settingRows()) {
    const std::string name = std::string(row.section) + "/" + row.key;
    // Keys are looked up without regard to case, so two rows that differ only in case would hide
    // one another.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_TRUE(names.insert(lower).second) << "twice: " << name;
    // Comparing addresses shows that the lookup lands on this very row and not on another with an
    // equal name.
    EXPECT_EQ(findSetting(row.section, row.key), &row) << name;
    // A negative order means that this writer leaves the row out.
    if (row.mainOrder >= 0) {
      EXPECT_TRUE(mainOrders.emplace(name, row.mainOrder).second);
    }
    if (row.wallpaperOrder >= 0) {
      EXPECT_TRUE(wallpaperOrders.emplace(name, row.wallpaperOrder).second);
    }
    if (row.rule != SettingRule::None) {
      EXPECT_LE(row.low, row.high) << name;
      // A default has to pass its own rule unchanged, or a missing key would give a different
      // value than the table states. An inheriting row's def is not used, so it is not checked.
      if (isInt(row) && !row.inheritsMain) {
        EXPECT_EQ(settingValueFor(row, row.def), row.def) << name;
      }
    }
    if (offersRange(row)) {
      // What the dialog offers is what the reader keeps.
      EXPECT_EQ(settingValueFor(row, row.offerLow), row.offerLow) << name;
      EXPECT_EQ(settingValueFor(row, row.offerHigh), row.offerHigh) << name;
    }
    if (row.inheritsMain) {
      EXPECT_EQ(row.pass, SettingPass::Wallpaper) << name;
    }
    // The forced value replaces what the main section gave, so it belongs on main rows only.
    if (row.wallpaperValue != kNoWallpaperValue) {
      EXPECT_EQ(row.pass, SettingPass::Main) << name;
    }
  }
  // Each writer's places run 0, 1, 2, ... without gaps.
  for (const auto* orders : {&mainOrders, &wallpaperOrders}) {
    // A place used twice collapses in the set: 0, 1, 1 leaves two places for three rows. A gap
    // shows in the largest place: 0, 1, 3 ends at 3 where 2 is expected. Together the two checks
    // leave only 0 to n - 1.
    std::set<int> places;
    for (const auto& [name, order] : *orders) places.insert(order);
    EXPECT_EQ(places.size(), orders->size());
    EXPECT_EQ(*places.rbegin(), int(places.size()) - 1);
  }
  EXPECT_EQ(mainOrders.size(), 38u);  // 37 keys and the mode list
  // The seventeen keys that WritersKeepTheirOrderAndFormats expects in the wallpaper section, and
  // the list of recent movies.
  EXPECT_EQ(wallpaperOrders.size(), 18u);
  // Keys found without regard to case, as the profile functions find them.
  EXPECT_EQ(mainSetting("snownum"), findSetting("vyrel2", "SNOWNUM"));
  EXPECT_EQ(mainSetting("CONFETTI")->pass, SettingPass::StartUp);
  EXPECT_EQ(mainSetting("NOSUCHKEY"), nullptr);
}

// A member has one initial value in a fresh Settings, so a main row and a wallpaper row on the
// same key cannot state different defaults. Inheriting rows are left out because they state none
// of their own.
TEST(SettingsTableShape, RowsSharingAMemberShareTheDefault) {
  for (const SettingRow& row : settingRows()) {
    if (!isInt(row) || row.inheritsMain || row.pass != SettingPass::Wallpaper) continue;
    if (const SettingRow* main = mainSetting(row.key)) {
      EXPECT_EQ(row.def, main->def) << row.key;
    }
  }
}

TEST_F(SettingsTable, MissingKeysGiveTheDefaults) {
  for (int wallpaper : {0, 1}) {
    read("", wallpaper);
    const Settings fresh;
    for (const SettingRow& row : settingRows()) {
      // Outside wallpaper mode the wallpaper section is not read, so its rows have nothing to
      // show.
      if (row.pass == SettingPass::Wallpaper && !wallpaper) continue;
      SCOPED_TRACE(std::string(row.section) + "/" + row.key + (wallpaper ? " (wallpaper)" : ""));
      if (isInt(row)) {
        int32_t expected = row.inheritsMain ? mainRowOf(row).def : row.def;
        const SettingRow& main = row.inheritsMain ? mainRowOf(row) : row;
        // The forced value wins over any default, also for a wallpaper row that inherits from the
        // forced main row. DESKTOPBRIGHTNESS, for one, goes from its default 5 to 10.
        if (wallpaper && main.wallpaperValue != kNoWallpaperValue) expected = main.wallpaperValue;
        EXPECT_EQ(intOf(settings, row), expected);
        // Forced values make the record differ from a fresh one, so integers are compared with it
        // only outside wallpaper mode.
        if (!wallpaper) {
          EXPECT_EQ(memberText(fresh, row), memberText(settings, row));
        }
      } else {
        EXPECT_EQ(memberText(fresh, row), memberText(settings, row));
      }
    }
  }
  // The derived values follow from the defaults: SNOWNUM 5 gives 5 * 5 * 5 = 125 flakes,
  // DRAWNUM_PER4 4 gives mask 0, and a brightness other than 0 turns the desktop capture on.
  read("", 0);
  EXPECT_EQ(settings.displayModes.last, -1);
  EXPECT_EQ(settings.drawMask, 0);
  EXPECT_EQ(settings.flakesPerObject, 125);
  EXPECT_EQ(settings.captureDesktop, 1);
}

// The value is 64 bits wide so that the text in the file can lie outside what the int32_t member
// holds.
struct Probe {
  int64_t value;
  int64_t expected;
};

// Each rule at and beyond both ends of its range, in 64 bits.
std::vector<Probe> probesFor(const SettingRow& row) {
  // Widened first, so that lo - 1 and hi + 1 cannot overflow when an end of the range is an end of
  // int32_t.
  const int64_t lo = row.low, hi = row.high;
  switch (row.rule) {
    case SettingRule::Replace:
      // Replace does not go to the nearer end: anything outside the range becomes the row's
      // replacement.
      return {{lo, lo},
              {hi, hi},
              {lo - 1, row.replacement},
              {hi + 1, row.replacement},
              {INT64_MIN, row.replacement},
              {INT64_MAX, row.replacement},
              {9999999999, row.replacement}};
    case SettingRule::Limit:
      // Limit goes to the nearer end. With high at 2147483647 the probe hi + 1 is 2147483648 and
      // must still read as 2147483647.
      return {{lo, lo},        {hi, hi},       {lo - 1, lo}, {hi + 1, std::min<int64_t>(hi, INT32_MAX)},
              {INT64_MIN, lo}, {INT64_MAX, hi}};
    case SettingRule::None:
      break;
  }
  // Without a rule the number is still held to 32 bits: 9999999999 must stop at INT32_MAX and not
  // wrap round.
  return {{-7, -7}, {2147483647, 2147483647}, {9999999999, INT32_MAX}, {-9999999999, INT32_MIN}};
}

TEST_F(SettingsTable, OutOfRangeValuesAreReplacedAsTheRowSays) {
  for (const SettingRow& row : settingRows()) {
    if (!isInt(row) && !isFloat(row)) continue;
    // Main rows are probed outside wallpaper mode, where no forced value can cover what was read.
    const int wallpaper = row.pass == SettingPass::Wallpaper;
    const std::string section = std::string("[") + row.section + "]\n";
    if (isFloat(row)) {
      // Floats run from 0 to 1 and anything else gives 0. The nan case matters because every
      // ordered comparison with it is false, so a test for "below 0 or above 1" would let it
      // through.
      const std::pair<const char*, float> cases[] = {{"0.5", 0.5f},  {"1", 1.0f},   {"1.5", 0.0f},
                                                     {"-0.1", 0.0f}, {"abc", 0.0f}, {"nan", 0.0f}};
      for (auto [text, expected] : cases) {
        read(section + row.key + "=" + text + "\n", wallpaper);
        EXPECT_FLOAT_EQ(floatOf(settings, row), expected) << row.key << "=" << text;
      }
      continue;
    }
    for (const Probe& p : probesFor(row)) {
      read(section + row.key + "=" + std::to_string(p.value) + "\n", wallpaper);
      EXPECT_EQ(intOf(settings, row), p.expected) << row.section << "/" << row.key << "=" << p.value;
    }
  }
}

TEST_F(SettingsTable, WriteThenReadGivesTheSameValues) {
  // Names the order column and the mode that belong to one writer, so that both go through the
  // same steps.
  struct Writer {
    int8_t SettingRow::*order;
    int wallpaper;
  };
  for (const Writer& w : {Writer{&SettingRow::mainOrder, 0}, Writer{&SettingRow::wallpaperOrder, 1}}) {
    Settings written;
    written.wallpaperMode = w.wallpaper;
    for (const SettingRow& row : settingRows())
      if (row.*w.order >= 0) setDistinct(written, row);
    settings = written;
    dir.write("vyrel2.ini", "; the user's own line\n");
    ASSERT_EQ(w.wallpaper ? (writeWallpaperSettings(), 1) : writeSettings("vyrel2.ini"), 1);
    const std::string text = dir.read("vyrel2.ini");
    // rfind with position 0 matches only at the start, so the user's line must still come first.
    EXPECT_EQ(text.rfind("; the user's own line\n", 0), 0u) << text;

    // Without the reset the values would still be in memory and the comparison would pass even if
    // nothing had been read.
    resetSettings();
    settings.wallpaperMode = w.wallpaper;
    readStartupSettings("vyrel2.ini");
    for (const SettingRow& row : settingRows()) {
      // DRAWNUM_PER4 goes into the main section too but is read from the wallpaper section only.
      if (row.*w.order < 0 || (row.pass == SettingPass::Wallpaper) != bool(w.wallpaper)) continue;
      EXPECT_EQ(memberText(settings, row), memberText(written, row)) << row.section << "/" << row.key;
      // Guards the check above: a value equal to the default would match even if it had never been
      // written.
      EXPECT_NE(memberText(settings, row), memberText(Settings{}, row))
          << "not a distinct value: " << row.key;
    }
  }
}

TEST_F(SettingsTable, WritersKeepTheirOrderAndFormats) {
  writeSettings("vyrel2.ini");
  std::string text = dir.read("vyrel2.ini");
  size_t last = 0;
  std::vector<const SettingRow*> rows;
  for (const SettingRow& row : settingRows())
    if (row.mainOrder >= 0 && isInt(row)) rows.push_back(&row);
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->mainOrder < b->mainOrder; });
  for (const SettingRow* row : rows) {
    // The newline and the equals sign tie the match to a whole key; a bare "COLORBIT=" would also
    // be found inside "FORCECOLORBIT=".
    const size_t at = text.find("\n" + std::string(row->key) + "=");
    ASSERT_NE(at, std::string::npos) << row->key;
    EXPECT_GT(at, last) << row->key << " out of order";
    last = at;
  }
  EXPECT_EQ(text.rfind("[Vyrel2]\nDESKTOPBRIGHTNESS=5\nWALLPAPERBLEND=0\nSHADE=1\nSNOWNUM=5\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("\nSHOWFPS_X=0.00\nSHOWFPS_Y=0.00\n"), std::string::npos);

  // Emptied because the writers keep what is already in the file, and the whole text is compared
  // below.
  dir.write("vyrel2.ini", "");
  settings.movieFile = "C:\\m.avi";
  settings.movieStartTime = 125000000;
  writeWallpaperSettings();
  // The file name is quoted and the time is in seconds: 125000000 / 10000000 = 12.500000. The
  // empty list of recent movies adds no lines.
  EXPECT_EQ(dir.read("vyrel2.ini"),
            "[vyrel2 WallPaperMode]\nSHOWFPS=0\nSHOWICON=1\nCPUUSE=10\nGPUUSE=10\nPRIORITYCLASS=0\nFRAME=1\n"
            "ANTIALIAS=0\nDRAWNUM_PER4=4\nSLOWMOTION=0\nWAITVB=0\nMovie_EDGE=0\nMovie_POSTERIZE=80\n"
            "Movie_SATURATION=100\nMovie_BRIGHTNESS=100\nMovie_SEPIA=0\nMovie_FileName=\"C:\\m.avi\"\n"
            "Movie_Time=12.500000\n");
}

TEST(SettingsTablePrint, EveryRowIsPrinted) {
  Settings s;
  // Rows that share a member overwrite each other here, so the checks below compare with what s
  // holds in the end.
  for (const SettingRow& row : settingRows()) setDistinct(s, row);
  const std::string out = formatSettings(s, "saver");
  // Rows shown among the derived values, by their member's name.
  const std::map<std::string, std::string> derived = {
      {"Movie_FileName", "movieFile=C:\\movies\\snow fall.avi\n"},
      {"Movie_Time", "movieStartTime=125000000\n"},
      {"Movie_RecentFileName %02d", "recentMovies[0]=/home/u/a.mp4\nrecentMovies[1]=C:\\b.avi\n"},
  };
  for (const SettingRow& row : settingRows()) {
    SCOPED_TRACE(std::string(row.section) + "/" + row.key);
    if (row.printed) {
      // The row printed alone must appear unchanged in the full output.
      const std::string lines = printSettingRow(s, row);
      EXPECT_NE(out.find(lines), std::string::npos) << lines;
      if (isInt(row)) {
        EXPECT_EQ(lines, std::string(row.key) + "=" + std::to_string(intOf(s, row)) + "\n");
      }
    } else if (derived.count(row.key)) {
      EXPECT_NE(out.find(derived.at(row.key)), std::string::npos);
    } else {
      // A wallpaper row on the member of a main row, which prints it.
      ASSERT_NE(mainSetting(row.key), nullptr);
      EXPECT_TRUE(mainSetting(row.key)->printed);
      EXPECT_EQ(row.member, mainSetting(row.key)->member);
    }
  }
  EXPECT_NE(out.find("SHOWFPS_X=0.25\n"), std::string::npos);
  // The modes are printed with an upper-case RES, while writeSettings uses lower case. The run
  // mode is the text passed to formatSettings.
  EXPECT_NE(out.find("RES00=1024x768,32bit\nRES01=800x600,16bit\nrunMode=saver\n"), std::string::npos) << out;
}

}  // namespace
