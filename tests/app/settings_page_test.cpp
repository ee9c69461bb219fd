// xscreensaver's settings page for the hack (data/vyrel2.xml) against the program: the settings
// app writes each widget's value into the hack's command line and reads it back from there by
// the widget's switch word, so every widget needs a switch of its own, and what it writes must
// come out as the setting it shows. Each value goes through the program itself (--print-settings
// over an INI file holding other values, so the page's value is seen to win).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

struct Element {
  std::string tag;
  std::map<std::string, std::string> attributes;
};

// The page's elements with their attributes, in file order (the file is plain XML without
// entities in the attributes the test looks at). A small scanner: std::regex trips GCC 12's
// uninitialised-use warning under the sanitizers.
std::vector<Element> readPage() {
  std::ifstream in(std::string(VYREL2_SOURCE_DIR) + "/data/vyrel2.xml");
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = text.str();
  const auto isName = [](char c) { return (c >= 'a' && c <= 'z') || c == '-' || c == '_'; };
  std::vector<Element> out;
  for (size_t p = page.find('<'); p != std::string::npos; p = page.find('<', p + 1)) {
    size_t q = p + 1;
    while (q < page.size() && isName(page[q])) ++q;
    if (q == p + 1) continue;  // "</...", "<?...", "<!--"
    Element el{page.substr(p + 1, q - p - 1), {}};
    const size_t end = page.find('>', q);
    while (q < end) {
      while (q < end && !isName(page[q])) ++q;
      const size_t nameStart = q;
      while (q < end && isName(page[q])) ++q;
      if (q >= end || page[q] != '=' || page[q + 1] != '"') break;
      const size_t valueEnd = page.find('"', q + 2);
      el.attributes[page.substr(nameStart, q - nameStart)] = page.substr(q + 2, valueEnd - q - 2);
      q = valueEnd + 1;
    }
    out.push_back(std::move(el));
  }
  return out;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string substitute(std::string arg, const std::string& value) {
  const size_t p = arg.find('%');
  if (p != std::string::npos) arg.replace(p, 1, value);
  return arg;
}

// What the widget with this id sets: the keys and, for a switch, their values.
struct WidgetMeaning {
  const char* id;
  std::vector<std::pair<const char*, const char*>> keys;  // value nullptr: the number given
};

const WidgetMeaning kMeanings[] = {
    {"snownum", {{"SNOWNUM", nullptr}}},
    {"snowsize", {{"SNOWSIZE", nullptr}}},
    {"movespeed", {{"MOVESPEED", nullptr}}},
    {"fallspeed", {{"FALLSPEED", nullptr}}},
    {"brightness", {{"DESKTOPBRIGHTNESS", nullptr}}},
    {"fpslimit", {{"FPSLIMITFRAME", nullptr}, {"FPSLIMITER", "1"}}},
    {"mono", {{"BLACKANDWHITE", "0"}}},  // unchecked: a coloured desktop
    {"frame", {{"FRAME", "0"}}},         // unchecked: no frame
    {"showfps", {{"SHOWFPS", "1"}}},
    {"petals", {{"SAKURA", "1"}, {"CONFETTI", "0"}}},
    {"confetti", {{"SAKURA", "0"}, {"CONFETTI", "1"}}},
};

const WidgetMeaning* meaningOf(const std::string& id) {
  for (const WidgetMeaning& m : kMeanings)
    if (id == m.id) return &m;
  return nullptr;
}

// The resolved settings of a hack run with `args`, over an INI file where every key the page
// sets holds a value the page does not write.
class SettingsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_symlink(VYREL2_EXE, dir_.file("vyrel2"));
    dir_.write("vyrel2.ini",
               "[Vyrel2]\nSNOWNUM=2\nSNOWSIZE=2\nMOVESPEED=2\nFALLSPEED=2\nDESKTOPBRIGHTNESS=2\n"
               "FPSLIMITER=0\nFPSLIMITFRAME=99\nBLACKANDWHITE=1\nFRAME=1\nSHOWFPS=0\nSAKURA=1\n"
               "CONFETTI=1\n");
  }
  std::map<std::string, std::string> resolved(const std::vector<std::string>& hackArgs) {
    std::vector<std::string> args = {"--root"};
    args.insert(args.end(), hackArgs.begin(), hackArgs.end());
    args.push_back("--print-settings");
    const ProgramResult r = runProgramFile(dir_.file("vyrel2"), args, dir_.path(), {"XSCREENSAVER_WINDOW="});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
      if (const size_t eq = line.find('='); eq != std::string::npos)
        out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
  }
  TempDir dir_;
};

// Every argument the page can write, with the widget it belongs to.
struct PageArg {
  std::string id;
  std::string arg;  // a number widget's holds '%'
  std::string low, high, def;
};

std::vector<PageArg> pageArgs() {
  std::vector<PageArg> out;
  for (const Element& e : readPage()) {
    const auto& a = e.attributes;
    const auto get = [&](const char* name) { return a.count(name) ? a.at(name) : std::string(); };
    if (e.tag == "number") out.push_back({get("id"), get("arg"), get("low"), get("high"), get("default")});
    for (const char* name : {"arg-set", "arg-unset"})
      if ((e.tag == "boolean" || e.tag == "option") && a.count(name))
        out.push_back({get("id"), get(name), "", "", ""});
  }
  return out;
}

TEST_F(SettingsPage, EveryWidgetHasASwitchOfItsOwn) {
  const std::vector<PageArg> args = pageArgs();
  ASSERT_GE(args.size(), 11u);
  std::set<std::string> switches;
  for (const PageArg& p : args) {
    const std::vector<std::string> w = words(p.arg);
    ASSERT_FALSE(w.empty()) << p.id;
    EXPECT_NE(w[0], "--set") << p.id << ": the settings app cannot tell widgets apart by --set";
    EXPECT_TRUE(switches.insert(w[0]).second) << p.id << " shares the switch " << w[0];
    EXPECT_NE(meaningOf(p.id), nullptr) << "a widget the test does not know: " << p.id;
  }
}

TEST_F(SettingsPage, EachWidgetsArgumentComesBackAsItsValue) {
  for (const PageArg& p : pageArgs()) {
    const WidgetMeaning* m = meaningOf(p.id);
    if (!m) continue;
    // A number at both ends of its range and at its default; a switch as it stands.
    std::vector<std::string> values = {""};
    if (p.arg.find('%') != std::string::npos) values = {p.low, p.high, p.def};
    for (const std::string& v : values) {
      SCOPED_TRACE(p.id + " " + v);
      const auto s = resolved(words(substitute(p.arg, v)));
      for (const auto& [key, fixed] : m->keys) EXPECT_EQ(s.at(key), fixed ? fixed : v) << key;
    }
  }
}

// What the settings app writes when every widget is away from its default, in one line.
TEST_F(SettingsPage, AllWidgetsInOneCommandLine) {
  std::vector<std::string> line;
  for (const PageArg& p : pageArgs()) {
    if (p.id == "confetti") continue;  // one option of the select at a time
    const std::string v = p.arg.find('%') != std::string::npos ? p.high : "";
    for (const std::string& w : words(substitute(p.arg, v))) line.push_back(w);
  }
  const auto s = resolved(line);
  EXPECT_EQ(s.at("SNOWNUM"), "13");
  EXPECT_EQ(s.at("SNOWSIZE"), "9");
  EXPECT_EQ(s.at("MOVESPEED"), "10");
  EXPECT_EQ(s.at("FALLSPEED"), "10");
  EXPECT_EQ(s.at("DESKTOPBRIGHTNESS"), "10");
  EXPECT_EQ(s.at("FPSLIMITFRAME"), "120");
  EXPECT_EQ(s.at("FPSLIMITER"), "1");
  EXPECT_EQ(s.at("BLACKANDWHITE"), "0");
  EXPECT_EQ(s.at("FRAME"), "0");
  EXPECT_EQ(s.at("SHOWFPS"), "1");
  EXPECT_EQ(s.at("SAKURA"), "1");
  EXPECT_EQ(s.at("CONFETTI"), "0");
}

// A widget left at its default writes nothing: the INI file's value stays.
TEST_F(SettingsPage, WhatThePageLeavesOutComesFromTheFile) {
  const auto s = resolved({});
  EXPECT_EQ(s.at("SNOWNUM"), "2");
  EXPECT_EQ(s.at("FPSLIMITFRAME"), "99");
  EXPECT_EQ(s.at("SAKURA"), "1");
}

TEST(HackOptions, SwitchesAndTheirForms) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> overrides;
  };
  const Case cases[] = {
      {{"-count", "7", "--size", "3", "--wind=4"}, {{"SNOWNUM", "7"}, {"SNOWSIZE", "3"}, {"MOVESPEED", "4"}}},
      {{"-mono", "--color"}, {{"BLACKANDWHITE", "1"}, {"BLACKANDWHITE", "0"}}},
      {{"-snow"}, {{"SAKURA", "0"}, {"CONFETTI", "0"}}},
      {{"-frame", "-no-frame"}, {{"FRAME", "1"}, {"FRAME", "0"}}},
      {{"-fps-limit", "60"}, {{"FPSLIMITER", "1"}, {"FPSLIMITFRAME", "60"}}},
      // Later ones win, whichever form gave them.
      {{"--set", "SNOWNUM=3", "-count", "9"}, {{"SNOWNUM", "3"}, {"SNOWNUM", "9"}}},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto o = parseLaunchOptions(c.args, "", error);
    ASSERT_TRUE(o) << error;
    std::vector<std::pair<std::string, std::string>> got;
    for (const SettingOverride& s : o->settingOverrides) got.emplace_back(s.key, s.value);
    EXPECT_EQ(got, c.overrides) << c.args[0];
    EXPECT_EQ(o->commandLine, "") << c.args[0];
  }
}

TEST(HackOptions, BadValuesNameTheOption) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"-count", "many"}, "bad value for -count: 'many'"},
      {{"-speed", "2.5"}, "bad value for -speed: '2.5'"},
      {{"--brightness="}, "bad value for --brightness: ''"},
      {{"-fps-limit"}, "option -fps-limit needs a value"},
      {{"--frame=0"}, "option --frame takes no value"},
  };
  for (const auto& [args, message] : cases) {
    std::string error;
    EXPECT_FALSE(parseLaunchOptions(args, "", error)) << args[0];
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

TEST(Usage, NamesTheProgramTheSettingsFileAndTheKeys) {
  const std::string text = usageText("my-saver", "/home/me/.config/vyrel2/vyrel2.ini");
  EXPECT_EQ(text.rfind("usage: my-saver ", 0), 0u) << text;
  EXPECT_NE(text.find("settings: /home/me/.config/vyrel2/vyrel2.ini\n"), std::string::npos);
  for (const char* entry : {"SNOWNUM=5 (0..14)", "DESKTOPBRIGHTNESS=5 (0..10)", "SNOWSIZE=5 (1..)",
                            "CONFETTI=0", "SHOWFPS_X=0.00 (0..1)", "-count N", "-petals"})
    EXPECT_NE(text.find(entry), std::string::npos) << entry;
  EXPECT_EQ(text.find("RES00"), std::string::npos);  // not a key --set takes
}

TEST(Usage, TheNameAsInvoked) {
  TempDir dir;
  std::filesystem::create_symlink(VYREL2_EXE, dir.file("snowfall"));
  const ProgramResult r = runProgramFile(dir.file("snowfall"), {"--help"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("usage: snowfall ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("settings: " + dir.path() + "/vyrel2.ini\n"), std::string::npos) << r.out;
}

}  // namespace
