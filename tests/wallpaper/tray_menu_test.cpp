// The tray's menu and clicks without a display: the menu built from the settings (texts, ticks,
// grayed items, submenus), the command table carried out (each command -> the setting or the
// call it makes), and one click against a double click on the virtual clock.
#include "wallpaper/tray_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/app_state.h"
#include "config/settings.h"
#include "platform/os/os.h"
#include "platform/ui/tray.h"
#include "platform/win/win.h"
#include "support/temp_dir.h"
#include "wallpaper/embedding.h"
#include "wallpaper/tray_icon.h"

namespace {

namespace win = platform::win;
using platform::ui::Menu;
using platform::ui::MenuItem;

// ---- The menu as a model ------------------------------------------------------------------------

std::vector<std::string> texts(const std::vector<MenuItem>& items) {
  std::vector<std::string> t;
  // A separator becomes "---" whatever its own text is, so one comparison of string lists checks
  // the texts, the order and the places of the separators together.
  for (const MenuItem& it : items) t.push_back(it.kind == MenuItem::Kind::Separator ? "---" : it.text);
  return t;
}

// Only the start of the text is compared, because many rows carry their value after the name:
// "表示数" finds "表示数 : 4/4". The first match wins, so a prefix must tell rows apart: "ムービー" alone
// would stop at "ムービー読み込み" and not reach "ムービー終了". Submenus are not searched. The pointer leads
// into the menu passed in and must not outlive it; with a temporary menu it holds to the end of
// the full expression only. It is null without a match.
const MenuItem* byText(const Menu& m, const std::string& prefix) {
  for (const MenuItem& it : m)
    if (it.text.rfind(prefix, 0) == 0) return &it;
  return nullptr;
}

// Gives the command numbers of the checked items in menu order. It looks at one level, so a
// submenu's ticks are read by passing that submenu's items.
std::vector<uint32_t> ticked(const std::vector<MenuItem>& items) {
  std::vector<uint32_t> t;
  for (const MenuItem& it : items)
    if (it.checked) t.push_back(it.command);
  return t;
}

// Resets the global settings and returns a copy. The model tests change the copy and hand it to
// buildTrayMenu; the fixture below calls this for its effect on the global, which the commands
// work on.
Settings defaults() {
  resetSettings();
  settings.wallpaperMode = 1;
  return settings;
}

TEST(TrayMenuModel, RowsInOrderWithTheirSeparators) {
  const Menu m = buildTrayMenu(defaults(), {});
  // The whole list is compared, so a missing, extra or moved row fails as well as a changed text.
  // tray_program_test.cpp walks the same rows with the arrow keys, so a change of order here also
  // changes the key counts there.
  EXPECT_EQ(texts(m), (std::vector<std::string>{"最前面に表示",
                                                "一時停止",
                                                "アイコンを表示する",
                                                "表示数 : 4/4",
                                                "アンチエイリアス",
                                                "フレーム",
                                                "FPS表示",
                                                "垂直同期を合わせる",
                                                "スローモーション : なし",
                                                "---",
                                                "アプリの優先度 : 低",
                                                "CPU使用量 : 100 %",
                                                "GPU使用量 : 100 %",
                                                "---",
                                                "ムービー読み込み",
                                                "エッジ",
                                                "ポスタリゼーション : なし",
                                                "鮮やかさ : 100 %",
                                                "明るさ : 100 %",
                                                "セピア",
                                                "ムービー終了",
                                                "---",
                                                "このメニューを閉じる",
                                                "---",
                                                "終了"}));
  EXPECT_EQ(m.back().command, 20u);
  // There is no "3/4" to choose, although the row itself can show that value; the table below
  // covers that case.
  EXPECT_EQ(texts(byText(m, "表示数")->items), (std::vector<std::string>{"0/4", "1/4", "2/4", "4/4"}));
  // The number is padded to three places, so "  0 %", " 30 %" and "100 %" line up.
  EXPECT_EQ(texts(byText(m, "CPU使用量")->items).front(), "  0 %");
  EXPECT_EQ(byText(m, "CPU使用量")->items.size(), 11u);
  // Twenty-one items against eleven for the processor: the filter percentages go beyond 100.
  // Command 510 is 100 % and 515 is 150 %, a step of ten for each number.
  EXPECT_EQ(byText(m, "鮮やかさ")->items.size(), 21u);
  EXPECT_EQ(
      texts(byText(m, "ポスタリゼーション")->items),
      (std::vector<std::string>{"1 bit", "2 bit", "3 bit", "4 bit", "5 bit", "6 bit", "7 bit", "なし"}));
  EXPECT_EQ(texts(byText(m, "アプリの優先度")->items), (std::vector<std::string>{"低", "中", "高"}));
}

// One row of the table: setup changes fresh defaults, the menu is built from them, and the item
// found by its prefix is compared with the remaining fields.
struct ModelCase {
  const char* name;
  // Gets the settings and the tray's state, since an item may depend on both: the tick on
  // antialiasing needs the setting and its availability.
  std::function<void(Settings&, TrayMenuState&)> setup;
  const char* item;                // the top-level item, by the start of its text
  const char* title;               // its whole text
  bool checked, grayed;            // the item's own tick and gray
  // Empty when no item of the submenu is ticked, and also for an item without a submenu.
  std::vector<uint32_t> subTicks;  // ticked items of its submenu
};

TEST(TrayMenuModel, SettingsToItems) {
  // A submenu's command is its base number plus the choice: CPUUSE 3 reads " 30 %" and ticks 103,
  // Movie_POSTERIZE 30 reads "3 bit" and ticks 603. A value without an item of its own, such as
  // DRAWNUM_PER4 3 or Movie_BRIGHTNESS 55, still appears in the row's text but leaves the submenu
  // without a tick.
  const std::vector<ModelCase> cases = {
      {"front mode",
       [](Settings&, TrayMenuState& t) { t.frontMode = 1; },
       "最前面",
       "最前面に表示",
       true,
       false,
       {}},
      {"paused", [](Settings&, TrayMenuState& t) { t.paused = 1; }, "一時停止", "一時停止", true, false, {}},
      {"icons hidden",
       [](Settings& s, TrayMenuState&) { s.SHOWICON = 0; },
       "アイコン",
       "アイコンを表示する",
       false,
       false,
       {}},
      {"draw 2/4",
       [](Settings& s, TrayMenuState&) { s.DRAWNUM_PER4 = 2; },
       "表示数",
       "表示数 : 2/4",
       false,
       false,
       {402}},
      {"draw 3/4 is not offered",
       [](Settings& s, TrayMenuState&) { s.DRAWNUM_PER4 = 3; },
       "表示数",
       "表示数 : 3/4",
       false,
       false,
       {}},
      {"no antialiasing",
       [](Settings& s, TrayMenuState&) { s.ANTIALIAS = 1; },
       "アンチ",
       "アンチエイリアス",
       false,
       true,
       {}},
      {"antialiasing on",
       [](Settings& s, TrayMenuState& t) {
         // The same setting as in the row above, which expects a grayed item without a tick. Only
         // the availability differs, so the pair shows that a stored 1 is not ticked while
         // antialiasing cannot be had.
         s.ANTIALIAS = 1;
         t.antialiasAvailable = true;
       },
       "アンチ",
       "アンチエイリアス",
       true,
       false,
       {}},
      {"frame off",
       [](Settings& s, TrayMenuState&) { s.FRAME = 0; },
       "フレーム",
       "フレーム",
       false,
       false,
       {}},
      {"fps", [](Settings& s, TrayMenuState&) { s.SHOWFPS = 1; }, "FPS", "FPS表示", true, false, {}},
      {"vsync",
       [](Settings& s, TrayMenuState&) { s.WAITVB = 1; },
       "垂直",
       "垂直同期を合わせる",
       true,
       false,
       {}},
      {"slow motion without petals",
       [](Settings& s, TrayMenuState&) { s.SLOWMOTION = 1; },
       "スロー",
       "スローモーション : x2",
       false,
       true,
       {901}},
      {"slow motion with petals",
       [](Settings& s, TrayMenuState&) {
         // SAKURA only lifts the gray. The text and the tick follow SLOWMOTION either way: 1 gives
         // x2 and 901, 2 gives x4 and 902.
         s.SAKURA = 1;
         s.SLOWMOTION = 2;
       },
       "スロー",
       "スローモーション : x4",
       false,
       false,
       {902}},
      {"priority high",
       [](Settings& s, TrayMenuState&) { s.PRIORITYCLASS = 2; },
       "アプリ",
       "アプリの優先度 : 高",
       false,
       false,
       {302}},
      {"priority real-time is not offered",
       [](Settings& s, TrayMenuState&) { s.PRIORITYCLASS = 3; },
       "アプリ",
       "アプリの優先度 : 激高",
       false,
       false,
       {}},
      {"cpu 30",
       [](Settings& s, TrayMenuState&) { s.CPUUSE = 3; },
       "CPU",
       "CPU使用量 :  30 %",
       false,
       false,
       {103}},
      {"gpu 0",
       [](Settings& s, TrayMenuState&) { s.GPUUSE = 0; },
       "GPU",
       "GPU使用量 :   0 %",
       false,
       false,
       {200}},
      {"edge", [](Settings& s, TrayMenuState&) { s.Movie_EDGE = 100; }, "エッジ", "エッジ", true, false, {}},
      {"posterise 3 bit",
       [](Settings& s, TrayMenuState&) { s.Movie_POSTERIZE = 30; },
       "ポスタ",
       "ポスタリゼーション : 3 bit",
       false,
       false,
       {603}},
      {"posterise none",
       [](Settings&, TrayMenuState&) {},
       "ポスタ",
       "ポスタリゼーション : なし",
       false,
       false,
       {608}},
      {"saturation 150",
       [](Settings& s, TrayMenuState&) { s.Movie_SATURATION = 150; },
       "鮮やか",
       "鮮やかさ : 150 %",
       false,
       false,
       {515}},
      {"brightness 55 has no item",
       [](Settings& s, TrayMenuState&) { s.Movie_BRIGHTNESS = 55; },
       "明るさ",
       "明るさ :  55 %",
       false,
       false,
       {}},
      {"sepia",
       [](Settings& s, TrayMenuState&) { s.Movie_SEPIA = 100; },
       "セピア",
       "セピア",
       true,
       false,
       {}},
      {"no movie", [](Settings&, TrayMenuState&) {}, "ムービー終了", "ムービー終了", false, true, {}},
      {"a movie",
       [](Settings&, TrayMenuState& t) { t.movieLoaded = true; },
       "ムービー終了",
       "ムービー終了",
       false,
       false,
       {}},
  };
  for (const ModelCase& c : cases) {
    // New settings and a new state for each row, so rows do not lean on each other and may be
    // reordered, unlike the command table further down.
    Settings s = defaults();
    TrayMenuState t;
    c.setup(s, t);
    const Menu m = buildTrayMenu(s, t);
    const MenuItem* it = byText(m, c.item);
    // Fatal, because the pointer is read next; a missing item ends the whole table here, while the
    // checks after it let the other rows run.
    ASSERT_NE(it, nullptr) << c.name;
    // The lookup compared only the start, so the full text with its value is checked here.
    EXPECT_EQ(it->text, c.title) << c.name;
    EXPECT_EQ(it->checked, c.checked) << c.name;
    EXPECT_EQ(it->grayed, c.grayed) << c.name;
    EXPECT_EQ(ticked(it->items), c.subTicks) << c.name;
  }
}

TEST(TrayMenuModel, RecentMoviesWithTheirPathsAndTheTickOnTheMovie) {
  Settings s = defaults();
  // Eight slots, of which the empty ones and "*" must give no row.
  s.recentMovies = {"/home/me/snow.avi", "/media/clips/rain.mp4", "/x/noext", "", "*", "", "",
                    "/late/entry.mkv"};
  s.movieFile = "/media/clips/rain.mp4";
  const Menu menu = buildTrayMenu(s, {});
  const MenuItem* movies = byText(menu, "ムービー読み込み");
  ASSERT_NE(movies, nullptr);
  // A row is the file name, a tab, and the full path after " : ". The four usable slots follow the
  // chooser's item and a separator.
  EXPECT_EQ(texts(movies->items),
            (std::vector<std::string>{"ファイルを開く", "---", "snow.avi\t : /home/me/snow.avi",
                                      "rain.mp4\t : /media/clips/rain.mp4", "noext\t : /x/noext",
                                      "entry.mkv\t : /late/entry.mkv"}));
  EXPECT_EQ(movies->items[0].command, 800u);
  EXPECT_EQ(movies->items[2].command, 801u);
  // The command comes from the slot, not from the row: slot 0 is 801, so slot 7 is 808, although
  // its row is only the fourth movie shown. Numbering by row would give 804 and open another slot.
  EXPECT_EQ(movies->items[5].command, 808u);  // the entry's own number
  EXPECT_EQ(ticked(movies->items), (std::vector<uint32_t>{802}));
  // Equal means the same length too.
  s.movieFile = "/media/clips/rain.mp";
  // "rain.mp" is the start of the entry "rain.mp4", so a comparison by prefix would wrongly tick
  // it.
  EXPECT_TRUE(ticked(byText(buildTrayMenu(s, {}), "ムービー読み込み")->items).empty());
}

TEST(TrayMenuModel, FileFiltersKeepTheLabelsAndAddLinuxContainers) {
  const auto f = movieFileFilters();
  // Fatal, since the entries are indexed below.
  ASSERT_EQ(f.size(), 3u);
  // Only the beginning of the label is fixed, which leaves room for further extensions behind it.
  EXPECT_EQ(f[0].label.rfind("MovieFile(*.avi;*.mpg;*.mpeg;*.wmv", 0), 0u);
  EXPECT_EQ(f[1].label.rfind("静止画(*.jpg;*.bmp;*.gif;*.tga", 0), 0u);
  EXPECT_EQ(f[2].label, "All(*.*)");
  EXPECT_EQ(f[2].pattern, "*.*");
  // Upper and lower case are mixed, as a file must be offered however its extension is written.
  for (const char* name : {"a.mp4", "a.MKV", "a.webm", "a.mov", "a.m4v", "a.ogv", "a.WMV", "a.ts", "a.m2ts",
                           "a.MTS", "a.vob", "a.flv", "a.3gp", "a.ogg"})
    EXPECT_TRUE(platform::ui::matchesFilePattern(name, f[0].pattern)) << name;
  for (const char* name : {"a.png", "a.JPEG", "a.webp", "a.tga"})
    EXPECT_TRUE(platform::ui::matchesFilePattern(name, f[1].pattern)) << name;
  EXPECT_FALSE(platform::ui::matchesFilePattern("a.png", f[0].pattern));
  // Each label lists what its pattern matches.
  for (int i = 0; i < 2; ++i) EXPECT_NE(f[i].label.find("(" + f[i].pattern + ")"), std::string::npos);
}

// ---- The command table, headless ----------------------------------------------------------------

struct Calls {
  // Gathers the values in order over a whole test, so the command table expects {2} after the
  // first fade command and {2, 4} after the second.
  std::vector<int32_t> fades;
  // Each entry is the path, "@" and the start position, so one string comparison checks both
  // arguments of the hook.
  std::vector<std::string> opened;
  int finished = 0;
  int repainted = 0;
};
Calls calls;
// The hooks receive the addresses of this variable and the two after it, and the code under test
// reads and writes through them. They must therefore live longer than any one test, and SetUp has
// to put their values back.
int32_t fakeMovieActive = 0;
int32_t fakeStill = 0;
uint32_t fakeMinMs = 0;

class TrayCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // From here sleepMs moves a clock that starts at 1000 instead of waiting, which makes the
    // click tests exact and quick.
    platform::os::enableVirtualClock(1000);
    win::useHeadlessBackend(64, 48);
    defaults();
    setSettingsDirectory(dir_.path() + "/");
    resetAppState();
    resetEmbedding();
    // The pause flag is a global that the previous test may have left set.
    paused = 0;
    calls = Calls{};
    fakeMovieActive = 0;
    fakeStill = 0;
    // A mark to recognise: a filter command that acts on the pass time writes 65535, so 123 still
    // standing means it was left alone.
    fakeMinMs = 123;
    TrayHooks h;
    h.restartDrawFade = [](int32_t v) { calls.fades.push_back(v); };
    h.openMovie = [](const std::string& p, int64_t start) {
      calls.opened.push_back(p + "@" + std::to_string(start));
      return 1;
    };
    // The comma expression counts the call and then returns 1 as the hook's result.
    h.finishMovieWork = [] { return ++calls.finished, 1; };
    h.repaintBackground = [] { ++calls.repainted; };
    h.movieActive = &fakeMovieActive;
    h.stillSurface = &fakeStill;
    h.movieFilterMinMs = &fakeMinMs;
    setTrayHooks(h);
    // The class has to be registered before the main window is created under its name.
    win::WndClass wc;
    wc.className = "DEFAULT";
    wc.proc = win::defWindowProc;
    win::registerClass(wc);
    appState.mainWindow = win::createWindow("DEFAULT", "vyrel2", win::WS_POPUP, 0, 0, 64, 48);
    // Fatal in SetUp, so the test's body is skipped without a tray window, while TearDown still
    // runs.
    ASSERT_EQ(createTrayWindow(), 1);
  }
  void TearDown() override {
    setTrayHooks({});
    destroyTrayWindow();
    platform::os::disableVirtualClock();
    // The priority commands and the pause changed this process's class.
    platform::os::setPriorityClass(platform::os::PriorityClass::Normal);
  }
  // Runs the queued messages of the loop.
  static void pump() {
    // Runs until the queue is empty, including messages posted by the handlers on the way. It does
    // not move the clock, so anything that waits for time needs sleepMs first and then pump.
    win::Msg m;
    while (win::peekMessage(&m)) win::dispatchMessage(&m);
  }
  TempDir dir_;
};

TEST_F(TrayCommands, EachCommandMakesItsChange) {
  struct Case {
    uint32_t command;
    std::function<bool()> check;
    const char* what;
  };
  // The rows share one state and their order matters. Command 16 appears twice to switch the edge
  // on and off again, command 1 likewise for the front, and the fades add up. Command 2 appears
  // once, so the pause from the first row lasts to the end of the table.
  const std::vector<Case> cases = {
      {2, [] { return paused == 1; }, "pause"},
      {3, [] { return settings.SHOWICON == 0; }, "icons hidden"},
      {8, [] { return settings.SHOWFPS == 1; }, "fps"},
      {11, [] { return settings.FRAME == 0; }, "frame"},
      {12, [] { return settings.ANTIALIAS == 1; }, "antialias"},
      {13, [] { return settings.WAITVB == 1; }, "vsync"},
      {19, [] { return true; }, "close the menu"},
      {100, [] { return settings.CPUUSE == 0; }, "cpu 0"},
      {107, [] { return settings.CPUUSE == 7; }, "cpu 70"},
      {210, [] { return settings.GPUUSE == 10; }, "gpu 100"},
      {201, [] { return settings.GPUUSE == 1; }, "gpu 10"},
      {301, [] { return settings.PRIORITYCLASS == 1; }, "priority normal"},
      {300, [] { return settings.PRIORITYCLASS == 0; }, "priority idle"},
      {402, [] { return calls.fades == std::vector<int32_t>{2}; }, "draw 2/4"},
      {404,
       [] {
         return calls.fades == std::vector<int32_t>{2, 4};
       },
       "draw 4/4"},
      {512, [] { return settings.Movie_SATURATION == 120 && fakeMinMs == 65535; }, "saturation 120"},
      {603, [] { return settings.Movie_POSTERIZE == 30; }, "posterise 3 bit"},
      {608, [] { return settings.Movie_POSTERIZE == 80; }, "posterise none"},
      {700, [] { return settings.Movie_BRIGHTNESS == 0; }, "brightness 0"},
      {16, [] { return settings.Movie_EDGE == 100; }, "edge on"},
      {16, [] { return settings.Movie_EDGE == 0; }, "edge off"},
      {18, [] { return settings.Movie_SEPIA == 100; }, "sepia"},
      {902, [] { return settings.SLOWMOTION == 2; }, "slow x4"},
      {1, [] { return frontMode == 1; }, "front"},
      {1, [] { return frontMode == 0; }, "back"},
  };
  for (const Case& c : cases) {
    executeTrayCommand(c.command);
    // Not fatal, so one failing command does not hide the rest. The row for 19 has no state to
    // compare and only shows that the command can be carried out.
    EXPECT_TRUE(c.check()) << c.what << " (" << c.command << ")";
  }
  // The tip still shows the pause set by the table's first row; a second command 2 in the table
  // would change this.
  EXPECT_EQ(platform::ui::trayTip(trayWindow, kTrayIconId), "vyrel2 (Pause)");
}

// A filter change keeps the minimum pass time when it goes back to the neutral value, and
// without a movie stream opens the movie (a still picture) again from its start.
TEST_F(TrayCommands, FilterRuleAndTheStillPicture) {
  executeTrayCommand(510);  // saturation 100: neutral
  EXPECT_EQ(fakeMinMs, 123u);
  EXPECT_TRUE(calls.opened.empty());  // no movie at all
  // Now there is a file but still no active stream, which is the case where a filter change has to
  // open the picture again.
  settings.movieFile = "/pics/snow.png";
  // Brightness 50 is not neutral, so the pass time goes from 123 to 65535.
  executeTrayCommand(705);
  EXPECT_EQ(fakeMinMs, 65535u);
  EXPECT_EQ(calls.opened, (std::vector<std::string>{"/pics/snow.png@0"}));
}

TEST_F(TrayCommands, EndingTheMovieKeepsTheMovieItemsAndGraysItself) {
  // Stands for a running stream; currentTrayMenuState sees it through the hook's address, which is
  // what lifts the gray from the ending item.
  fakeMovieActive = 1;
  settings.movieFile = "/m/a.avi";
  settings.recentMovies[0] = "/m/a.avi";
  EXPECT_FALSE(byText(buildTrayMenu(settings, currentTrayMenuState()), "ムービー終了")->grayed);
  executeTrayCommand(15);
  // Cleared by the command itself through the hook's pointer, not by a fake.
  EXPECT_EQ(fakeMovieActive, 0);
  EXPECT_TRUE(settings.movieFile.empty());
  const Menu m = buildTrayMenu(settings, currentTrayMenuState());
  EXPECT_TRUE(byText(m, "ムービー終了")->grayed);
  const MenuItem* movies = byText(m, "ムービー読み込み");
  EXPECT_FALSE(movies->grayed);
  for (const MenuItem& it : movies->items) EXPECT_FALSE(it.grayed);
  for (const char* name : {"エッジ", "ポスタ", "鮮やか", "明るさ", "セピア"})
    EXPECT_FALSE(byText(m, name)->grayed);
  // A recent movie opens from its start.
  executeTrayCommand(801);
  // The path comes from slot 0 of the recent list, so ending the movie emptied movieFile but kept
  // the list.
  EXPECT_EQ(calls.opened, (std::vector<std::string>{"/m/a.avi@0"}));
}

TEST_F(TrayCommands, EndCommandClosesBothWindowsAndWritesTheWallpaperSection) {
  // The value is looked for in the written file below, which shows that the current settings are
  // saved.
  settings.CPUUSE = 4;
  executeTrayCommand(20);
  EXPECT_EQ(calls.finished, 1);
  // Checked before the queue runs: the main window is hidden by the command itself, without
  // waiting for a message.
  EXPECT_FALSE(win::isWindowVisible(appState.mainWindow));
  pump();
  EXPECT_FALSE(win::isWindow(trayWindow));
  // The global handle is cleared too, not only the window destroyed.
  EXPECT_EQ(trayWindow, 0u);
  std::FILE* f = std::fopen((dir_.path() + "/vyrel2.ini").c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Filled with zeros and read one byte short, so the text is always terminated. A section beyond
  // the first 4095 bytes would not be found.
  char buf[4096] = {};
  std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_NE(std::string(buf).find("[vyrel2 WallPaperMode]"), std::string::npos);
  EXPECT_NE(std::string(buf).find("CPUUSE=4"), std::string::npos);
}

// The menu and the chooser answer later, as messages to the tray window, which carries the
// answer out; without a display both answer "nothing" at once.
TEST_F(TrayCommands, AnswersOfTheMenuAndTheChooserAreCarriedOutByTheTrayWindow) {
  showTrayMenu();
  pump();
  EXPECT_EQ(settings.FRAME, 1) << "nothing chosen, nothing changed";
  // The message carries the chosen command, here 11, which turns the frame from 1 to 0 only when
  // the tray window handles it.
  win::postMessage(trayWindow, kTrayMenuClosed, 11);
  pump();
  EXPECT_EQ(settings.FRAME, 0);

  executeTrayCommand(800);  // the chooser
  pump();
  EXPECT_TRUE(calls.opened.empty()) << "Cancel opens nothing";
  // An answer that brings no file must open nothing, even when it arrives as a message.
  win::postMessage(trayWindow, kMovieFileChosen, 0);
  pump();
  EXPECT_TRUE(calls.opened.empty());
  movieFileChosen("/m/b.avi");
  EXPECT_EQ(calls.opened, (std::vector<std::string>{"/m/b.avi@0"}));
}

TEST_F(TrayCommands, SettingChangeRepaintsAfterTheMovieWork) {
  // Sent, not posted: the handler has finished when the call returns, so no pump is needed before
  // the checks.
  win::sendMessage(trayWindow, win::WM_SETTINGCHANGE);
  EXPECT_EQ(calls.finished, 1);
  EXPECT_EQ(calls.repainted, 1);
}

// ---- Clicks on the virtual clock ----------------------------------------------------------------

TEST_F(TrayCommands, OneClickPausesAfterTheDoubleClickTimeADoubleClickDoesNot) {
  const uint32_t dbl = win::getDoubleClickTime();
  // Imitates the icon's notification: the icon's id comes first, then the mouse message that
  // happened on it.
  auto click = [](uint32_t message) { win::postMessage(trayWindow, kTrayCallback, kTrayIconId, message); };

  click(win::WM_LBUTTONDOWN);
  click(win::WM_LBUTTONUP);
  pump();
  // Twenty milliseconds short of the limit. The 40 that follow end 20 past it, so the two checks
  // enclose the moment at which the pause may happen.
  platform::os::sleepMs(dbl - 20);
  pump();
  EXPECT_EQ(paused, 0) << "not before the double-click time";
  platform::os::sleepMs(40);
  pump();
  EXPECT_EQ(paused, 1);
  EXPECT_EQ(platform::ui::trayTip(trayWindow, kTrayIconId), "vyrel2 (Pause)");
  EXPECT_EQ(frontMode, 0);

  click(win::WM_LBUTTONDOWN);
  click(win::WM_LBUTTONUP);
  pump();
  platform::os::sleepMs(100);
  // Comes 100 ms after the first click, while its pause is still waiting, and has to cancel it.
  click(win::WM_LBUTTONDBLCLK);
  // The release after a double click must not start a new wait. Sleeping twice the double-click
  // time afterwards would bring out either a leftover or a new one.
  click(win::WM_LBUTTONUP);
  pump();
  platform::os::sleepMs(dbl * 2);
  pump();
  EXPECT_EQ(paused, 1) << "a double click does not pause or resume";
  EXPECT_EQ(frontMode, 1);
  // One call in all so far, so the single click that paused did not finish the movie work; the
  // double click did.
  EXPECT_EQ(calls.finished, 1);

  // Resumed by the next single click, with its tip.
  click(win::WM_LBUTTONDOWN);
  click(win::WM_LBUTTONUP);
  pump();
  platform::os::sleepMs(dbl + 20);
  pump();
  EXPECT_EQ(paused, 0);
  EXPECT_EQ(platform::ui::trayTip(trayWindow, kTrayIconId), "vyrel2");
}

TEST_F(TrayCommands, TaskbarCreatedAddsTheIconAgainWithItsFirstTip) {
  // Carried out as a command, the pause takes effect at once, without the wait a click needs.
  executeTrayCommand(2);
  EXPECT_EQ(platform::ui::trayTip(trayWindow, kTrayIconId), "vyrel2 (Pause)");
  // The message number is asked for at run time and not written as a constant. The tip going back
  // to the plain name shows that the icon was really added anew.
  win::sendMessage(trayWindow, taskbarCreatedMessage());
  EXPECT_EQ(platform::ui::trayTip(trayWindow, kTrayIconId), "vyrel2");
}

}  // namespace
