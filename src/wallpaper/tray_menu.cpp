// The tray's popup menu: its items, the command table, the filter rule and choosing a movie.
#include "wallpaper/tray_menu.h"

#include <cstdio>

#include "config/app_state.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/stream/zu_stream.h"
#include "platform/os/os.h"
#include "platform/win/win.h"
#include "wallpaper/embedding.h"
#include "wallpaper/tray_icon.h"

namespace win = platform::win;
using platform::ui::Menu;
using platform::ui::MenuItem;

namespace {

// A copy of what setTrayHooks received. The pointers in it refer to variables owned elsewhere,
// which must outlive their use here. Each member may be null, so each use tests it first.
TrayHooks hooks;

std::string format(const char* pattern, int value) {
  // A longer result is cut to 63 bytes. The labels are UTF-8 with three bytes for each Japanese
  // character, so a long one could be cut in the middle of a character.
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string format(const char* pattern, const char* value) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

MenuItem command(std::string text, uint32_t id, bool ticked = false, bool grayed = false) {
  MenuItem it;
  it.text = std::move(text);
  it.command = id;
  it.checked = ticked;
  it.grayed = grayed;
  return it;
}

MenuItem submenu(std::string text, std::vector<MenuItem> items, bool grayed = false) {
  MenuItem it;
  it.kind = MenuItem::Kind::Submenu;
  it.text = std::move(text);
  it.items = std::move(items);
  it.grayed = grayed;
  return it;
}

// "%3d %%" items for 0, 10, ..., last, as commands first + 0, 1, ...; `current` ticked.
std::vector<MenuItem> percentItems(uint32_t first, int last, int current) {
  std::vector<MenuItem> items;
  // With first 500 and last 200 this gives 21 items, ids 500 to 520. A current value that is no
  // multiple of 10, such as 55, ticks none of them.
  for (int i = 0; i * 10 <= last; ++i)
    items.push_back(command(format("%3d %%", i * 10), first + uint32_t(i), i * 10 == current));
  return items;
}

// The recent entry's text: its name and extension, a tab, and its full path.
std::string recentText(const std::string& path) {
  // For "/m/a.b.avi" the result is "a.b.avi", a tab, then " : /m/a.b.avi". A path without a slash
  // is taken whole as the file name.
  const size_t slash = path.find_last_of('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  const std::string name = dot == std::string::npos ? file : file.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  return name + ext + "\t : " + path;
}

// Rejects empty slots and entries starting with '*'. The menu skips them, and rememberMovie drops
// them when it rebuilds the list.
bool usableRecent(const std::string& entry) { return !entry.empty() && entry[0] != '*'; }

bool movieStreamWithDuration() { return zuStream::Stream().loaded && zuStream::Stream().duration != 0; }

void finishMovie() {
  if (hooks.finishMovieWork) hooks.finishMovieWork();
}

// The menu commands pass only 0 to 2, so 3 has no case here as it has in tray_icon.cpp.
platform::os::PriorityClass priorityOf(int32_t value) {
  return value == 1   ? platform::os::PriorityClass::Normal
         : value == 2 ? platform::os::PriorityClass::High
                      : platform::os::PriorityClass::Idle;
}

// Without the movie layer's openMovie the path is only remembered, first in the recent list.
void rememberMovie(const std::string& path) {
  settings.movieFile = path;
  std::array<std::string, 8>& r = settings.recentMovies;
  // The new order is built aside because r is both source and target. Choosing B from A, B, C
  // gives B, A, C. A new path added to eight usable entries pushes the last one out, and unused
  // slots become empty.
  std::vector<std::string> kept{path};
  for (const std::string& e : r)
    if (usableRecent(e) && e != path) kept.push_back(e);
  for (size_t i = 0; i < r.size(); ++i) r[i] = i < kept.size() ? kept[i] : std::string();
}

int openMovieAt(const std::string& path) {
  // A set hook replaces rememberMovie entirely, so updating movieFile and the recent list is then
  // left to it.
  if (hooks.openMovie) return hooks.openMovie(path, 0);
  rememberMovie(path);
  return 1;
}

// After a movie filter changed: a new minimum pass time unless the filter went back to its
// neutral value; a still picture (no stream left) is opened again to be filtered again.
void filterRule(int32_t value, int32_t neutral) {
  if (value != neutral && hooks.movieFilterMinMs) *hooks.movieFilterMinMs = 65535;
  if (movieStreamWithDuration()) return;
  // Command 15 clears movieFile, so a filter changed after it opens nothing.
  if (!settings.movieFile.empty()) openMovieAt(settings.movieFile);
}

// The movie waits while the chooser is open; whether it was held is remembered for the answer.
bool movieHeld = false;

// The path chosen (or taken from the recent list): opened, or, when empty, the movie goes on.
void openChosen(const std::string& path) {
  const bool held = movieHeld;
  movieHeld = false;
  if (path.empty()) {
    if (held) zuStream::TogglePause();
    return;
  }
  openMovieAt(path);
}

void chooseMovie(uint32_t id) {
  // The chooser open already keeps its hold on the movie and comes to the front.
  if (id == 800 && platform::ui::fileDialogOpen()) {
    chooseMovieFile();
    return;
  }
  movieHeld = zuStream::Stream().loaded && paused == 0;
  if (movieHeld) zuStream::TogglePause();
  if (id == 800) {
    chooseMovieFile();  // the answer comes later, as kMovieFileChosen
    return;
  }
  openChosen(id - 801 < settings.recentMovies.size() ? settings.recentMovies[id - 801] : std::string());
}

void toggleFrontMode() {
  if (frontMode)
    leaveFrontMode();
  else
    enterFrontMode();
}

}  // namespace

void setTrayHooks(const TrayHooks& h) { hooks = h; }
// Returns the stored object itself, so a reference kept by a caller sees a later setTrayHooks.
const TrayHooks& trayHooks() { return hooks; }

TrayMenuState currentTrayMenuState() {
  TrayMenuState s;
  s.frontMode = frontMode;
  s.paused = paused;
  s.antialiasAvailable = zu4D::Cache().antialiasMode != 0;
  s.movieLoaded = hooks.movieActive && *hooks.movieActive != 0;
  return s;
}

// Reads only its two arguments and no global state, so a menu can be built for any settings. The
// ids given here must match the rows and ranges of executeTrayCommand.
Menu buildTrayMenu(const Settings& s, const TrayMenuState& state) {
  static const char* const kSlow[] = {"なし", "x2", "x4"};
  static const char* const kPriority[] = {"低", "中", "高", "激高"};
  Menu m;
  m.push_back(command("最前面に表示", 1, state.frontMode != 0));
  m.push_back(command("一時停止", 2, state.paused != 0));
  m.push_back(command("アイコンを表示する", 3, s.SHOWICON != 0));

  std::vector<MenuItem> drawn;
  // The id is 400 plus the value, so 403 does not occur, and executeTrayCommand leaves it out as
  // well.
  for (int v : {0, 1, 2, 4})
    drawn.push_back(command(format("%d/4", v), 400 + uint32_t(v), s.DRAWNUM_PER4 == v));
  // The inner string is a temporary that lives until the end of the whole statement, so its
  // c_str() stays valid for the outer format.
  m.push_back(submenu(format("表示数 : %s", format("%d/4", s.DRAWNUM_PER4).c_str()), drawn));

  // Without antialiasing the item is grayed and also unticked, even when ANTIALIAS is 1.
  m.push_back(command("アンチエイリアス", 12, state.antialiasAvailable && s.ANTIALIAS == 1,
                      !state.antialiasAvailable));
  m.push_back(command("フレーム", 11, s.FRAME != 0));
  m.push_back(command("FPS表示", 8, s.SHOWFPS != 0));
  m.push_back(command("垂直同期を合わせる", 13, s.WAITVB != 0));

  std::vector<MenuItem> slow;
  for (int v = 0; v < 3; ++v) slow.push_back(command(kSlow[v], 900 + uint32_t(v), s.SLOWMOTION == v));
  // The setting may hold a value outside the table. The title then falls back to the first name
  // instead of reading past the array, and no item is ticked.
  const int slowIndex = s.SLOWMOTION >= 0 && s.SLOWMOTION < 3 ? s.SLOWMOTION : 0;
  m.push_back(submenu(format("スローモーション : %s", kSlow[slowIndex]), slow, s.SAKURA != 1));
  m.push_back(MenuItem::separator());

  std::vector<MenuItem> priority;
  for (int v = 0; v < 3; ++v)
    priority.push_back(command(kPriority[v], 300 + uint32_t(v), s.PRIORITYCLASS == v));
  const int priorityIndex = s.PRIORITYCLASS >= 0 && s.PRIORITYCLASS < 4 ? s.PRIORITYCLASS : 0;
  m.push_back(submenu(format("アプリの優先度 : %s", kPriority[priorityIndex]), priority));
  // CPUUSE and GPUUSE count tens of percent: a CPUUSE of 7 shows 70 % and ticks id 107, which
  // executeTrayCommand turns back into 7.
  m.push_back(submenu(format("CPU使用量 : %3d %%", s.CPUUSE * 10), percentItems(100, 100, s.CPUUSE * 10)));
  m.push_back(submenu(format("GPU使用量 : %3d %%", s.GPUUSE * 10), percentItems(200, 100, s.GPUUSE * 10)));
  m.push_back(MenuItem::separator());

  std::vector<MenuItem> movies{command("ファイルを開く", 800), MenuItem::separator()};
  for (size_t i = 0; i < s.recentMovies.size(); ++i) {
    const std::string& e = s.recentMovies[i];
    if (!usableRecent(e)) continue;
    // The id comes from the slot, not from the position in the menu. If slot 0 is skipped, the
    // entry of slot 1 still gets 802, which chooseMovie relies on.
    movies.push_back(command(recentText(e), 801 + uint32_t(i), e == s.movieFile));
  }
  m.push_back(submenu("ムービー読み込み", movies));
  m.push_back(command("エッジ", 16, s.Movie_EDGE != 0));

  std::vector<MenuItem> poster;
  // The setting holds ten times the bit count: 30 ticks "3 bit" with id 603, and 80 stands for no
  // posterizing, id 608.
  for (int v = 1; v <= 7; ++v)
    poster.push_back(command(format("%1d bit", v), 600 + uint32_t(v), s.Movie_POSTERIZE / 10 == v));
  poster.push_back(command("なし", 608, s.Movie_POSTERIZE / 10 == 8));
  m.push_back(submenu(s.Movie_POSTERIZE == 80
                          ? format("ポスタリゼーション : %s", "なし")
                          : format("ポスタリゼーション : %1d bit", s.Movie_POSTERIZE / 10),
                      poster));
  // Saturation and brightness are stored as the percentage itself, unlike CPUUSE. A saturation of
  // 130 ticks id 513, and (513 - 500) * 10 gives 130 again.
  m.push_back(
      submenu(format("鮮やかさ : %3d %%", s.Movie_SATURATION), percentItems(500, 200, s.Movie_SATURATION)));
  m.push_back(
      submenu(format("明るさ : %3d %%", s.Movie_BRIGHTNESS), percentItems(700, 200, s.Movie_BRIGHTNESS)));
  m.push_back(command("セピア", 18, s.Movie_SEPIA != 0));
  m.push_back(command("ムービー終了", 15, false, !state.movieLoaded));
  m.push_back(MenuItem::separator());
  m.push_back(command("このメニューを閉じる", 19));
  m.push_back(MenuItem::separator());
  m.push_back(command("終了", 20));
  return m;
}

void showTrayMenu() {
  // The answer goes to the tray window; without one there is nobody to carry it out.
  if (!trayWindow) return;
  // The chooser waits for an answer first: it comes to the front.
  if (platform::ui::fileDialogOpen()) {
    chooseMovieFile();
    return;
  }
  // The tray window is never mapped, so it is not brought to the foreground: GTK's menu takes
  // the pointer and keyboard itself and closes on a click elsewhere.
  platform::ui::popupMenu(buildTrayMenu(settings, currentTrayMenuState()), trayWindow, kTrayMenuClosed);
}

void publishTrayMenu() {
  if (!trayWindow) return;
  platform::ui::setTrayMenu(trayWindow, buildTrayMenu(settings, currentTrayMenuState()), kTrayMenuClosed,
                            kTrayMenuRefresh);
}

void trayMenuClosed(uint32_t command) {
  if (trayWindow) win::postMessage(trayWindow, win::WM_NULL);
  platform::os::sleepMs(1);
  executeTrayCommand(command);
}

void executeTrayCommand(uint32_t id) {
  Settings& s = settings;
  // Single commands return from the switch. Ids that reach default are tested against the submenu
  // ranges below it.
  switch (id) {
    case 1:
      toggleFrontMode();
      return;
    case 2:
      togglePause();
      return;
    case 3:
      s.SHOWICON = s.SHOWICON ? 0 : 1;
      if (s.SHOWICON) {
        showIconList();
        // The timer belongs to the hidden state. Left running, its next tick would make
        // trayWindowProc hide the list just shown.
        if (trayWindow) win::killTimer(trayWindow, kIconTimer);
      } else {
        hideIconList();
        // Every three seconds trayWindowProc hides the list again if it has become visible.
        if (trayWindow) win::setTimer(trayWindow, kIconTimer, 3000);
      }
      return;
    case 8:
      s.SHOWFPS = s.SHOWFPS ? 0 : 1;
      return;
    case 11:
      s.FRAME = s.FRAME ? 0 : 1;
      return;
    case 12:
      s.ANTIALIAS = s.ANTIALIAS ? 0 : 1;
      return;
    case 13:
      s.WAITVB = s.WAITVB ? 0 : 1;
      // Unlike the toggles above, which only store a flag, this one is also passed to zuDraw at
      // once.
      zuDraw::SetWaitVB(s.WAITVB);
      return;
    case 15:
      zuStream::Stop();
      zuStream::Release();
      // A still picture is held as a surface of its own, so stopping the stream does not free it.
      // The handle is zeroed after the release so that a repeated command cannot release it twice.
      if (hooks.stillSurface && *hooks.stillSurface) {
        zuDraw::ReleaseObject(*hooks.stillSurface);
        *hooks.stillSurface = 0;
      }
      if (hooks.movieActive) *hooks.movieActive = 0;
      s.movieFile.clear();
      return;
    case 16:
      // Stored as 0 or 100 rather than 0 or 1, with 0 as the neutral value for filterRule.
      s.Movie_EDGE = s.Movie_EDGE ? 0 : 100;
      filterRule(s.Movie_EDGE, 0);
      return;
    case 18:
      s.Movie_SEPIA = s.Movie_SEPIA ? 0 : 100;
      filterRule(s.Movie_SEPIA, 0);
      return;
    case 19:
      return;
    case 20:
      // The movie work ends and the stream stops before the windows are asked to close. The main
      // window is hidden and unembedded first, and both WM_CLOSE messages are posted, so they are
      // handled only after this function has returned.
      finishMovie();
      zuStream::Stop();
      if (appState.mainWindow) {
        win::showWindow(appState.mainWindow, win::SW_HIDE);
        unembed(appState.mainWindow);
        win::postMessage(appState.mainWindow, win::WM_CLOSE);
      }
      if (trayWindow) win::postMessage(trayWindow, win::WM_CLOSE);
      return;
    default:
      break;
  }
  if (id >= 100 && id <= 110) {
    s.CPUUSE = int32_t(id - 100);
  } else if (id >= 200 && id <= 210) {
    s.GPUUSE = int32_t(id - 200);
  } else if (id >= 300 && id <= 302) {
    platform::os::setPriorityClass(priorityOf(int32_t(id - 300)));
    s.PRIORITYCLASS = int32_t(id - 300);
  } else if ((id >= 400 && id <= 402) || id == 404) {
    // DRAWNUM_PER4 is not written here: the value goes only to the hook, and without a hook the
    // choice has no effect.
    if (hooks.restartDrawFade) hooks.restartDrawFade(int32_t(id - 400));
  } else if (id >= 500 && id <= 520) {
    s.Movie_SATURATION = int32_t(id - 500) * 10;
    filterRule(s.Movie_SATURATION, 100);
  } else if (id >= 601 && id <= 608) {
    s.Movie_POSTERIZE = int32_t(id - 600) * 10;
    // The neutral value is 80, the entry without posterizing, whereas saturation and brightness
    // are neutral at 100.
    filterRule(s.Movie_POSTERIZE, 80);
  } else if (id >= 700 && id <= 720) {
    s.Movie_BRIGHTNESS = int32_t(id - 700) * 10;
    filterRule(s.Movie_BRIGHTNESS, 100);
  } else if (id >= 800 && id <= 808) {
    chooseMovie(id);
  } else if (id >= 900 && id <= 902) {
    s.SLOWMOTION = int32_t(id - 900);
  }
}

std::vector<platform::ui::FileFilter> movieFileFilters() {
  // The original lists, with the containers and pictures this system plays as well: every
  // container Debian's FFmpeg takes video from that a user's files come in (camcorder and
  // broadcast captures, DVD titles, phone clips, Flash and RealMedia files).
  return {
      {"MovieFile(*.avi;*.mpg;*.mpeg;*.wmv;*.mp4;*.mkv;*.webm;*.mov;*.m4v;*.ogv;*.ogg;*.ts;*.m2ts;*.mts;"
       "*.vob;*.flv;*.3gp;*.3g2;*.asf;*.divx;*.mxf;*.nut;*.rm;*.rmvb)",
       "*.avi;*.mpg;*.mpeg;*.wmv;*.mp4;*.mkv;*.webm;*.mov;*.m4v;*.ogv;*.ogg;*.ts;*.m2ts;*.mts;*.vob;*.flv;*."
       "3gp;"
       "*.3g2;*.asf;*.divx;*.mxf;*.nut;*.rm;*.rmvb"},
      {"静止画(*.jpg;*.bmp;*.gif;*.tga;*.png;*.jpeg;*.webp)", "*.jpg;*.bmp;*.gif;*.tga;*.png;*.jpeg;*.webp"},
      {"All(*.*)", "*.*"},
  };
}

void chooseMovieFile() {
  // The answer goes to the tray window; without one nothing can be chosen.
  if (!trayWindow) {
    movieFileChosen({});
    return;
  }
  platform::ui::FileDialog dialog;
  dialog.above = appState.mainWindow;
  dialog.title = "ファイルを開く";
  dialog.filters = movieFileFilters();
  dialog.selected = 0;
  // One open already only comes to the front; its answer is still to come.
  platform::ui::openFileDialog(dialog, trayWindow, kMovieFileChosen);
}

void movieFileChosen(const std::string& path) { openChosen(path); }
