// Our StatusNotifierItem: the tray icon for desktops whose notification area is a
// StatusNotifierItem host (org.kde.StatusNotifierWatcher on the session bus).
//
// The item lives on a thread of its own with its own GLib main context, so the bus is answered
// while the program's thread draws, sleeps or runs a menu; what the host asks for is posted to
// the icon's owner through the thread-safe queue. The icon goes as pixmap data (ARGB32 in
// network byte order) in the sizes panels use; the tip is the tooltip's title. A host asks for
// the menu with ContextMenu and the program shows its own, or draws the model setTrayMenu() gave
// from the item's "Menu", a dbusmenu object (sni_menu.cpp).
//
// The item has a bus connection of its own, not GLib's shared one: a session bus that goes
// (a desktop restarting it, a test's private bus) closes it, and the item then tries the
// session bus's address again, more slowly each time up to every few seconds, until a bus
// answers there; it comes back on that one and registers with its watcher.
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/os/os.h"
#include "platform/ui/tray_internal.h"

namespace platform::ui::sni {
namespace {

// Runs fn on the context's own thread, always queued (g_main_context_invoke would run it here
// when the thread has not taken its context yet).
void queueOn(GMainContext* context, GSourceFunc fn, gpointer data) {
  // Attaching gives the context its own reference, so the one held here can be dropped at once. fn
  // has to return G_SOURCE_REMOVE, or the idle source would run again on every turn of the loop.
  GSource* idle = g_idle_source_new();
  g_source_set_callback(idle, fn, data, nullptr);
  g_source_attach(idle, context);
  g_source_unref(idle);
}

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

struct Item {
  // Fixed while the thread runs.
  win::Hwnd owner = 0;
  uint32_t id = 0;
  uint32_t callbackMessage = 0;
  uint32_t taskbarCreated = 0;
  std::string title;
  std::string name;
  std::vector<IconImage> icons;

  std::mutex lock;  // guards tip
  std::string tip;

  // The thread's.
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;  // null while no bus answers
  gulong closedId = 0;
  GSource* retry = nullptr;
  guint retryMs = 0;
  GDBusNodeInfo* node = nullptr;
  guint objectId = 0, menuId = 0, ownId = 0, watchId = 0;
  bool everRegistered = false;
  uint32_t lastActivate = 0;
  // Starts true so that the first click counts as single, whatever lastActivate holds.
  bool lastWasDouble = true;

  // Atomic because the item's thread writes it while registered() reads it from the program's
  // thread.
  std::atomic<bool> isRegistered{false};
  std::thread thread;
};

// At most one item exists. No lock guards this pointer, so start(), setTip() and stop() belong on
// one thread; the item's own thread gets its Item as an argument instead.
Item* gItem = nullptr;

void post(Item* it, uint32_t mouseMessage) {
  win::postMessageFromAnyThread(it->owner, it->callbackMessage, it->id, static_cast<intptr_t>(mouseMessage));
}

// A left click; a second within the double-click time is a double click, as a mouse gives it.
void activate(Item* it) {
  // With a double-click time of 400, clicks at 1000, 1300 and 1500 give down, double, down: the
  // third cannot pair with a click already used. The unsigned difference also survives a clock
  // wrap, as from 4294967200 to 100, which is 196.
  const uint32_t now = os::timeGetTime();
  if (!it->lastWasDouble && now - it->lastActivate <= win::getDoubleClickTime()) {
    post(it, win::WM_LBUTTONDBLCLK);
    it->lastWasDouble = true;
  } else {
    post(it, win::WM_LBUTTONDOWN);
    it->lastWasDouble = false;
  }
  // Activate reports a finished click with no separate release, so the button-up follows at once
  // in both cases.
  post(it, win::WM_LBUTTONUP);
  it->lastActivate = now;
}

GVariant* pixmaps(const Item* it) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (const IconImage& img : it->icons) {
    std::vector<uint8_t> bytes(img.argb.size() * 4);
    for (size_t i = 0; i < img.argb.size(); ++i) {  // network byte order
      // Shifting makes the order independent of the machine: 0x80112233 becomes the bytes 80 11 22
      // 33, alpha first.
      bytes[i * 4 + 0] = static_cast<uint8_t>(img.argb[i] >> 24);
      bytes[i * 4 + 1] = static_cast<uint8_t>(img.argb[i] >> 16);
      bytes[i * 4 + 2] = static_cast<uint8_t>(img.argb[i] >> 8);
      bytes[i * 4 + 3] = static_cast<uint8_t>(img.argb[i]);
    }
    // The array copies the bytes, so the vector may go at the end of this pass. The builder then
    // takes over the new variant through the @ in its format.
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", img.width, img.height, data);
  }
  return g_variant_builder_end(&b);
}

void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
              GDBusMethodInvocation* invocation, gpointer data) {
  auto* it = static_cast<Item*>(data);
  const std::string m = method;
  if (m == "Activate") {
    activate(it);
  } else if (m == "SecondaryActivate") {
    post(it, win::WM_LBUTTONDBLCLK);
    post(it, win::WM_LBUTTONUP);
    // The next Activate must start a new click, not pair with one from before this double click.
    it->lastWasDouble = true;
  } else if (m == "ContextMenu") {
    post(it, win::WM_RBUTTONDOWN);
    post(it, win::WM_RBUTTONUP);
  }
  // Each call is answered, also Scroll, which has no effect here; a caller left without a reply
  // would wait for its timeout.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                     GError**, gpointer data) {
  auto* it = static_cast<Item*>(data);
  const std::string p = property;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id" || p == "Title") return g_variant_new_string(it->title.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName") return g_variant_new_string("");
  if (p == "IconPixmap") return pixmaps(it);
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(menuPath());
  if (p == "ToolTip") {
    std::string tip;
    {
      std::lock_guard<std::mutex> g(it->lock);
      tip = it->tip;
    }
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    return g_variant_new("(s@a(iiay)ss)", "", none, tip.c_str(), "");
  }
  return nullptr;
}

const GDBusInterfaceVTable kVTable = {onMethod, onProperty, nullptr, {}};

void registerWithWatcher(Item* it) {
  // The call does not block: the reply arrives later on the item's own context, which run() made
  // the thread's default.
  g_dbus_connection_call(
      it->bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", it->name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* it = static_cast<Item*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
          g_variant_unref(reply);
          // Read before the flag is set: the first success gives false and posts nothing, while
          // one after a watcher restart gives true.
          const bool again = it->everRegistered;
          it->everRegistered = true;
          it->isRegistered = true;
          // The watcher came back (a panel restarted): the owner shows its icon again.
          if (again) win::postMessageFromAnyThread(it->owner, it->taskbarCreated, 0, 0);
        } else {
          // No retry here. The next attempt comes when the watcher's name appears on the bus
          // again.
          g_clear_error(&error);
        }
      },
      it);
}

void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  // GLib calls this for a watcher already present when the watch begins as well as for one that
  // comes later, so the first registration also goes this way.
  registerWithWatcher(static_cast<Item*>(data));
}

void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
  // everRegistered stays set, which is how the next registration is known to be a return.
  static_cast<Item*>(data)->isRegistered = false;
}

// A connection of our own to the session bus, never one that ends the process when it closes.
GDBusConnection* connectSession() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  if (!address) return nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_clear_error(&error);
  g_free(address);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

void scheduleRetry(Item* it);
void onClosed(GDBusConnection*, gboolean, GError*, gpointer data);

// Exports the item on a new connection, owns its name and watches for the watcher.
bool connectItem(Item* it) {
  it->bus = connectSession();
  if (!it->bus) return false;
  it->retryMs = 0;
  it->closedId = g_signal_connect(it->bus, "closed", G_CALLBACK(onClosed), it);
  it->objectId = g_dbus_connection_register_object(it->bus, kItemPath, it->node->interfaces[0], &kVTable, it,
                                                   nullptr, nullptr);
  it->menuId = exportMenu(it->bus);
  it->ownId = g_bus_own_name_on_connection(it->bus, it->name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                           nullptr, nullptr, nullptr);
  it->watchId = g_bus_watch_name_on_connection(it->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               onWatcherAppeared, onWatcherVanished, it, nullptr);
  return true;
}

// Lets the connection go; `flush`: the bus is still there and hears of it first.
void disconnectItem(Item* it, bool flush) {
  if (!it->bus) return;
  g_bus_unwatch_name(it->watchId);
  g_bus_unown_name(it->ownId);
  g_dbus_connection_unregister_object(it->bus, it->objectId);
  unexportMenu(it->bus, it->menuId);
  it->menuId = 0;
  g_signal_handler_disconnect(it->bus, it->closedId);
  if (flush) g_dbus_connection_flush_sync(it->bus, nullptr, nullptr);
  g_object_unref(it->bus);
  it->bus = nullptr;
  it->watchId = it->ownId = it->objectId = 0;
  it->closedId = 0;
  it->isRegistered = false;
}

gboolean onRetry(gpointer data) {
  auto* it = static_cast<Item*>(data);
  g_source_unref(it->retry);
  it->retry = nullptr;
  if (!connectItem(it)) scheduleRetry(it);
  return G_SOURCE_REMOVE;
}

void scheduleRetry(Item* it) {
  it->retryMs = it->retryMs ? std::min(it->retryMs * 2, 4000u) : 250;
  it->retry = g_timeout_source_new(it->retryMs);
  g_source_set_callback(it->retry, onRetry, it, nullptr);
  g_source_attach(it->retry, it->context);
}

// The bus went: the item waits for the next one at the same address.
void onClosed(GDBusConnection*, gboolean, GError*, gpointer data) {
  auto* it = static_cast<Item*>(data);
  disconnectItem(it, false);
  scheduleRetry(it);
}

void run(Item* it) {
  g_main_context_push_thread_default(it->context);
  it->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  if (!connectItem(it)) scheduleRetry(it);
  g_main_loop_run(it->loop);
  if (it->retry) {
    g_source_destroy(it->retry);
    g_source_unref(it->retry);
    it->retry = nullptr;
  }
  disconnectItem(it, true);
  // Let the bus library finish what the calls above left for this context.
  while (g_main_context_iteration(it->context, FALSE)) {
  }
  g_dbus_node_info_unref(it->node);
  g_main_context_pop_thread_default(it->context);
}

}  // namespace

bool watcherPresent() {
  GDBusConnection* bus = connectSession();
  if (!bus) return false;
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcherName),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_clear_error(&error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  gboolean has = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
  }
  return has;
}

bool start(const TrayIcon& icon, uint32_t taskbarCreated) {
  if (gItem) return true;
  // A session bus there now; should it go later, the item waits for the next one.
  GDBusConnection* bus = connectSession();
  if (!bus) return false;
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  auto* it = new Item;
  it->owner = icon.owner;
  it->id = icon.id;
  it->callbackMessage = icon.callbackMessage;
  it->taskbarCreated = taskbarCreated;
  it->title = icon.tip;
  it->tip = icon.tip;
  it->name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  for (int size : {16, 22, 24, 32, 48, 64}) {
    IconImage img = iconImage(icon.iconResource, size);
    if (!img.argb.empty()) it->icons.push_back(std::move(img));
  }
  it->context = g_main_context_new();
  it->loop = g_main_loop_new(it->context, FALSE);
  it->thread = std::thread(run, it);
  gItem = it;
  return true;
}

void setTip(const std::string& tip) {
  Item* it = gItem;
  if (!it) return;
  {
    std::lock_guard<std::mutex> g(it->lock);
    if (it->tip == tip) return;
    it->tip = tip;
  }
  queueOn(
      it->context,
      [](gpointer data) -> gboolean {
        auto* it = static_cast<Item*>(data);
        if (it->bus)
          g_dbus_connection_emit_signal(it->bus, nullptr, kItemPath, kItemInterface, "NewToolTip", nullptr,
                                        nullptr);
        return G_SOURCE_REMOVE;
      },
      it);
}

void stop() {
  Item* it = gItem;
  if (!it) return;
  gItem = nullptr;
  queueOn(
      it->context,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<Item*>(data)->loop);
        return G_SOURCE_REMOVE;
      },
      it);
  it->thread.join();
  g_main_loop_unref(it->loop);
  g_main_context_unref(it->context);
  delete it;
}

bool running() { return gItem != nullptr; }
// False between start() and the watcher's first reply, and again while the watcher is away, though
// running() stays true.
bool registered() { return gItem && gItem->isRegistered; }
std::string busName() { return gItem ? gItem->name : std::string(); }

}  // namespace platform::ui::sni
