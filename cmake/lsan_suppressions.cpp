// Linked into the sanitizer builds of the program and the tests. Leak suppressions: the few
// process-long allocations of system libraries that nothing can free, each named as narrowly
// as the reports allow. Those libraries have no frame pointers, so a report's stack ends in the
// allocating library (LeakSanitizer's fast unwinder stops there) and the library's own name
// is all a suppression can match. Each library below is one that none of our code calls
// directly, so a leak of ours (through GLib, GTK, SDL, Xlib, ...) still shows.
//
// - libdbus-1: SDL's session-bus connection (dbus_bus_get_private, opened when the audio
//   subsystem starts for its thread-priority requests), which SDL closes only in SDL_Quit.
//   Our own D-Bus use is GDBus (GIO).
// - libfontconfig: Pango's font caches, the patterns of FcFontSetMatch on Pango's font-map
//   thread and of FcConfigSubstituteWithPat, FcDefaultSubstitute and FcPatternBuild when a
//   layout is measured (the dialog's base units, GTK's size requests).
// - libxcb: the replies and events xcb had queued when a window of another program went away
//   under Xlib (the preview's host window).
#include <cstdlib>

namespace {
// GTK's accessibility bridge looks up the session's accessibility bus once (atk-bridge,
// atspi_get_a11y_bus) and keeps what it read for the life of the process, allocated through
// g_malloc and libdbus: the sanitizer builds run without the bridge, so that GLib's
// allocations need no suppression.
[[maybe_unused]] const bool kNoAccessibilityBridge = setenv("NO_AT_BRIDGE", "1", 0) == 0;
}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libxcb.so\n";
}

// The runtime's __tls_get_addr interceptor takes a dynamic TLS block whose address happens to
// sit at a certain offset in its page for an old glibc's block header and reads a bogus range
// from it; the leak check at exit then crashes in its tracer ("Tracer caught signal 11") with
// no leak to report. Which test it hits depends only on where malloc put the block.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
