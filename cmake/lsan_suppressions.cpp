// Linked into sanitizer builds only. Leaks inside system libraries that we cannot
// free. SDL keeps per-thread error and hint state for the thread that opened the
// audio device; D-Bus keeps connection state that SDL or the GL driver opened; xcb keeps the replies
// and events it had queued when a window of another program went away under Xlib. GTK keeps
// its display, theme, accessibility bridge and font caches (fontconfig, Pango, cairo) for
// the life of the process; without frame pointers in those libraries a report often shows
// only the allocating library, GLib's g_malloc among them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2\nleak:libdbus-1\nleak:libxcb\n"
         "leak:libgtk-3\nleak:libgdk-3\nleak:libatk-bridge-2.0\nleak:libatk-1.0\nleak:libglib-2.0\n"
         "leak:libgobject-2.0\nleak:libgio-2.0\nleak:libfontconfig\nleak:libpango\nleak:libcairo\n"
         "leak:libharfbuzz\n";
}

// The runtime's __tls_get_addr interceptor takes a dynamic TLS block whose address happens to
// sit at a certain offset in its page for an old glibc's block header and reads a bogus range
// from it; the leak check at exit then crashes in its tracer ("Tracer caught signal 11") with
// no leak to report. Which test it hits depends only on where malloc put the block.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
