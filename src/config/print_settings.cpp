/*
 * Turns the settings into text without changing them. Rows of the settings table print themselves
 * in table order when flagged for it, while values without such a row are added by hand after
 * them.
 */
#include "config/print_settings.h"

#include <cstdio>

#include "config/settings.h"
#include "config/settings_table.h"

namespace {

void lineInt(std::string& out, const char* key, long long v) {
  out += key;
  out += '=';
  out += std::to_string(v);
  out += '\n';
}

void lineText(std::string& out, const std::string& key, const std::string& v) { out += key + "=" + v + "\n"; }

}  // namespace

std::string formatSettings(const Settings& s, const std::string& runMode) {
  std::string out;
  for (const SettingRow& row : settingRows())
    if (row.printed) out += printSettingRow(s, row);
  lineText(out, "runMode", runMode);
  lineInt(out, "captureDesktop", s.captureDesktop);
  lineInt(out, "drawMask", s.drawMask);
  lineInt(out, "flakesPerObject", s.flakesPerObject);
  lineText(out, "movieFile", s.movieFile);
  lineInt(out, "movieStartTime", static_cast<long long>(s.movieStartTime));
  lineInt(out, "wallpaperMode", s.wallpaperMode);
  for (int i = 0; i < 8; ++i) {
    // The list ends at its first empty or '*' entry, so a gap hides what follows: with only
    // entries 0 and 2 filled, just recentMovies[0] is printed.
    if (s.recentMovies[i].empty() || s.recentMovies[i][0] == '*') break;
    lineText(out, "recentMovies[" + std::to_string(i) + "]", s.recentMovies[i]);
  }
  return out;
}
