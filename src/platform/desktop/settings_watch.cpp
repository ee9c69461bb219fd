// Watching the desktop's wallpaper settings: GSettings' change signal on the background schemas
// that are installed (and GNOME's colour scheme, which picks the dark picture), and desktop.ini
// written, made or removed (a file monitor, inotify underneath).
//
// The watch runs on a thread of its own with its own main context, so nothing has to pump GLib
// on the program's thread; a burst of changes (a desktop sets several keys at once) becomes one
// message, 200 ms after the last change.
#include <gio/gio.h>

#include <thread>
#include <vector>

#include "platform/desktop/desktop_settings.h"
#include "platform/win/win.h"

namespace platform::desktop {
namespace {

// Runs fn on the context's own thread, always queued (g_main_context_invoke would run it here
// when the thread has not taken its context yet).
void queueOn(GMainContext* context, GSourceFunc fn, gpointer data) {
  GSource* idle = g_idle_source_new();
  g_source_set_callback(idle, fn, data, nullptr);
  g_source_attach(idle, context);
  g_source_unref(idle);
}

struct Watch {
  uintptr_t target = 0;
  uint32_t message = 0;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::vector<GSettings*> settings;
  GFileMonitor* monitor = nullptr;
  GSource* pending = nullptr;
};

Watch* gWatch = nullptr;

gboolean tell(gpointer data) {
  auto* w = static_cast<Watch*>(data);
  w->pending = nullptr;
  win::postMessageFromAnyThread(w->target, w->message, 0, 0);
  return G_SOURCE_REMOVE;
}

void changed(Watch* w) {
  if (w->pending) {
    g_source_destroy(w->pending);
    g_source_unref(w->pending);
  }
  w->pending = g_timeout_source_new(200);
  g_source_set_callback(w->pending, tell, w, nullptr);
  g_source_attach(w->pending, w->context);
}

void onSettings(GSettings*, gchar*, gpointer data) { changed(static_cast<Watch*>(data)); }

void onFile(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
  if (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT || event == G_FILE_MONITOR_EVENT_CREATED ||
      event == G_FILE_MONITOR_EVENT_DELETED || event == G_FILE_MONITOR_EVENT_MOVED_IN ||
      event == G_FILE_MONITOR_EVENT_MOVED_OUT || event == G_FILE_MONITOR_EVENT_RENAMED)
    changed(static_cast<Watch*>(data));
}

void run(Watch* w) {
  g_main_context_push_thread_default(w->context);
  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    for (const char* id : {"org.gnome.desktop.background", "org.cinnamon.desktop.background",
                           "org.mate.background", "org.gnome.desktop.interface"}) {
      GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
      if (!schema) continue;
      GSettings* s = g_settings_new(id);
      g_signal_connect(s, "changed", G_CALLBACK(onSettings), w);
      // Change signals come only for keys that were read once.
      gchar** keys = g_settings_schema_list_keys(schema);
      for (gchar** k = keys; k && *k; ++k) g_variant_unref(g_settings_get_value(s, *k));
      g_strfreev(keys);
      g_settings_schema_unref(schema);
      w->settings.push_back(s);
    }
  }
  GFile* file = g_file_new_for_path(desktopIniPath().c_str());
  w->monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  if (w->monitor) g_signal_connect(w->monitor, "changed", G_CALLBACK(onFile), w);

  g_main_loop_run(w->loop);

  if (w->pending) {
    g_source_destroy(w->pending);
    g_source_unref(w->pending);
  }
  if (w->monitor) {
    g_file_monitor_cancel(w->monitor);
    g_object_unref(w->monitor);
  }
  for (GSettings* s : w->settings) g_object_unref(s);
  while (g_main_context_iteration(w->context, FALSE)) {
  }
  g_main_context_pop_thread_default(w->context);
}

}  // namespace

void watchDesktopSettings(uintptr_t target, uint32_t message) {
  if (Watch* w = gWatch) {
    gWatch = nullptr;
    queueOn(
        w->context,
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<Watch*>(data)->loop);
          return G_SOURCE_REMOVE;
        },
        w);
    w->thread.join();
    g_main_loop_unref(w->loop);
    g_main_context_unref(w->context);
    delete w;
  }
  if (!target) return;
  auto* w = new Watch;
  w->target = target;
  w->message = message;
  w->context = g_main_context_new();
  w->loop = g_main_loop_new(w->context, FALSE);
  w->thread = std::thread(run, w);
  gWatch = w;
}

}  // namespace platform::desktop
