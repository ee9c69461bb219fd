// The settings table: one row per INI key, in the manner of xscreensaver's option tables.
//
// A row names the key's section, the Settings member it fills, its default, the range a read
// value must lie in and what becomes of one outside it, its place in each of the two writers,
// the value the wallpaper mode puts in its place, whether --print-settings shows it, and the
// range the settings dialog offers. readSettings, writeSettings, writeWallpaperSettings,
// --print-settings, --set and the dialog's sliders all work from these rows; nothing else
// spells a key.
//
// Rows are in reading order within each reading pass (the main section, then, in wallpaper mode
// only, the wallpaper section; CONFETTI is read by start-up after both). A key that both
// sections hold has a row in each, on the same member.
//
// How a row's text is read, written and printed follows from its member's type:
//   int32_t      read as the profile functions read integers, the range checked in 64 bits
//                before anything else, then stored; written and printed with "%d";
//   float        read as text (255 characters) and parsed with "%f"; text that does not parse
//                counts as outside the range; written "%1.2f", printed "%g";
//   std::string  a path: read as text (2047 characters), default "*"; a text that is empty or
//                begins with '*' leaves the member empty (none); written in double quotes;
//   int64_t      seconds read with "%f" into 100-nanosecond units; written as "%f" seconds;
//   the recent-movie list and the display-mode list: numbered keys, the key being the pattern.
// Values are parsed and formatted independently of the process locale.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "config/settings.h"

using SettingMember =
    std::variant<int32_t Settings::*, float Settings::*, std::string Settings::*, int64_t Settings::*,
                 std::array<std::string, 8> Settings::*, DisplayModeTable Settings::*>;

enum class SettingRule : uint8_t {
  None,     // used as read (a value beyond 32 bits is cut to the nearest 32-bit one)
  Limit,    // a value outside low..high becomes the nearer end
  Replace,  // a value outside low..high becomes `replacement`
};

enum class SettingPass : uint8_t {
  Main,       // readSettings, every run mode
  Wallpaper,  // readSettings, wallpaper mode only, after the overrides
  StartUp,    // start-up, straight from the file after the reader
};

inline constexpr int32_t kNoWallpaperValue = INT32_MIN;

struct SettingRow {
  const char* section;
  const char* key;  // the lists: the printf pattern of their numbered keys
  SettingMember member;
  SettingPass pass = SettingPass::Main;
  int32_t def = 0;            // int rows: the value of a missing key
  bool inheritsMain = false;  // a missing key keeps the main section's value
  SettingRule rule = SettingRule::None;
  int64_t low = 0, high = 0, replacement = 0;
  int8_t mainOrder = -1;                       // place in writeSettings; -1: not written by it
  int8_t wallpaperOrder = -1;                  // place in writeWallpaperSettings
  int32_t wallpaperValue = kNoWallpaperValue;  // set in place of the read value in wallpaper mode
  bool printed = true;  // false: shown by another row of the same member, or among the derived values
  int32_t offerLow = 0, offerHigh = -1;  // the dialog's slider range; none when offerHigh < offerLow
  const char* writtenKey = nullptr;      // the key pattern the writer uses when it differs
};

// Every row, in table order.
std::span<const SettingRow> settingRows();

// The row of key in section (names compare without regard to ASCII case, as the profile
// functions do); nullptr when there is none.
const SettingRow* findSetting(std::string_view section, std::string_view key);
// The row of a main-section key ("Vyrel2", including CONFETTI of "vyrel2").
const SettingRow* mainSetting(std::string_view key);

bool offersRange(const SettingRow& row);

// The value `text` gives the row's member, with the row's range applied, as the reader stores it.
// Int rows take the profile functions' integer reading of the text ("7x" is 7, "x" is 0).
void applySettingText(Settings& s, const SettingRow& row, std::string_view text);

// The row's range applied to a 64-bit integer: what a 32-bit int row stores for it.
int32_t settingValueFor(const SettingRow& row, int64_t value);

// The row's member as its writer writes it ("%d", "%1.2f", "\"path\"", "%f" seconds); not for
// the lists.
std::string formatSettingValue(const Settings& s, const SettingRow& row);

// The row as --print-settings shows it: "KEY=value\n" lines (the mode list one per entry).
std::string printSettingRow(const Settings& s, const SettingRow& row);

// "%f" of the C library, without its dependence on the process locale. Nothing when the text
// does not begin with a number.
std::optional<float> parseSettingFloat(std::string_view text);
