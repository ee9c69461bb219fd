// The tray's popup menu: built fresh from the settings each time it opens, shown at the
// pointer, and the chosen command carried out.
//
// The menu, top to bottom: 最前面に表示, 一時停止, アイコンを表示する, 表示数 (submenu),
// アンチエイリアス, フレーム, FPS表示, 垂直同期を合わせる, スローモーション (submenu) | アプリの優先度,
// CPU使用量, GPU使用量 (submenus) | ムービー読み込み (submenu: ファイルを開く, the recent movies),
// エッジ, ポスタリゼーション, 鮮やかさ, 明るさ (submenus), セピア, ムービー終了 | このメニューを閉じる |
// 終了. A tick means the item's condition holds; a submenu's title shows the current value, and
// the value's item is ticked when the submenu offers it (PRIORITYCLASS 3 shows "激高" with no
// tick, DRAWNUM_PER4 3 shows "3/4" with no tick).
//
// The movie and frame-driver parts of the commands belong to layers above or beside this one;
// the program hands them over once (setTrayHooks). Without them the movie items only change
// movieFile and the recent list, and ムービー終了 stays grayed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/ui/tray.h"
#include "platform/win/win.h"

struct TrayHooks {
  int (*finishMovieWork)() = nullptr;
  int (*openMovie)(const std::string& path, int64_t start) = nullptr;
  void (*restartDrawFade)(int32_t drawNumPer4) = nullptr;
  // The desktop's wallpaper composed afresh into the background surface.
  void (*repaintBackground)() = nullptr;
  int32_t* movieActive = nullptr;
  int32_t* stillSurface = nullptr;
  uint32_t* movieFilterMinMs = nullptr;
};
void setTrayHooks(const TrayHooks& hooks);
const TrayHooks& trayHooks();

// What the menu shows besides the settings.
struct TrayMenuState {
  int32_t frontMode = 0;
  int32_t paused = 0;
  bool antialiasAvailable = false;
  bool movieLoaded = false;  // a movie, playing or still, is the background
};
TrayMenuState currentTrayMenuState();

// The menu for these settings and this state.
platform::ui::Menu buildTrayMenu(const Settings& s, const TrayMenuState& state);

// Neither the menu nor the file chooser holds the program: frames go on while they are open.
// Their answers come back to the tray window as these messages (wParam: the chosen command;
// 1 when a file was chosen, 0 after Cancel), where the command is carried out.
constexpr uint32_t kTrayMenuClosed = platform::win::WM_APP + 102;
constexpr uint32_t kMovieFileChosen = platform::win::WM_APP + 103;
// A panel that draws the menu itself is about to show it: the model goes out afresh.
constexpr uint32_t kTrayMenuRefresh = platform::win::WM_APP + 104;

// The menu as it is now, for panels that draw it themselves (platform::ui::setTrayMenu); their
// choice comes as kTrayMenuClosed, as the popup's does.
void publishTrayMenu();

// Builds and shows the menu (also the right click in front mode); nothing while it is open
// already, and while the file chooser waits for an answer it comes to the front instead.
void showTrayMenu();
// The menu closed with this command (0: none): carried out.
void trayMenuClosed(uint32_t command);
// The command table.
void executeTrayCommand(uint32_t command);

// The file-open dialog for a movie or a still picture: its filters, first to last.
std::vector<platform::ui::FileFilter> movieFileFilters();
// Opens the file-open dialog; its answer comes as kMovieFileChosen.
void chooseMovieFile();
// The chooser's answer: the path, empty after Cancel.
void movieFileChosen(const std::string& path);
