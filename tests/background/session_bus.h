// A private session bus for a test: dbus-daemon --session, its address in
// DBUS_SESSION_BUS_ADDRESS for the test and the programs it starts while it lives.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace backgroundtest {

// Owns the daemon's process and changes the whole process's environment, so an instance has to
// exist before the code or child program that looks the bus up. Check ok() before using it.
class SessionBus {
 public:
  SessionBus() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    // In the child, descriptor 1 becomes the pipe's write end, which is where --print-address=1
    // writes. With --nofork the daemon stays in this very process, so pid_ is the one to signal
    // later.
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      if (const int devnull = open("/dev/null", O_WRONLY); devnull >= 0) dup2(devnull, 2);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
             static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit skips the exit handlers and buffered output copied
      // from the parent; the pipe then closes and the parent reads 0 bytes.
      _exit(127);
    }
    // The parent has to drop its own write end, or a child that dies without printing would leave
    // read() waiting for ever.
    close(fds[1]);
    char buf[512];
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) return;
    address_.assign(buf, size_t(n));
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == ' ')) address_.pop_back();
    // The old value is copied before setenv, which may invalidate getenv's pointer. hadPrevious_
    // tells an unset variable from an empty one.
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (old) previous_ = old;
    hadPrevious_ = old != nullptr;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~SessionBus() {
    if (hadPrevious_)
      setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (pid_ > 0) {
      // Waiting after the signal reaps the child, so no zombie stays and the daemon has ended when
      // the destructor returns.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return !address_.empty(); }
  // Whether a program owns `name` on the bus.
  bool hasOwner(const char* name) const {
    // A connection of its own to address_, not GLib's shared one, so closing it below disturbs
    // nobody else.
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!c) return false;
    // Waits at most 2000 ms; a call that fails returns null, and the name then counts as not
    // owned.
    GVariant* r = g_dbus_connection_call_sync(
        c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (r) {
      g_variant_get(r, "(b)", &owned);
      g_variant_unref(r);
    }
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
    return owned;
  }

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace backgroundtest
