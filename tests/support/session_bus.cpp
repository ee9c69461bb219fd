/*
 * Starts a dbus-daemon as a child process, learns its address through a pipe, and plays the
 * panel's side of the tray protocol on a bus. Watcher runs a GLib main loop on a thread of its
 * own: up() and down() hand their work to it through invoke(), and method() is called back there
 * when an item registers. The calls that question an item are synchronous and run on the caller's
 * thread. lastItem_ crosses between the threads under lock_, registrations as an atomic.
 */
#include "session_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

SessionBus::SessionBus(const std::string& socketPath) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string listen = "--address=unix:path=" + socketPath;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    // The daemon's notes and those of the services it starts are not the test's.
    if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, 2);
    if (socketPath.empty())
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
             static_cast<char*>(nullptr));
    else
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", listen.c_str(),
             static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent's write end goes before the read: if the child cannot exec the daemon and exits
  // with 127, no writer is left, so read() returns 0 instead of blocking and address_ stays empty.
  close(fds[1]);
  char buf[512];
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (n > 0) {
    address_.assign(buf, static_cast<size_t>(n));
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == ' ')) address_.pop_back();
  }
}

SessionBus::~SessionBus() { stop(); }

void SessionBus::stop() {
  // The -1 set below makes the destructor's call after an explicit stop() do nothing. address_ is
  // kept, so ok() tells that the daemon once answered.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

Watcher::Watcher(const std::string& address) {
  bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  node_ = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "</interface></node>",
      nullptr);
  thread_ = std::thread([this] {
    // GDBus dispatches an object's calls on the thread-default context of the thread that
    // registered it, which is why up() does its work here.
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

Watcher::~Watcher() {
  // The thread uses context_ and loop_, so it is joined before either is released.
  g_main_loop_quit(loop_);
  thread_.join();
  g_dbus_node_info_unref(node_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  if (bus) g_object_unref(bus);
}

void Watcher::method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* name,
                     GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  auto* w = static_cast<Watcher*>(data);
  if (std::string(name) == "RegisterStatusNotifierItem") {
    const gchar* item = nullptr;
    g_variant_get(params, "(&s)", &item);
    {
      std::lock_guard<std::mutex> g(w->lock_);
      // An item may register with an object path instead of a bus name; the sender is then the
      // name to call. "/StatusNotifierItem" from ":1.7" is kept as ":1.7".
      w->lastItem_ = item && item[0] == '/' ? std::string(sender) : std::string(item ? item : "");
    }
    // Counted after the name is stored, so a test that sees the count rise finds the item in
    // lastItem().
    ++w->registrations;
  }
  g_dbus_method_invocation_return_value(inv, nullptr);
}

// Runs f on the loop thread and blocks until it has finished. The wait also keeps done and call
// alive, which are on this stack.
void Watcher::invoke(const std::function<void()>& f) {
  std::atomic<bool> done{false};
  struct Call {
    const std::function<void()>* f;
    std::atomic<bool>* done;
  } call{&f, &done};
  g_main_context_invoke(
      context_,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Call*>(p);
        (*c->f)();
        *c->done = true;
        return G_SOURCE_REMOVE;
      },
      &call);
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Watcher::up() {
  if (!bus) return;
  invoke([this] {
    static const GDBusInterfaceVTable vt = {method, nullptr, nullptr, {}};
    // The object is there before the name is requested, so a client that sees the name appear can
    // call it.
    objectId_ = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node_->interfaces[0], &vt,
                                                  this, nullptr, nullptr);
    ownId_ = g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          nullptr, nullptr, nullptr, nullptr);
  });
}

void Watcher::down() {
  if (!bus) return;
  invoke([this] {
    g_bus_unown_name(ownId_);
    g_dbus_connection_unregister_object(bus, objectId_);
  });
}

// Blocks for up to 3000 ms. The result is the caller's to unref, null on an error or timeout; a
// floating args is consumed.
GVariant* Watcher::callItem(const std::string& item, const char* method, GVariant* args) {
  return g_dbus_connection_call_sync(bus, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                     method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
}

std::string Watcher::tooltip(const std::string& item) {
  GVariant* r =
      g_dbus_connection_call_sync(bus, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                                  "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
  if (!r) return {};
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  const gchar* title = nullptr;
  // The & strings point into v, so the title is copied before v is released.
  g_variant_get(v, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
  std::string t = title ? title : "";
  g_variant_unref(v);
  g_variant_unref(r);
  return t;
}

int Watcher::pixmapCount(const std::string& item) {
  GVariant* r =
      g_dbus_connection_call_sync(bus, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                                  "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
  if (!r) return 0;
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  const int n = static_cast<int>(g_variant_n_children(v));
  g_variant_unref(v);
  g_variant_unref(r);
  return n;
}

std::string Watcher::lastItem() {
  std::lock_guard<std::mutex> g(lock_);
  return lastItem_;
}
