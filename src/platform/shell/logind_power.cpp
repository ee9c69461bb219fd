// Power events from logind: PrepareForSleep(true/false) on the system bus.
//
// The signal is taken in a connection filter, which GDBus runs on its own worker thread,
// so nothing needs a GLib main loop on the program's thread; the filter only posts a
// message through the thread-safe queue.
#include <gio/gio.h>

#include <atomic>
#include <cstring>

#include "platform/shell/shell.h"

namespace platform::shell {
namespace {

constexpr const char* kMatchRule =
    "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.login1.Manager',"
    "member='PrepareForSleep',path='/org/freedesktop/login1'";

GDBusConnection* bus = nullptr;
guint filterId = 0;
std::atomic<win::Hwnd> powerTarget{0};

GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return message;
  const char* iface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  if (!iface || !member || std::strcmp(iface, "org.freedesktop.login1.Manager") != 0 ||
      std::strcmp(member, "PrepareForSleep") != 0)
    return message;
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(b)"))) return message;
  gboolean starting = FALSE;
  g_variant_get(body, "(b)", &starting);
  if (win::Hwnd target = powerTarget.load())
    win::postMessageFromAnyThread(target, win::WM_POWERBROADCAST,
                                  starting ? win::PBT_APMQUERYSUSPEND : win::PBT_APMRESUMESUSPEND, 0);
  return message;
}

}  // namespace

bool startPowerEvents(win::Hwnd target) {
  if (win::backendName() == "headless") return false;
  powerTarget = target;
  if (bus) return true;
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // A system bus restarted must not end the program (GLib would raise SIGTERM).
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  filterId = g_dbus_connection_add_filter(bus, onMessage, nullptr, nullptr);
  // Ask the bus to route the signal to us; the answer is not needed.
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "AddMatch", g_variant_new("(s)", kMatchRule), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, nullptr, nullptr);
  return true;
}

void stopPowerEvents() {
  powerTarget = 0;
  if (!bus) return;
  g_dbus_connection_remove_filter(bus, filterId);
  filterId = 0;
  g_object_unref(bus);
  bus = nullptr;
}

}  // namespace platform::shell
