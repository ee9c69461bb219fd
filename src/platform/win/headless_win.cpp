// The headless window backend: a display that exists only in memory.
#include "platform/win/headless_win.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "platform/os/os.h"
#include "platform/win/backend.h"
#include "platform/win/desktop_backend.h"

namespace platform::win {

namespace {

// Keeps a whole window system in memory: one table holds our native windows beside simulated
// windows of other programs, and a cursor moves inside a clip area or the screen. Input functions
// wrap each event in a closure and queue it; pumpEvents takes the queue and runs the closures on
// the calling thread, where they enter the window core through the input functions. Test functions
// reach the live backend through a single global pointer and return neutral results when it is
// null. Only the event queue and the wake flag are guarded by the mutex, so the window table and
// cursor belong to the program's thread.
constexpr uint64_t kRoot = 1;

// One table entry for both kinds of window, told apart by own. A parent given as the root id is
// stored as 0, so top-level tests compare with 0 alone.
struct NativeWindow {
  bool own = false;
  std::string className;
  std::string title;
  uint64_t parent = 0;  // 0: top-level
  Rect rect;            // own: client rectangle relative to the parent; foreign: screen rectangle
  bool visible = false;
  bool maximized = false;
  bool topmost = false;
  uint32_t style = 0;
  std::vector<Msg> messages;
};

// The size test must come first: this form of std::equal takes no end for b and would read past a
// shorter one. Only A to Z are folded; other bytes must match exactly.
bool sameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

class HeadlessBackend;
// Null while no headless backend is alive. The constructor sets it and the destructor clears it.
HeadlessBackend* gBackend = nullptr;

class HeadlessBackend final : public Backend {
 public:
  // Sizes below 1 are raised to 1, so the screen has at least one pixel for the cursor to stand
  // on.
  HeadlessBackend(int w, int h) : width_(std::max(w, 1)), height_(std::max(h, 1)) {
    cursor_ = Point{width_ / 2, height_ / 2};
    gBackend = this;
  }
  ~HeadlessBackend() override {
    // A replacement may be constructed while this one still exists. The test keeps the older
    // destructor from clearing the pointer to the newer backend.
    if (gBackend == this) gBackend = nullptr;
  }

  const char* name() const override { return "headless"; }
  int screenWidth() override { return width_; }
  int screenHeight() override { return height_; }
  uint64_t rootNative() override { return kRoot; }

  uint64_t createNative(Hwnd, const NativeCreate& c) override {
    // A parent must be 0, the root or a window in the table; otherwise creation fails with 0.
    if (c.parentNative && c.parentNative != kRoot && !windows_.count(c.parentNative)) return 0;
    NativeWindow w;
    w.own = true;
    w.className = c.className;
    w.title = c.title;
    w.parent = c.parentNative == kRoot ? 0 : c.parentNative;
    w.rect = c.client;
    w.style = c.style;
    const uint64_t id = nextOwn_++;
    windows_[id] = std::move(w);
    return id;
  }
  void destroyNative(uint64_t native) override { windows_.erase(native); }
  void setVisible(uint64_t native, bool visible) override {
    if (NativeWindow* w = get(native)) w->visible = visible;
  }
  void setClientRect(uint64_t native, const Rect& client) override {
    if (NativeWindow* w = get(native)) w->rect = client;
  }
  void setTitle(uint64_t native, std::string_view title) override {
    if (NativeWindow* w = get(native)) w->title = std::string(title);
  }
  void setStyle(uint64_t native, uint32_t style, uint32_t) override {
    if (NativeWindow* w = get(native)) w->style = style;
  }
  void setParentNative(uint64_t native, uint64_t parent, const Rect& client) override {
    if (NativeWindow* w = get(native)) {
      w->parent = parent == kRoot ? 0 : parent;
      // The rectangle is relative to the parent, so it is replaced together with the parent.
      w->rect = client;
    }
  }
  void setTopmost(uint64_t native, bool topmost) override {
    if (NativeWindow* w = get(native)) w->topmost = topmost;
  }
  void restack(uint64_t, uint64_t, bool) override {}  // our z-order is the core's
  void activate(uint64_t native) override { lastActivated_ = native; }

  bool nativeExists(uint64_t native) override { return native == kRoot || windows_.count(native) > 0; }
  bool nativeInfo(uint64_t native, NativeInfo* info) override {
    NativeWindow* w = get(native);
    if (!w || w->own || !info) return false;
    info->className = w->className;
    info->title = w->title;
    // Turns the stored 0 back into the root id, the reverse of what is done when a window is
    // added.
    info->parent = w->parent ? w->parent : kRoot;
    info->window = info->client = w->rect;
    // A window counts as visible only if its whole chain of parents is visible too.
    info->visible = w->visible && (!w->parent || visibleChain(w->parent));
    info->maximized = w->maximized;
    info->minimized = false;
    return true;
  }
  uint64_t findNative(uint64_t parent, uint64_t after, std::string_view className,
                      std::string_view title) override {
    const uint64_t p = parent == kRoot ? 0 : parent;
    // With after set, the scan skips up to and including that window: for A, B, C and after = A,
    // matching starts at B. An after that is not in the list gives 0.
    bool started = after == 0;
    for (uint64_t id : foreignOrder_) {
      if (!started) {
        started = id == after;
        continue;
      }
      const NativeWindow& w = windows_.at(id);
      if (w.parent != p) continue;
      if (!className.empty() && !sameNoCase(w.className, className)) continue;
      if (!title.empty() && w.title != title) continue;
      return id;
    }
    return 0;
  }
  uint64_t nativeAt(Point pt) override { return foreignAt(0, pt); }
  uint64_t stackNeighbour(uint64_t, bool) override { return 0; }
  void showNative(uint64_t native, bool visible) override {
    if (NativeWindow* w = get(native); w && !w->own) w->visible = visible;
  }
  bool postNative(uint64_t native, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    NativeWindow* w = get(native);
    // The root has no table entry, so a post to it succeeds without being recorded.
    if (!w) return native == kRoot;
    // The handle is left 0 because only the native id is known here; takeForeignMessages fills it
    // in.
    w->messages.push_back(Msg{0, message, wParam, lParam, os::timeGetTime(), cursor_});
    return true;
  }
  intptr_t sendNative(uint64_t native, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    postNative(native, message, wParam, lParam);
    return 0;
  }

  bool pumpEvents(uint32_t timeoutMs) override {
    std::vector<std::function<void()>> events;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A signal handler cannot notify a condition variable: the wait looks at the signal
      // count in short slices instead.
      auto ready = [&] { return !queue_.empty() || woken_ || os::pendingCloseSignals() > 0; };
      // On the virtual clock this never blocks; the queue is just drained.
      if (!ready() && timeoutMs > 0 && !os::virtualClockEnabled()) {
        // The deadline is checked between slices of 20 ms, so a 30 ms timeout with nothing
        // arriving takes about 40 ms. kWaitForever ignores the deadline.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!ready() && (timeoutMs == kWaitForever || std::chrono::steady_clock::now() < end))
          cv_.wait_for(lock, std::chrono::milliseconds(20), ready);
      }
      woken_ = false;
      // Events are swapped out and run after the lock is released, since an event that queues
      // another would otherwise lock the same mutex twice. Events queued meanwhile wait for the
      // next call.
      events.swap(queue_);
    }
    for (auto& e : events) e();
    // False after a timeout, a bare wake or a pending close signal: only events that ran count.
    return !events.empty();
  }
  void wake() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The flag makes a wake that comes before the wait count, as a notification alone would be
      // lost. Several wakes before one pump merge into one.
      woken_ = true;
    }
    cv_.notify_all();
  }
  bool canDeliver() override { return false; }

  void showCursor(bool visible) override { cursorVisible_ = visible; }
  void setCursorPos(Point pt) override { cursor_ = clampCursor(pt); }
  Point cursorPos() override { return cursor_; }
  void clipCursor(const Rect* rect) override {
    clip_ = rect ? std::optional<Rect>(*rect) : std::nullopt;
    // A new clip takes effect at once: a cursor at (320, 240) clipped to 100..200 on both axes
    // moves to (199, 199).
    cursor_ = clampCursor(cursor_);
  }
  void setCursorShape(std::string_view name) override { shape_ = std::string(name); }
  bool grabHotKey(uint32_t, uint32_t, bool) override { return true; }

  DesktopBackend* desktop() override {
    // Built on first request and then reused.
    if (!desktop_) desktop_ = makeHeadlessDesktop(*this);
    return desktop_.get();
  }

  // ---- Injection and test access ----

  void enqueue(std::function<void()> event) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(event));
    }
    cv_.notify_all();
  }

  Point moveCursor(Point pt) { return cursor_ = clampCursor(pt); }

  uint64_t addForeign(uint64_t parent, const std::string& cls, const std::string& title, Rect rect,
                      bool visible) {
    NativeWindow w;
    w.className = cls;
    w.title = title;
    w.parent = parent == kRoot ? 0 : parent;
    w.rect = rect;
    w.visible = visible;
    const uint64_t id = nextForeign_++;
    windows_[id] = std::move(w);
    // Appending puts each new window below the earlier ones. Every id in this list needs an entry
    // in windows_, because the searches use at(), which throws for a missing key.
    foreignOrder_.push_back(id);
    return id;
  }
  bool removeForeign(uint64_t native) {
    NativeWindow* w = get(native);
    if (!w || w->own) return false;
    // Children are collected first because the recursive calls erase from the map being walked.
    // Our own windows inside the removed one stay in the table.
    std::vector<uint64_t> children;
    for (auto& [id, c] : windows_)
      if (c.parent == native && !c.own) children.push_back(id);
    for (uint64_t c : children) removeForeign(c);
    windows_.erase(native);
    std::erase(foreignOrder_, native);
    return true;
  }
  // The pointer stays valid while other windows come and go, as std::map does not move its
  // elements, but not after this window is erased.
  NativeWindow* get(uint64_t native) {
    auto it = windows_.find(native);
    return it == windows_.end() ? nullptr : &it->second;
  }
  bool cursorVisible() const { return cursorVisible_; }
  const std::string& shape() const { return shape_; }
  uint64_t lastActivated() const { return lastActivated_; }

 private:
  bool visibleChain(uint64_t native) {
    NativeWindow* w = get(native);
    // A parent that is gone counts as hidden.
    if (!w) return false;
    return w->visible && (!w->parent || visibleChain(w->parent));
  }
  // The first hit in stacking order wins, then its children are searched the same way. The point
  // needs no translation because foreign children also use screen coordinates. A child is not
  // found where it sticks out of its parent.
  uint64_t foreignAt(uint64_t parent, Point pt) {
    for (uint64_t id : foreignOrder_) {
      const NativeWindow& w = windows_.at(id);
      if (w.parent != parent || !w.visible || !w.rect.contains(pt)) continue;
      uint64_t deeper = foreignAt(id, pt);
      return deeper ? deeper : id;
    }
    return 0;
  }
  Point clampCursor(Point p) const {
    // The clip replaces the screen as the limit; the two are not intersected.
    Rect area = clip_ ? *clip_ : Rect{0, 0, width_, height_};
    // Right and bottom are exclusive: on a 640 x 480 screen (700, -5) becomes (639, 0). The inner
    // max keeps the upper bound from falling below the lower for an empty rectangle, which
    // std::clamp does not allow.
    p.x = std::clamp(p.x, area.left, std::max(area.left, area.right - 1));
    p.y = std::clamp(p.y, area.top, std::max(area.top, area.bottom - 1));
    return p;
  }

  int width_, height_;
  std::map<uint64_t, NativeWindow> windows_;
  std::vector<uint64_t> foreignOrder_;  // top first
  // Both counters hand out keys for the same map, so they start far apart.
  uint64_t nextOwn_ = 0x200000;
  uint64_t nextForeign_ = 0x400000;
  uint64_t lastActivated_ = 0;
  Point cursor_;
  std::optional<Rect> clip_;
  bool cursorVisible_ = true;
  std::string shape_ = "arrow";

  std::unique_ptr<DesktopBackend> desktop_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> queue_;
  bool woken_ = false;
};

// Without a headless backend the event is dropped silently.
void inject(std::function<void()> event) {
  if (HeadlessBackend* b = gBackend) b->enqueue(std::move(event));
}

}  // namespace

void useHeadlessBackend(int screenW, int screenH) {
  installBackend(std::make_unique<HeadlessBackend>(screenW, screenH));
}

namespace headless {

void keyDown(uint32_t vk, Hwnd target) {
  inject([=] { inputKey(target, vk, true); });
}
void keyUp(uint32_t vk, Hwnd target) {
  inject([=] { inputKey(target, vk, false); });
}
void keyPress(uint32_t vk, Hwnd target) {
  // One closure holds both halves, so no other injected event can come between press and release.
  inject([=] {
    inputKey(target, vk, true);
    inputKey(target, vk, false);
  });
}
void mouseMove(int32_t x, int32_t y, Hwnd target) {
  inject([=] {
    // The cursor moves when the event runs, not when it is queued, so each queued move reports its
    // own clamped position.
    if (gBackend) inputMouseMove(target, gBackend->moveCursor(Point{x, y}));
  });
}
void buttonDown(int button, int32_t x, int32_t y, Hwnd target) {
  inject([=] {
    if (gBackend) inputMouseButton(target, button, true, gBackend->moveCursor(Point{x, y}));
  });
}
void buttonUp(int button, int32_t x, int32_t y, Hwnd target) {
  inject([=] {
    if (gBackend) inputMouseButton(target, button, false, gBackend->moveCursor(Point{x, y}));
  });
}
void activateApp(bool active) {
  inject([=] { inputActivateApp(active, 0); });
}
void powerEvent(uint32_t pbtEvent) {
  inject([=] { inputPowerEvent(pbtEvent); });
}
void sysCommand(uint32_t command, Hwnd target) {
  inject([=] { inputSysCommand(target, command); });
}
void close(Hwnd target) {
  inject([=] { inputClose(target); });
}
void hotKey(uint32_t modifiers, uint32_t vk) {
  inject([=] { inputHotKey(modifiers, vk); });
}

Hwnd addForeignWindow(Hwnd parent, const std::string& className, const std::string& title, Rect rect,
                      bool visible) {
  if (!gBackend) return 0;
  uint64_t parentNative = kRoot;
  if (parent) {
    parentNative = nativeHandle(parent);
    NativeWindow* p = gBackend->get(parentNative);
    // Only another foreign window can be the parent; one of ours is refused.
    if (!p || p->own) return 0;
  }
  return fromNativeHandle(gBackend->addForeign(parentNative, className, title, rect, visible));
}

bool setForeignWindow(Hwnd hwnd, Rect rect, bool visible, bool maximized) {
  if (!gBackend) return false;
  NativeWindow* w = gBackend->get(nativeHandle(hwnd));
  if (!w || w->own) return false;
  // Children keep their place when the parent moves, since their rectangles are in screen
  // coordinates. No message is sent.
  w->rect = rect;
  w->visible = visible;
  w->maximized = maximized;
  return true;
}

bool removeForeignWindow(Hwnd hwnd) { return gBackend && gBackend->removeForeign(nativeHandle(hwnd)); }

std::vector<Msg> takeForeignMessages(Hwnd hwnd) {
  std::vector<Msg> out;
  if (!gBackend) return out;
  if (NativeWindow* w = gBackend->get(nativeHandle(hwnd))) {
    // The swap hands over the messages and leaves the window's record empty in one step.
    out.swap(w->messages);
    for (Msg& m : out) m.hwnd = hwnd;
  }
  return out;
}

// Also answers for foreign windows, whose client field then holds the screen rectangle. An unknown
// window gives the defaults, with exists false.
NativeState nativeState(Hwnd hwnd) {
  NativeState st;
  if (!gBackend) return st;
  NativeWindow* w = gBackend->get(nativeHandle(hwnd));
  if (!w) return st;
  st.exists = true;
  st.visible = w->visible;
  st.topmost = w->topmost;
  st.parent = w->parent;
  st.client = w->rect;
  st.title = w->title;
  st.style = w->style;
  return st;
}

bool cursorVisible() { return gBackend ? gBackend->cursorVisible() : true; }
std::string cursorShape() { return gBackend ? gBackend->shape() : ""; }
uint64_t lastActivated() { return gBackend ? gBackend->lastActivated() : 0; }

}  // namespace headless

}  // namespace platform::win
