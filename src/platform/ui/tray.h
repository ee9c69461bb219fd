// The notification-area icon, popup menus and the file-open dialog.
//
// Tray icon. One icon per (owner, id), shown in whichever notification area the desktop has,
// decided when the first icon is added:
//   1. an XEmbed system tray (a manager owns _NET_SYSTEM_TRAY_S<screen>: Xfce, MATE, Cinnamon,
//      LXDE, trayer, KDE through its proxy): GTK 3's status icon, the icon scaled to the tray's
//      size;
//   2. else a StatusNotifierItem host (org.kde.StatusNotifierWatcher on the session bus: KDE
//      Plasma, GNOME with the AppIndicator extension, ...): our own StatusNotifierItem over
//      GDBus, the icon as pixmap data, registered again whenever the watcher comes back;
//   3. else none: one line on stderr says how to reach the menu without it (the caller's
//      `noTrayHint`). A tray that starts later still gets the icon.
// Clicks reach the owner as the icon's callback message, posted to the owner window with
// wParam = the icon's id and lParam = the mouse message, in the order Windows sends them:
// WM_LBUTTONDOWN, WM_LBUTTONUP, then for a second click within the double-click time
// WM_LBUTTONDBLCLK, WM_LBUTTONUP; the right button WM_RBUTTONDOWN, WM_RBUTTONUP. A
// StatusNotifierItem's Activate is a left click (two within the double-click time a double
// click), SecondaryActivate a double click, ContextMenu the right button. When a tray or
// watcher appears again after it was gone (a panel restarted), the owner gets the registered
// message "TaskbarCreated", as every top-level window did; the icon itself is shown again
// already.
//
// The double-click time is the desktop's (GTK's gtk-double-click-time); while the tray runs
// platform::win::getDoubleClickTime() answers it.
//
// Menus. A menu is a model (items with a text, a command, a tick, a grayed state, separators
// and submenus) shown as a GTK menu of check items at the pointer. Showing it returns at once:
// the program's loop (which runs GTK, see gtk_tray.cpp) goes on drawing while it is open, and
// the choice arrives later as a message to the owner. A tab in a text splits it into the label
// and a right-aligned second column.
//
// File-open dialog. GTK's file chooser above a window of ours, the filters in the order given
// with the selected one active; a file must exist. Patterns ("*.avi;*.mpg") match names without
// regard to case. It does not hold the loop either; its answer is a message too.
//
// Without a display (the headless window backend included), or once the program is closing (a
// session-end signal, a lost display), neither is shown and the answer "nothing chosen" is posted at once.
// When their owner goes (closePopups) they close without an answer; after the display is lost nothing is sent
// to it.
//
// All of this runs on the program's thread; the StatusNotifierItem answers the bus from a
// thread of its own inside the platform and posts what it hears.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/win.h"

namespace platform::ui {

// ---- Tray icon ------------------------------------------------------------------------------

enum class TrayKind { NoTray, XEmbed, StatusNotifier };

struct TrayIcon {
  win::Hwnd owner = 0;
  uint32_t id = 0;
  uint32_t callbackMessage = 0;
  std::string iconResource;  // an icon resource ("MAIN")
  std::string tip;
  std::string noTrayHint;  // the stderr line when there is no tray at all
};

// Adds the icon (adding it again updates it and shows it). False when no tray can ever show it
// (no display and no session bus, or the headless window backend: an offscreen run stays off
// the desktop); the icon is then only remembered.
bool addTrayIcon(const TrayIcon& icon);
bool modifyTrayTip(win::Hwnd owner, uint32_t id, std::string_view tip);
bool deleteTrayIcon(win::Hwnd owner, uint32_t id);
// Where the icon is shown now.
TrayKind trayKind();
// The icon's tip as the tray has it (tests).
std::string trayTip(win::Hwnd owner, uint32_t id);
// Where a status icon sits on the screen, false while it is not in a tray (tests).
bool trayIconRect(win::Hwnd owner, uint32_t id, win::Rect* rect);

// The StatusNotifierItem's bus name and object path while it is registered (tests), else
// empty.
std::string statusNotifierName();

// ---- Menus ----------------------------------------------------------------------------------

struct MenuItem {
  enum class Kind { Command, Separator, Submenu };
  Kind kind = Kind::Command;
  std::string text;
  uint32_t command = 0;
  bool checked = false;
  bool grayed = false;
  std::vector<MenuItem> items;  // a submenu's items

  static MenuItem separator() { return MenuItem{Kind::Separator, {}, 0, false, false, {}}; }
};
using Menu = std::vector<MenuItem>;

// Shows the menu at the pointer, above every window, and returns at once. When it closes,
// `message` is posted to `owner` with wParam = the chosen command (0: none). One menu at a
// time: while one is open another is not shown (false, nothing posted).
bool popupMenu(const Menu& menu, win::Hwnd owner, uint32_t message);
bool menuOpen();

// The menu a StatusNotifierItem host draws itself (com.canonical.dbusmenu, the item's "Menu"
// property: waybar, swaybar, Plasma's panel), where no GTK menu can show (a Wayland session
// without an X display): the model as popupMenu takes it. A choice posts `message` to `owner`
// with wParam = the command, as a popup's close does; a host about to show it gets `refresh`
// posted to the owner first (0: none), whose answer is setTrayMenu again, and the host hears
// of the new model. Kept while there is no item, shown once there is one.
void setTrayMenu(win::Hwnd owner, const Menu& menu, uint32_t message, uint32_t refresh);

// ---- File-open dialog ----------------------------------------------------------------------

struct FileFilter {
  std::string label;    // "MovieFile(*.avi;...)"
  std::string pattern;  // "*.avi;*.mpg"
};

struct FileDialog {
  win::Hwnd above = 0;  // the window of ours it stays above (0: none)
  std::string title;
  std::vector<FileFilter> filters;
  size_t selected = 0;  // index into filters
};

// Shows the chooser and returns at once. When it closes, `message` is posted to `owner` with
// wParam 1 when a file was chosen (takeChosenFile() gives its path) and 0 after Cancel. One at
// a time: while one is open it only comes to the front (false, nothing posted).
bool openFileDialog(const FileDialog& dialog, win::Hwnd owner, uint32_t message);
bool fileDialogOpen();
// The path the last chooser gave, once; empty after Cancel.
std::string takeChosenFile();

// Closes an open menu and chooser without an answer (their owner goes).
void closePopups();

// Whether a file name matches a filter's pattern: patterns separated by ';', '*' and '?'
// wildcards, letters without regard to case.
bool matchesFilePattern(std::string_view name, std::string_view pattern);

}  // namespace platform::ui
