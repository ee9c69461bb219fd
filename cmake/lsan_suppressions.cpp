// Linked into sanitizer builds only: leaks inside system libraries that we cannot
// free. SDL keeps per-thread error and hint state for the thread that opened the
// audio device; D-Bus keeps connection state that SDL or the GL driver opened; xcb
// keeps the replies and events it had queued when a window of another program or the
// connection went away under Xlib.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2\nleak:libdbus-1\nleak:libxcb\n";
}
