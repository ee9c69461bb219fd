/*
 * Turns the program's arguments into a LaunchOptions. parseLaunchOptions walks them once: run
 * options go straight into fields, while --set and xscreensaver's hack options become
 * SettingOverride entries for this run. What is left is joined into one command line of the screen
 * saver kind (/s, /c, /p ID), which isConfigCommand, isPreviewCommand and previewHandleFrom take
 * apart again by character position. The first argument it refuses ends the parse with no options
 * and a message in `error`. The usage text draws its key list from the same settings table that
 * --set is checked against.
 */
#include "app/command_line.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <variant>

#include "config/settings_table.h"

namespace {

// The whole text has to be one decimal number within lo..hi, both ends included. from_chars takes
// neither leading blanks nor a '+', and the test on r.ptr refuses trailing characters, so "12x"
// fails. On failure `out` keeps its old value.
bool parseInt64(const std::string& text, int64_t lo, int64_t hi, int64_t& out) {
  if (text.empty()) return false;
  int64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// "1920x1080" splits at index 4 into 1920 and 1080. A second x, as in "1x2x3", leaves "2x3" for
// the height, which parseInt64 refuses. w and h are set together, once both sides have passed.
bool parseSize(const std::string& text, int& w, int& h) {
  auto x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  int64_t a = 0, b = 0;
  if (!parseInt64(text.substr(0, x), 1, 16384, a) || !parseInt64(text.substr(x + 1), 1, 16384, b))
    return false;
  w = int(a);
  h = int(b);
  return true;
}

// "KEY=VALUE" of --set, checked against the settings table.
bool parseSettingOverride(const std::string& text, SettingOverride& out, std::string& error) {
  const size_t eq = text.find('=');
  // An '=' at index 0 would mean an empty key, so it gets the same message as a missing one. The
  // first '=' splits: "FRAME=1=2" has the value "1=2", which fails the number test below.
  if (eq == std::string::npos || eq == 0) {
    error = "--set wants KEY=VALUE, not '" + text + "'";
    return false;
  }
  // `out` is filled before the key and value are checked, so a caller must drop it when the result
  // is false.
  out.key = text.substr(0, eq);
  out.value = text.substr(eq + 1);
  const SettingRow* row = mainSetting(out.key);
  if (!row) {
    error = "--set: unknown setting " + out.key + " (not a key of the INI file's [Vyrel2] section)";
    return false;
  }
  const std::string& v = out.value;
  // Stays false for a setting that is neither an integer nor a float, so such a key is refused
  // here even though the table knows it.
  bool number = false;
  if (std::holds_alternative<int32_t Settings::*>(row->member)) {
    // Sign and digits only; the size is the reader's business (it checks the range in 64 bits).
    const size_t digits = (!v.empty() && (v[0] == '+' || v[0] == '-')) ? 1 : 0;
    // At least one digit must follow the sign: "+5" passes, while "-" and an empty value fail.
    number = v.size() > digits && v.find_first_not_of("0123456789", digits) == std::string::npos;
  } else if (std::holds_alternative<float Settings::*>(row->member)) {
    // from_chars does not accept a leading '+', so it is stepped over to let "+1.5" through as the
    // integer settings let "+5" through.
    const char* p = v.data() + (!v.empty() && v[0] == '+' ? 1 : 0);
    double d = 0;
    // The fixed format reads no exponent: in "1e5" it stops at the 'e', short of the end, and the
    // value is refused. It does read "inf" and "nan", which is why isfinite is asked as well.
    const auto r = std::from_chars(p, v.data() + v.size(), d, std::chars_format::fixed);
    number = r.ec == std::errc() && r.ptr == v.data() + v.size() && std::isfinite(d);
  }
  if (!number) {
    error = "--set: bad value for " + out.key + ": '" + v + "'";
    return false;
  }
  return true;
}

// xscreensaver's manner: one option per widget of the hack's settings page (data/vyrel2.xml),
// so that its settings app can read each widget's value back from the command line. Each stands
// for INI keys of the main section for this run, as --set would give them.
struct HackOption {
  std::string_view name;       // after its dash (one or two)
  std::string_view numberKey;  // "-name N" gives this key N
  std::string_view fixed;      // "KEY=VALUE ..." the option gives besides (or alone)
};

// An entry with an empty numberKey is a plain switch; one with a numberKey needs a value. Names
// are compared whole, so "frame" here does not catch --frames or --frame-ms.
constexpr HackOption kHackOptions[] = {
    {"count", "SNOWNUM", ""},
    {"size", "SNOWSIZE", ""},
    {"wind", "MOVESPEED", ""},
    {"speed", "FALLSPEED", ""},
    {"brightness", "DESKTOPBRIGHTNESS", ""},
    {"fps-limit", "FPSLIMITFRAME", "FPSLIMITER=1"},
    {"mono", "", "BLACKANDWHITE=1"},
    {"color", "", "BLACKANDWHITE=0"},
    {"snow", "", "SAKURA=0 CONFETTI=0"},
    {"petals", "", "SAKURA=1 CONFETTI=0"},
    {"confetti", "", "SAKURA=0 CONFETTI=1"},
    {"frame", "", "FRAME=1"},
    {"no-frame", "", "FRAME=0"},
};

// Strips one or two dashes, so -count and --count find the same entry. An argument without a dash,
// such as /s, gives null. The pointer is into the constant table and stays good for the life of
// the process.
const HackOption* findHackOption(const std::string& arg) {
  std::string_view a = arg;
  if (a.rfind("--", 0) == 0)
    a.remove_prefix(2);
  else if (a.rfind('-', 0) == 0)
    a.remove_prefix(1);
  else
    return nullptr;
  for (const HackOption& h : kHackOptions)
    if (h.name == a) return &h;
  return nullptr;
}

// The option's settings, appended to `out`; false (with `error`) when its number is not one.
bool hackOptionSettings(const HackOption& h, const std::string& option, const std::string& number,
                        std::vector<SettingOverride>& out, std::string& error) {
  std::string_view fixed = h.fixed;
  // Takes one pair per turn: "SAKURA=1 CONFETTI=0" gives SAKURA=1 up to the blank at 8, then
  // CONFETTI=0, where no blank is found and the loop ends. These pairs skip the table check the
  // number gets, so their keys must be spelled right in kHackOptions, with single blanks between
  // them.
  while (!fixed.empty()) {
    const size_t blank = fixed.find(' ');
    const std::string_view one = fixed.substr(0, blank);
    const size_t eq = one.find('=');
    out.push_back({std::string(one.substr(0, eq)), std::string(one.substr(eq + 1))});
    fixed = blank == std::string_view::npos ? std::string_view() : fixed.substr(blank + 1);
  }
  if (h.numberKey.empty()) return true;
  SettingOverride o;
  // The number takes the same path as --set, but the message is replaced so that it names the
  // option the user typed and not the INI key behind it. The fixed pairs are already in `out` by
  // then; the caller gives up the whole parse on false.
  if (!parseSettingOverride(std::string(h.numberKey) + "=" + number, o, error)) {
    error = "bad value for " + option + ": '" + number + "'";
    return false;
  }
  out.push_back(std::move(o));
  return true;
}

}  // namespace

// Accepts decimal or 0x hex, to the last character; a sign, an overflow or trailing text gives
// nothing. Zero is refused too, being X's None and no window. "0x3a00007" gives 60817415.
std::optional<uint64_t> parseWindowId(const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  int base = 10;
  // A bare "0x" is too short for the prefix and is read as decimal, where the number stops at the
  // 'x' and the text is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    p += 2;
    base = 16;
  }
  if (p == end) return std::nullopt;
  uint64_t v = 0;
  auto r = std::from_chars(p, end, v, base);
  if (r.ec != std::errc() || r.ptr != end || v == 0) return std::nullopt;
  return v;
}

std::optional<LaunchOptions> parseLaunchOptions(const std::vector<std::string>& args,
                                                const std::string& xscreensaverWindow, std::string& error) {
  LaunchOptions o;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string inlineValue;
    bool hasInline = false;
    // Only two-dash options may carry their value after '='. The first '=' splits, so
    // --set=FRAME=1 leaves "FRAME=1" as the value of --set.
    if (a.rfind("--", 0) == 0) {
      auto eq = a.find('=');
      if (eq != std::string::npos) {
        inlineValue = a.substr(eq + 1);
        a = a.substr(0, eq);
        hasInline = true;
      }
    }
    auto value = [&](std::string& out) -> bool {
      if (hasInline) {
        out = inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      // Moves the loop's own index on, so the value is not looked at again as an option. The next
      // argument is taken whatever it begins with, which lets -wind -5 pass a negative number.
      out = args[++i];
      return true;
    };
    auto preview = [&](uint64_t id) {  // "/p ID", once for the same window
      // The ID is written in decimal whatever form it came in, so 0x3a00007 and 60817415 count as
      // the same window.
      const std::string handle = std::to_string(id);
      for (size_t k = 0; k + 1 < rest.size(); ++k)
        if (rest[k] == "/p" && rest[k + 1] == handle) return;
      rest.push_back("/p");
      rest.push_back(handle);
    };
    auto bad = [&](const std::string& v) {
      error = "bad value for " + a + ": '" + v + "'";
      return std::nullopt;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--print-settings") {
      o.printSettings = true;
    } else if (a == "--wallpaper") {
      o.wallpaper = true;
    } else if (a == "--stop") {
      o.stop = true;
    } else if (a == "--backend") {
      if (!value(v)) return std::nullopt;
      if (v != "x11" && v != "wayland") return bad(v);
      o.backend = v;
    } else if (a == "--offscreen") {
      if (!value(v)) return std::nullopt;
      if (!parseSize(v, o.offscreenWidth, o.offscreenHeight)) return bad(v);
      o.offscreen = true;
    } else if (a == "--frames") {
      if (!value(v)) return std::nullopt;
      if (!parseInt64(v, 1, INT64_MAX, o.frames)) return bad(v);
    } else if (a == "--frame-ms") {
      int64_t ms = 0;
      if (!value(v)) return std::nullopt;
      if (!parseInt64(v, 0, 60000, ms)) return bad(v);
      o.frameMs = uint32_t(ms);
    } else if (a == "--out") {
      if (!value(v)) return std::nullopt;
      if (v.empty()) return bad(v);
      o.outDir = v;
    } else if (a == "--record") {
      if (!value(v)) return std::nullopt;
      if (v.empty()) return bad(v);
      o.recordFile = v;
    } else if (a == "--desktop") {
      if (!value(v)) return std::nullopt;
      if (v.empty()) return bad(v);
      o.desktopImage = v;
    } else if (a == "--seed") {
      int64_t seed = 0;
      if (!value(v)) return std::nullopt;
      if (!parseInt64(v, 0, UINT32_MAX, seed)) return bad(v);
      o.seed = uint32_t(seed);
    } else if (a == "--window-id" || a == "-window-id") {
      if (!value(v)) return std::nullopt;
      // The match below compares with an optional: when the environment's window is empty or
      // malformed it holds nothing, equals no ID, and o.xscreensaverWindow is left alone.
      auto id = parseWindowId(v);
      if (!id) return bad(v);
      // xscreensaver's settings app runs its preview with both -root and -window-id of the
      // window it names in the environment.
      if (*id == parseWindowId(xscreensaverWindow)) o.xscreensaverWindow = *id;
      o.xscreensaverHack = true;
      preview(*id);
    } else if (a == "-root" || a == "--root") {
      // xscreensaver hands its window over in the environment; without one we run full screen.
      auto id = parseWindowId(xscreensaverWindow);
      if (id) {
        preview(*id);
        o.xscreensaverWindow = *id;
        o.xscreensaverHack = true;
      } else {
        rest.push_back("/s");
      }
    } else if (a == "--set") {
      if (!value(v)) return std::nullopt;
      SettingOverride o1;
      if (!parseSettingOverride(v, o1, error)) return std::nullopt;
      o.settingOverrides.push_back(std::move(o1));
    } else if (const HackOption* h = findHackOption(a)) {
      // A switch such as --mono has no use for a value, so --mono=1 is an error, while --count=5
      // and -count 5 both work.
      if (h->numberKey.empty() && hasInline) {
        error = "option " + a + " takes no value";
        return std::nullopt;
      }
      if (!h->numberKey.empty() && !value(v)) return std::nullopt;
      if (!hackOptionSettings(*h, a, v, o.settingOverrides, error)) return std::nullopt;
    } else if (a == "-window" || a == "--window") {
      o.window = true;
    } else if (a == "-fps" || a == "--fps") {
      o.showFps = true;
    } else if (a == "-no-fps" || a == "--no-fps") {
      o.showFps = false;
    } else if (a == "-install" || a == "--install" || a == "-noinstall" || a == "--noinstall") {
      // Colormap choices of xscreensaver's hacks: nothing to choose here.
    } else if (a == "-visual" || a == "--visual" || a == "-delay" || a == "--delay") {
      // The value must still be consumed: left in place, the "default" of "-visual default" would
      // end up in the command line.
      if (!value(v)) return std::nullopt;  // the visual is the window's own; frames are paced here
    } else if (a.rfind("--", 0) == 0) {
      // Only two dashes make an unknown option an error; with a single dash, as in "-c", it goes
      // on to the command line below.
      error = "unknown option " + a;
      return std::nullopt;
    } else {
      rest.push_back(args[i]);
    }
  }
  // "-window" alone runs the saver (in its window), not the settings dialog.
  if (o.window && rest.empty()) rest.push_back("/s");
  // The blanks matter: previewHandleFrom expects the ID from index 3, as in "/p 60817415". With
  // nothing in `rest` the command line stays empty, which isConfigCommand takes as a call for the
  // dialog.
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i) o.commandLine += ' ';
    o.commandLine += rest[i];
  }
  return o;
}

std::string usageText(const std::string& programName, const std::string& settingsFile) {
  std::string text = "usage: " + programName +
                     " [/s | /c[:nnn] | /p ID | -root | -window | -window-id ID] [options]\n"
                     "  /s                 run the screen saver full screen\n"
                     "  /c, /c:nnn, none   open the settings dialog\n"
                     "  /p ID, -window-id ID, --window-id ID\n"
                     "                     draw inside the X window ID (decimal or 0x hex)\n"
                     "  -root, --root      draw into $XSCREENSAVER_WINDOW, else full screen\n"
                     "  -window, --window  run in a normal window (moved and sized at will)\n"
                     "  (a program file named *.ex* runs the wallpaper mode)\n"
                     "xscreensaver's hack options (one dash or two), each for this run only:\n"
                     "  -fps, -no-fps      show or hide the status overlay\n"
                     "  -count N           amount of snow (SNOWNUM)\n"
                     "  -size N            flake size (SNOWSIZE)\n"
                     "  -wind N            wind (MOVESPEED)\n"
                     "  -speed N           falling speed (FALLSPEED)\n"
                     "  -brightness N      desktop brightness (DESKTOPBRIGHTNESS)\n"
                     "  -mono, -color      black-and-white or coloured desktop (BLACKANDWHITE)\n"
                     "  -snow, -petals, -confetti\n"
                     "                     what falls (SAKURA, CONFETTI)\n"
                     "  -frame, -no-frame  the frosted frame (FRAME)\n"
                     "  -fps-limit N       the frame-rate limit (FPSLIMITFRAME, FPSLIMITER=1)\n"
                     "options:\n"
                     "  --help             this text\n"
                     "  --version          the version\n"
                     "  --print-settings   print the resolved settings and exit\n"
                     "  --wallpaper        run the live wallpaper (as a program named *.ex* does)\n"
                     "  --stop             end the running live wallpaper as its menu's 終了 does\n"
                     "  --backend x11|wayland  that window system (by default Wayland for the saver and\n"
                     "                     the live wallpaper where the compositor has a layer shell)\n"
                     "  --offscreen WxH    render without a display on a virtual clock\n"
                     "  --frames N         end after N presented frames\n"
                     "  --frame-ms MS      advance the virtual clock by MS per frame\n"
                     "  --out DIR          write every frame as DIR/frame-00000.png, ...\n"
                     "  --record FILE      encode the frames as an MP4 (H.264) video\n"
                     "  --desktop IMAGE    the picture used as the captured screen offscreen\n"
                     "  --seed N           fix the random seed\n"
                     "  --set KEY=VALUE    a setting of the INI file's [Vyrel2] section for this run only\n"
                     "                     (repeatable; kept in the key's range; never written back)\n"
                     "settings: " +
                     settingsFile +
                     "\n"
                     "keys of its [Vyrel2] section that --set takes, with their defaults and the range a\n"
                     "value is kept in (--print-settings shows the values in use):\n";
  // The keys packed into lines, as the table holds them.
  const Settings defaults;
  std::string line;
  for (const SettingRow& row : settingRows()) {
    // Lists a row only if looking up its key leads back to that very row, compared by address, so
    // what is printed is what --set would find.
    if (mainSetting(row.key) != &row) continue;
    // The same two kinds parseSettingOverride accepts; other settings cannot be given with --set
    // and are left out.
    const bool number = std::holds_alternative<int32_t Settings::*>(row.member) ||
                        std::holds_alternative<float Settings::*>(row.member);
    if (!number) continue;
    std::string entry = std::string(row.key) + "=" + formatSettingValue(defaults, row);
    if (row.rule != SettingRule::None)
      entry += row.high >= INT32_MAX ? " (" + std::to_string(row.low) + "..)"
                                     : " (" + std::to_string(row.low) + ".." + std::to_string(row.high) + ")";
    // Each entry costs two blanks besides its own length: after a line of 60 characters, one of 16
    // still fits in 78 and one of 17 starts a new line. The test for an empty line keeps an
    // overlong entry from putting a blank line before itself.
    if (!line.empty() && line.size() + 2 + entry.size() > 78) {
      text += line + "\n";
      line.clear();
    }
    line += "  " + entry;
  }
  if (!line.empty()) text += line + "\n";
  return text;
}

// Only the second character decides, so /c, -c and /c:123 all count, in either case.
int isConfigCommand(const std::string& commandLine) {
  if (commandLine.empty()) return 1;
  return commandLine.size() >= 2 && (commandLine[1] == 'c' || commandLine[1] == 'C');
}

int isPreviewCommand(const std::string& commandLine) {
  return commandLine.size() >= 2 && (commandLine[1] == 'p' || commandLine[1] == 'P');
}

uint64_t previewHandleFrom(const std::string& commandLine) {
  // atoi-like: blanks, then decimal digits (or 0x and hex digits, as X names its windows);
  // anything else ends the number.
  uint64_t v = 0;
  // Skips "/p" and one separator, whatever it is, so "/p 123" and "/p:123" read alike. A command
  // line of three characters or fewer has no digits to read and gives 0.
  size_t i = 3;
  while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
  unsigned base = 10;
  if (i + 1 < commandLine.size() && commandLine[i] == '0' &&
      (commandLine[i + 1] == 'x' || commandLine[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  for (; i < commandLine.size(); ++i) {
    const char c = commandLine[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else
      break;
    // Tested before multiplying, so v cannot wrap. In decimal, 1844674407370955161 may still take
    // a 5, which makes exactly UINT64_MAX; a 6 would pass it, and the result is 0, as for no
    // number.
    if (v > (UINT64_MAX - digit) / base) return 0;
    v = v * base + digit;
  }
  return v;
}

// Looks at the file name alone, so a directory called snow.ex does not count. "snow.exe" matches
// by the start of its extension, "snow.ex.scr" by the end of the name before it. The tag is
// matched as .ex or .EX, not in mixed case.
int isWallpaperProgramName(const std::string& programPath) {
  // Split the last path component into name and extension at its last dot.
  size_t slash = programPath.find_last_of("/\\");
  std::string file = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
  size_t dot = file.rfind('.');
  std::string name = dot == std::string::npos ? file : file.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  auto wallpaperTag = [](const std::string& t) { return t == ".ex" || t == ".EX"; };
  if (ext.size() >= 3 && wallpaperTag(ext.substr(0, 3))) return 1;
  if (name.size() >= 3 && wallpaperTag(name.substr(name.size() - 3))) return 1;
  // The installed link bin/vyrel2-wallpaper: a name without an extension of its own.
  static const std::string kLink = "-wallpaper";
  // The file name must be longer than the suffix: this keeps the start position from going below
  // zero and leaves out a file called just "-wallpaper".
  if (file.size() > kLink.size() && file.compare(file.size() - kLink.size(), kLink.size(), kLink) == 0)
    return 1;
  return 0;
}
