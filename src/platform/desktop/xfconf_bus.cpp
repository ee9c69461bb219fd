// xfconf's settings from the xfconfd that runs: org.xfce.Xfconf's GetAllProperties, on a bus
// connection of our own that is closed again (the shared one would end the program when the bus
// goes), never auto-starting a daemon and waiting at most a second for an answer.
#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/desktop/desktop_internal.h"

namespace platform::desktop {

namespace {

constexpr int kTimeoutMs = 1000;

// The session bus the desktop's programs use, as GLib finds it, without X11 autolaunching
// (which would start a bus of its own).
std::string sessionBusAddress() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && a[0]) return a;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') {
    const std::string path = std::string(run) + "/bus";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      gchar* escaped = g_dbus_address_escape_value(path.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return {};
}

std::string scalarText(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    std::string s = scalarText(inner);
    g_variant_unref(inner);
    return s;
  }
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return g_variant_get_string(v, nullptr);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) return g_variant_get_boolean(v) ? "true" : "false";
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return std::to_string(g_variant_get_int32(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return std::to_string(g_variant_get_uint32(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return std::to_string(g_variant_get_int64(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64)) return std::to_string(g_variant_get_uint64(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT16)) return std::to_string(g_variant_get_int16(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT16)) return std::to_string(g_variant_get_uint16(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BYTE)) return std::to_string(g_variant_get_byte(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) {
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_dtostr(buf, sizeof buf, g_variant_get_double(v));
  }
  return {};
}

XfconfValue valueOf(GVariant* v) {
  XfconfValue out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_ARRAY)) {
    out.isArray = true;
    const gsize n = g_variant_n_children(v);
    for (gsize i = 0; i < n; ++i) {
      GVariant* item = g_variant_get_child_value(v, i);
      out.items.push_back(scalarText(item));
      g_variant_unref(item);
    }
  } else {
    out.text = scalarText(v);
  }
  return out;
}

struct Connecting {
  GDBusConnection* connection = nullptr;
  bool done = false;
};

void connected(GObject*, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Connecting*>(data);
  c->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  c->done = true;
}

// A connection to the bus at `address`, or null when it does not answer within the time-out (a
// stopped bus daemon must not hang the caller).
GDBusConnection* connectWithin(const std::string& address) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancel = g_cancellable_new();
  Connecting c;
  g_dbus_connection_new_for_address(address.c_str(),
                                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, cancel, connected, &c);
  const gint64 deadline = g_get_monotonic_time() + gint64(kTimeoutMs) * 1000;
  GSource* timer = g_timeout_source_new(guint(kTimeoutMs));
  g_source_set_callback(
      timer, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(timer, context);
  while (!c.done && g_get_monotonic_time() < deadline) g_main_context_iteration(context, TRUE);
  if (!c.done) {
    g_cancellable_cancel(cancel);
    while (!c.done) g_main_context_iteration(context, TRUE);
  }
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancel);
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return c.connection;
}

}  // namespace

std::optional<XfconfProperties> xfconfFromBus(const char* channel) {
  const std::string address = sessionBusAddress();
  if (address.empty()) return std::nullopt;
  GDBusConnection* bus = connectWithin(address);
  if (!bus) return std::nullopt;
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "GetAllProperties",
      g_variant_new("(ss)", channel, "/backdrop"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kTimeoutMs, nullptr, &error);
  std::optional<XfconfProperties> result;
  if (reply) {
    result.emplace();
    GVariant* all = g_variant_get_child_value(reply, 0);
    GVariantIter it;
    g_variant_iter_init(&it, all);
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&it, "{&sv}", &name, &value)) {
      (*result)[name] = valueOf(value);
      g_variant_unref(value);
    }
    g_variant_unref(all);
    g_variant_unref(reply);
  } else if (error) {
    // xfconfd answered that the channel or the property is not there: it runs and holds
    // nothing, which is an answer (its files are what it read itself).
    gchar* remote = g_dbus_error_get_remote_error(error);
    if (remote && g_str_has_prefix(remote, "org.xfce.Xfconf")) result.emplace();
    g_free(remote);
  }
  if (error) g_error_free(error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return result;
}

}  // namespace platform::desktop
