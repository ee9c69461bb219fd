// Inside the tray: what the status-icon side (gtk_tray.cpp), the StatusNotifierItem side
// (sni_tray.cpp) and the menus (gtk_menu.cpp) share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/tray.h"

struct _GDBusConnection;  // GDBusConnection

namespace platform::ui {

// An icon picture as ARGB32 pixels, one uint32 per pixel (alpha in the top byte).
struct IconImage {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};

// The icon resource decoded and scaled to size x size (GdkPixbuf, no display needed); empty
// when the resource is missing or does not decode.
IconImage iconImage(const std::string& resource, int size);

// GTK's main context runs from the program's message loop from now on (the X11 window backend
// waits on its descriptors too), so GTK windows live while the loop goes on with its frames.
void runGtkFromLoop();

namespace sni {

// True when a StatusNotifierWatcher owns its name on the session bus (a short call; false
// without a session bus).
bool watcherPresent();
// Starts the item for the icon: owns a bus name, exports the item and registers it with the
// watcher now and whenever the watcher comes back (then posting `taskbarCreated` to the
// owner). False without a session bus.
bool start(const TrayIcon& icon, uint32_t taskbarCreated);
// The new tip, announced with NewToolTip.
void setTip(const std::string& tip);
void stop();
bool running();
// Registered with a watcher at the moment.
bool registered();
// "org.kde.StatusNotifierItem-<pid>-1" while running, else empty.
std::string busName();

// The menu's dbusmenu object (sni_menu.cpp) on the item's connection: its path, exported and
// taken back with the item.
const char* menuPath();
unsigned exportMenu(::_GDBusConnection* bus);
void unexportMenu(::_GDBusConnection* bus, unsigned id);

}  // namespace sni
}  // namespace platform::ui
