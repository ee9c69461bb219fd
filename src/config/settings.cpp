#include "config/settings.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "config/settings_table.h"
#include "platform/os/os.h"
#include "platform/profile/profile.h"

Settings settings;

namespace {

constexpr char kMainSection[] = "Vyrel2";
constexpr char kWallpaperSection[] = "vyrel2 WallPaperMode";
constexpr size_t kTextBuffer = 2048;
constexpr int kRecentMovies = 8;

// Unset until setSettingsDirectory is called; from then on it wins over the decided directory.
std::optional<std::string> overrideDirectory;

// One (section, key, value) a writer puts into the file.
struct Edit {
  std::string section, key, value;
};

// Reads the numbered keys of a list row into its member.
void readList(Settings& s, const SettingRow& row, const platform::profile::ProfileText& file) {
  if (auto* modes = std::get_if<DisplayModeTable Settings::*>(&row.member)) {
    DisplayModeTable& table = s.**modes;
    // Emptied first, so modes from an earlier read do not linger.
    table = DisplayModeTable{};
    for (int i = 0; i < DisplayModeTable::capacity; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, row.key, i);
      const auto value = file.document.value(row.section, key);
      // A missing key reads as "0,0,0": the scan takes width 0 and stops at the comma, leaving the
      // other two members at their initial values. An all-zero mode ends the list, so a gap in the
      // numbering hides the later modes.
      std::string text(value ? value->substr(0, kTextBuffer - 1) : std::string_view("0,0,0"));
      DisplayMode m;
      std::sscanf(text.c_str(), "%dx%d,%dbit", &m.width, &m.height, &m.bitsPerPixel);
      if (m.width == 0 && m.height == 0 && m.bitsPerPixel == 0) break;
      table.entries[++table.last] = m;
    }
  } else if (auto* recent = std::get_if<std::array<std::string, 8> Settings::*>(&row.member)) {
    // Parsed from the raw bytes of the file, not looked up in the document as the other rows are.
    s.** recent = parseRecentMovies(file.bytes);
  }
}

bool isList(const SettingRow& row) {
  return std::holds_alternative<DisplayModeTable Settings::*>(row.member) ||
         std::holds_alternative<std::array<std::string, 8> Settings::*>(row.member);
}

// A missing key: the row's default.
void applyDefault(Settings& s, const SettingRow& row) {
  // The member keeps what it already holds, so a key absent from a later pass leaves the main
  // pass's value standing.
  if (row.inheritsMain) return;
  if (auto* member = std::get_if<int32_t Settings::*>(&row.member)) {
    s.** member = row.def;
    return;
  }
  // These defaults go in as text, through the same conversion as a value from the file. List rows
  // match no branch and stay as they are.
  if (std::holds_alternative<float Settings::*>(row.member)) return applySettingText(s, row, "0.0");
  if (std::holds_alternative<std::string Settings::*>(row.member)) return applySettingText(s, row, "*");
  if (std::holds_alternative<int64_t Settings::*>(row.member)) return applySettingText(s, row, "0");
}

void readRow(Settings& s, const SettingRow& row, const platform::profile::ProfileText& file) {
  if (isList(row)) return readList(s, row, file);
  const std::optional<std::string_view> value = file.document.value(row.section, row.key);
  if (value)
    applySettingText(s, row, *value);
  else
    applyDefault(s, row);
}

void readPass(Settings& s, SettingPass pass, const platform::profile::ProfileText& file) {
  for (const SettingRow& row : settingRows())
    if (row.pass == pass) readRow(s, row, file);
}

void readAll(Settings& s, const platform::profile::ProfileText& file) {
  readPass(s, SettingPass::Main, file);
  // Derived from DESKTOPBRIGHTNESS, so it has to follow the main pass.
  s.captureDesktop = s.DESKTOPBRIGHTNESS == 0 ? 0 : 1;
  if (!s.wallpaperMode) return;
  for (const SettingRow& row : settingRows()) {
    // These values replace what the main pass read and come before the wallpaper pass, whose keys
    // can still change them. std::get throws on another member type, so only an int32_t row may
    // carry a wallpaperValue.
    if (row.wallpaperValue != kNoWallpaperValue)
      s.*std::get<int32_t Settings::*>(row.member) = row.wallpaperValue;
  }
  s.captureDesktop = 1;
  readPass(s, SettingPass::Wallpaper, file);
  // Comes after the wallpaper pass, which may have changed DRAWNUM_PER4.
  s.drawMask = drawMaskFor(s.DRAWNUM_PER4);
}

// The keys one writer puts out, in its order, into its own section (the mode list keeps its own);
// keys given on the command line stay as the file has them.
std::vector<Edit> editsOf(const Settings& s, int8_t SettingRow::*order, const char* section) {
  // A row is left out when its order number is negative, meaning this writer does not handle it,
  // or when its key came from the command line; a value given for one run thus never reaches the
  // file.
  const auto fromCommandLine = [&](const SettingRow& row) {
    return std::any_of(s.keysFromCommandLine.begin(), s.keysFromCommandLine.end(),
                       [&](const std::string& key) { return platform::profile::equalsNoCase(key, row.key); });
  };
  std::vector<const SettingRow*> rows;
  for (const SettingRow& row : settingRows())
    if (row.*order >= 0 && !fromCommandLine(row)) rows.push_back(&row);
  // std::sort is not stable, so rows sharing an order number would come out in no fixed order.
  std::sort(rows.begin(), rows.end(), [&](auto* a, auto* b) { return a->*order < b->*order; });

  std::vector<Edit> edits;
  for (const SettingRow* row : rows) {
    // A row may be written under another key than the one it is read from.
    const char* key = row->writtenKey ? row->writtenKey : row->key;
    if (auto* modes = std::get_if<DisplayModeTable Settings::*>(&row->member)) {
      const DisplayModeTable& table = s.**modes;
      for (int i = 0; i <= table.last && i < DisplayModeTable::capacity; ++i) {
        char name[32], value[64];
        const DisplayMode& m = table.entries[i];
        std::snprintf(name, sizeof name, key, i);
        std::snprintf(value, sizeof value, "%dx%d,%dbit", m.width, m.height, m.bitsPerPixel);
        edits.push_back({row->section, name, value});
      }
    } else if (auto* recent = std::get_if<std::array<std::string, 8> Settings::*>(&row->member)) {
      const auto& list = s.**recent;
      for (int i = 0; i < kRecentMovies; ++i) {
        if (list[i].empty() || list[i][0] == '*') break;
        char name[40];
        std::snprintf(name, sizeof name, key, i);
        // The quotes belong to the format: parseRecentMovies counts on the opening one when it
        // skips to the path, and strips the closing one.
        edits.push_back({section, name, "\"" + list[i] + "\""});
      }
    } else {
      edits.push_back({section, key, formatSettingValue(s, *row)});
    }
  }
  return edits;
}

// The writer's keys as one transaction: read once, changed in memory, one atomic replace.
int writeEdits(const std::vector<Edit>& edits, const std::string& path, std::string* error) {
  std::string why;
  std::error_code ec;
  std::filesystem::create_directories(settingsDirectory(), ec);
  if (ec) {
    why = "cannot create the directory " + settingsDirectory() + ": " + ec.message();
  } else {
    platform::profile::ProfileTransaction t(path);
    for (const Edit& e : edits) {
      // A value the file cannot hold (a line break in a hand-edited movie name) keeps the
      // file's old value; every other key is still written.
      if (!platform::profile::IniDocument::validValue(e.value)) {
        std::fprintf(stderr, "vyrel2: [%s] %s is left as it was: its value holds a line break\n",
                     e.section.c_str(), e.key.c_str());
        continue;
      }
      t.set(e.section, e.key, e.value);
    }
    t.commit(&why);
  }
  platform::profile::flush();
  platform::os::sleepMs(1);
  if (why.empty()) return 1;
  if (error)
    *error = why;
  else
    std::fprintf(stderr, "vyrel2: the settings were not saved: %s\n", why.c_str());
  return 0;
}

// A file that is there but cannot be taken as settings is said once; the defaults stand.
void reportUnread(const platform::profile::ProfileText& file) {
  if (!file.reason.empty())
    std::fprintf(stderr, "vyrel2: %s; the default settings are used\n", file.reason.c_str());
}

}  // namespace

// Also runs for the global settings object before main, so settingRows has to be usable during
// static initialization.
Settings::Settings() {
  for (const SettingRow& row : settingRows()) applyDefault(*this, row);
}

void resetSettings() { settings = Settings{}; }

const std::string& settingsDirectory() {
  static std::string decided;
  if (overrideDirectory) return *overrideDirectory;
  // Decided once and then kept, so the directory does not move if permissions change during the
  // run. The override is tested first on each call and works even after a decision was made.
  if (decided.empty())
    decided = decideSettingsDirectory(platform::os::programDirectory(), platform::os::configHome());
  return decided;
}

std::string decideSettingsDirectory(const std::string& programDir, const std::string& configHome) {
  // programDir is returned as it is and settingsPath adds no separator, so it has to end in a
  // slash already.
  if (!programDir.empty() && !platform::os::isSharedProgramDirectory(programDir) &&
      platform::os::isDirectoryWritable(programDir))
    return programDir;
  return configHome + "/vyrel2/";
}

void setSettingsDirectory(const std::string& dir) {
  std::string d = dir;
  // The empty test has to come first, since back() on an empty string is undefined. "/tmp/x"
  // becomes "/tmp/x/".
  if (d.empty() || d.back() != '/') d += '/';
  overrideDirectory = d;
}

std::string settingsPath(const std::string& fileName) { return settingsDirectory() + nativePath(fileName); }

std::string nativePath(const std::string& text) {
  std::string s = text;
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

int32_t drawMaskFor(int32_t drawNumPer4) {
  switch (drawNumPer4) {
    case 0:
      return 128;
    case 1:
      return 3;
    case 2:
      return 1;
    // Covers negative values as well as those above 2.
    default:
      return 0;
  }
}

int32_t flakesPerObjectFor(int32_t snowNum) {
  if (snowNum < 0) return 0;
  // From 14 on the cube no longer fits 16-bit indices; past 1290 it would not even fit 64 bits.
  if (snowNum > 1290) return kMaxFlakesPerObject;
  // Widened before multiplying: at 1290 the cube still fits 32 bits, but n * 24 is about 51.5
  // billion. A value of 13 gives 2197, and 2197 * 24 = 52728 passes; 14 gives 2744, and 65856 is
  // over the limit.
  const int64_t n = int64_t(snowNum) * snowNum * snowNum;
  if (n * 24 > 65535) return kMaxFlakesPerObject;
  return int32_t(n);
}

std::array<std::string, 8> parseRecentMovies(std::string_view text) {
  std::array<std::string, 8> list;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.compare(0, 20, "Movie_RecentFileName") != 0) continue;
    int n = -1;
    // The key's word is at most the line; its index follows a blank.
    std::vector<char> word(line.size() + 1);
    if (std::sscanf(line.c_str(), "%s %d=", word.data(), &n) != 2) continue;
    if (n < 0 || n >= kRecentMovies) continue;
    if (line.size() < 25) continue;
    std::string value = line.substr(25);
    // The value ends with its closing quote and the line end; a CRLF file or a last
    // line without its newline must not lose a character of the path.
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    if (!value.empty() && value.back() == '"') value.pop_back();
    // Names are kept whole; one longer than any path can be names no file.
    if (value.size() > platform::os::kMaxPathBytes) {
      std::fprintf(stderr,
                   "vyrel2: Movie_RecentFileName %02d is longer than %zu bytes, the longest file name; it is "
                   "not used\n",
                   n, platform::os::kMaxPathBytes);
      continue;
    }
    list[n] = value;
  }
  return list;
}

// Reads the file alone: no command-line values, no start-up pass, and flakesPerObject stays as it
// was.
int readSettings(const std::string& fileName) {
  const platform::profile::ProfileText file = platform::profile::readProfile(settingsPath(fileName));
  reportUnread(file);
  readAll(settings, file);
  return 1;
}

void readStartupSettings(const std::string& fileName, const std::vector<SettingOverride>& overrides) {
  platform::profile::ProfileText file = platform::profile::readProfile(settingsPath(fileName));
  reportUnread(file);
  for (const SettingOverride& o : overrides) {
    // Checked by the command line already; an unknown key or a line break changes nothing.
    const SettingRow* row = mainSetting(o.key);
    // Changes the document in memory only, so the values go through the same conversion as the
    // file's own and nothing is written to disk.
    if (!row || !file.document.set(row->section, row->key, o.value)) continue;
    // Remembered so that editsOf can leave the key out of later saves.
    settings.keysFromCommandLine.push_back(row->key);
  }
  readAll(settings, file);
  readPass(settings, SettingPass::StartUp, file);
  // Waits until the passes are done, because it needs the final SNOWNUM.
  settings.flakesPerObject = flakesPerObjectFor(settings.SNOWNUM);
}

int writeSettings(const std::string& fileName, std::string* error) {
  return writeEdits(editsOf(settings, &SettingRow::mainOrder, kMainSection), settingsPath(fileName), error);
}

int writeWallpaperSettings(std::string* error) {
  return writeEdits(editsOf(settings, &SettingRow::wallpaperOrder, kWallpaperSection),
                    settingsPath("vyrel2.ini"), error);
}
