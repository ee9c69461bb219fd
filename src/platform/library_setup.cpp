// What the process asks of GLib before any library beneath the platform runs.
#include <gio/gio.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/platform.h"

namespace platform {
namespace {

// Runs for every connection that closes, before GLib's own handler, which would raise SIGTERM
// for one with exit-on-close (every g_bus_get() connection, whoever took it: dconf, GVfs, ...).
gboolean keepRunning(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count > 0 && G_VALUE_HOLDS(&values[0], G_TYPE_DBUS_CONNECTION))
    g_dbus_connection_set_exit_on_close(G_DBUS_CONNECTION(g_value_get_object(&values[0])), FALSE);
  return TRUE;  // stays for the next one
}

std::string_view fieldText(const GLogField& f) {
  if (!f.value) return {};
  const char* text = static_cast<const char*>(f.value);
  return f.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(f.length));
}

// dconf keeps a cache beside its settings in the user's runtime directory (the home's cache
// directory when there is none); where it cannot make it, it still reads every setting and
// says so once per read.
bool knownNoise(std::string_view domain, GLogLevelFlags level, std::string_view message) {
  return domain == "dconf" && (level & G_LOG_LEVEL_CRITICAL) &&
         message.find("unable to create directory") != std::string_view::npos &&
         message.find("dconf will not work properly") != std::string_view::npos;
}

GLogWriterOutput writeLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  std::string_view domain, message;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = fieldText(fields[i]);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = fieldText(fields[i]);
  }
  if (knownNoise(domain, level, message)) return G_LOG_WRITER_HANDLED;
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void setUpLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The class's signals exist once it has been made.
    g_type_class_unref(g_type_class_ref(G_TYPE_DBUS_CONNECTION));
    g_signal_add_emission_hook(g_signal_lookup("closed", G_TYPE_DBUS_CONNECTION), 0, keepRunning, nullptr,
                               nullptr);
    g_log_set_writer_func(writeLog, nullptr, nullptr);
  });
}

}  // namespace platform
