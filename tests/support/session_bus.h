// A private session bus for a test (dbus-daemon --session) and the StatusNotifierWatcher side of
// the tray protocol, played by the test on a connection and a thread of its own, as a panel
// that hosts StatusNotifierItems does.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class SessionBus {
 public:
  // A bus on an address of the daemon's choosing; or, with `socketPath`, on that socket, so that
  // a bus started again there is the same session bus to its clients.
  explicit SessionBus(const std::string& socketPath = "");
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool ok() const { return !address_.empty(); }
  const std::string& address() const { return address_; }
  // The daemon goes, as a session bus does that is killed or restarted.
  void stop();

 private:
  pid_t pid_ = -1;
  std::string address_;
};

struct Watcher {
  explicit Watcher(const std::string& address);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  bool ok() const { return bus != nullptr; }
  // The watcher's name owned on the bus, or given up.
  void up();
  void down();
  GVariant* callItem(const std::string& item, const char* method, GVariant* args);
  // The item's ToolTip title, empty without an answer.
  std::string tooltip(const std::string& item);
  int pixmapCount(const std::string& item);
  std::string lastItem();

  GDBusConnection* bus = nullptr;
  std::atomic<int> registrations{0};

 private:
  void invoke(const std::function<void()>& f);
  static void method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* name,
                     GVariant* params, GDBusMethodInvocation* inv, gpointer data);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  guint ownId_ = 0, objectId_ = 0;
  GDBusNodeInfo* node_ = nullptr;
  std::mutex lock_;
  std::string lastItem_;
};
