// The headless backend's desktop: one stacking order of top-level windows, ours and the
// test's, with the state a window manager would keep about them.
#include "platform/win/headless_desktop.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/desktop_backend.h"
#include "platform/win/headless_win.h"

namespace platform::win {
namespace {

// Keeps an in-memory stacking order, bottom first, that answers the desktop questions and that
// tests change through the functions of namespace headless at the end. Those functions reach the
// object through model(), translate an Hwnd to a native id where needed, and call its add, raise,
// show and similar methods. Geometry and visibility are not stored here: they are read from the
// window core for our windows and from the backend for others. Ids of vanished windows may stay in
// the containers, so queries check existence when asked. Changes to order or visibility end in
// changed(), which posts to the one registered watcher.
class HeadlessDesktop final : public DesktopBackend {
 public:
  explicit HeadlessDesktop(Backend& backend) : backend_(backend) {}

  // Walks from the top down, so of two visible Desktop clients the higher one is returned. Hidden
  // ones were already dropped by stacking().
  uint64_t iconWindow() override {
    const std::vector<uint64_t> order = stacking();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (!isOwn(*it) && kindOf(*it) == headless::ClientKind::Desktop) return *it;
    return 0;
  }
  bool seeThrough(uint64_t native) override { return seeThrough_.count(native) > 0 && exists(native); }
  // The root is tested first because it has no entry in kinds_: kindOf() would report it as
  // Normal.
  bool desktopOwn(uint64_t native) override {
    if (native == backend_.rootNative()) return true;
    const headless::ClientKind k = kindOf(native);
    return exists(native) && !isOwn(native) &&
           (k == headless::ClientKind::Desktop || k == headless::ClientKind::Dock);
  }
  bool maximized(uint64_t native) override {
    NativeInfo info;
    if (isOwn(native) || !backend_.nativeInfo(native, &info)) return false;
    return info.maximized || fullscreen_.count(native) > 0;
  }
  // active_ is kept as set and checked only here, so an active window that has since gone away
  // reads as 0.
  uint64_t foreground() override { return active_ && exists(active_) ? active_ : 0; }
  uint64_t clientAt(Point pt) override {
    const std::vector<uint64_t> order = stacking();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (rectOf(*it).contains(pt)) return *it;
    return 0;
  }
  std::vector<uint64_t> stacking() override {
    std::vector<uint64_t> out;
    for (uint64_t n : stack_)
      if (exists(n) && visible(n)) out.push_back(n);
    return out;
  }

  bool setLayer(uint64_t own, DesktopLayer layer) override {
    if (!isOwn(own)) return false;
    // The layer is recorded even when the position stays the same, since desktopLayerTop() reads
    // it later.
    layers_[own] = layer;
    if (layer == DesktopLayer::Front) {
      // Erasing first keeps one entry per window; on a window not yet stacked it does nothing.
      std::erase(stack_, own);
      stack_.push_back(own);
    } else if (std::find(stack_.begin(), stack_.end(), own) == stack_.end()) {
      // A window manager puts a window of the desktop type at the top of the desktop layer.
      stack_.insert(stack_.begin() + static_cast<long>(desktopLayerTop()), own);
    }
    changed();
    return true;
  }
  bool restack(uint64_t own, StackPlace place, uint64_t sibling) override {
    if (!isOwn(own)) return false;
    // Checked before anything is erased, so a refused call leaves the order as it was.
    if (place != StackPlace::Bottom &&
        (!exists(sibling) || std::find(stack_.begin(), stack_.end(), sibling) == stack_.end()))
      return false;
    std::erase(stack_, own);
    if (place == StackPlace::Bottom) {
      stack_.insert(stack_.begin(), own);
    } else {
      // Looked up after the erase, which shifts positions. With [own, A, B] and AboveSibling A,
      // the erase gives [A, B], A is at 0, and inserting at 1 gives [A, own, B].
      auto at = std::find(stack_.begin(), stack_.end(), sibling);
      stack_.insert(place == StackPlace::AboveSibling ? at + 1 : at, own);
    }
    changed();
    return true;
  }
  void watchStacking(Hwnd target, uint32_t message) override {
    watchTarget_ = target;
    watchMessage_ = message;
  }
  bool screenSaverActive() override { return saver_; }
  bool seen(uint64_t own) override {
    if (!isOwn(own) || !visible(own)) return true;
    auto at = std::find(stack_.begin(), stack_.end(), own);
    if (at == stack_.end()) return true;
    // Only opaque visible windows above ours count as covers. For a 1000 x 1000 window coveredBy()
    // tolerates 1000 uncovered pixels, so a cover that leaves 200 at its corners still makes it
    // unseen.
    std::vector<Rect> covers;
    for (auto it = at + 1; it != stack_.end(); ++it)
      if (exists(*it) && visible(*it) && !seeThrough_.count(*it)) covers.push_back(rectOf(*it));
    return !coveredBy(rectOf(own), covers);
  }

  // ---- The test's side ----

  Hwnd add(headless::ClientKind kind, const std::string& className, Rect rect, bool see) {
    const Hwnd h = headless::addForeignWindow(0, className, "", rect, true);
    if (!h) return 0;
    // Callers hold the Hwnd, while every container here is keyed by the native id.
    const uint64_t n = nativeHandle(h);
    kinds_[n] = kind;
    if (see) seeThrough_.insert(n);
    if (kind == headless::ClientKind::Desktop)
      stack_.insert(stack_.begin(), n);
    else
      insertTop(n);
    changed();
    return h;
  }
  bool raise(uint64_t n) {
    if (!foreignInStack(n)) return false;
    std::erase(stack_, n);
    insertTop(n);
    changed();
    return true;
  }
  bool lower(uint64_t n) {
    if (!foreignInStack(n)) return false;
    std::erase(stack_, n);
    stack_.insert(stack_.begin(), n);
    changed();
    return true;
  }
  bool show(Hwnd h, bool visible) {
    NativeInfo info;
    if (!foreignInStack(nativeHandle(h)) || !backend_.nativeInfo(nativeHandle(h), &info)) return false;
    // Rectangle, visibility and maximised state are set together, so the current values are read
    // first and passed back with only the visibility changed. The place in stack_ stays, and the
    // window reappears where it was.
    headless::setForeignWindow(h, info.window, visible, info.maximized);
    changed();
    return true;
  }
  // Posts no watch message: neither the order nor the visibility changes.
  bool maximize(Hwnd h, bool on) {
    NativeInfo info;
    if (!foreignInStack(nativeHandle(h)) || !backend_.nativeInfo(nativeHandle(h), &info)) return false;
    return headless::setForeignWindow(h, info.window, info.visible, on);
  }
  bool fullscreen(uint64_t n, bool on) {
    if (!foreignInStack(n)) return false;
    if (on)
      fullscreen_.insert(n);
    else
      fullscreen_.erase(n);
    return true;
  }
  void activate(uint64_t n) { active_ = n; }
  void saver(bool on) { saver_ = on; }

 private:
  bool isOwn(uint64_t n) const { return ownWindowFromNative(n) != 0; }
  bool exists(uint64_t n) { return n && backend_.nativeExists(n); }
  // Guards the test's side: our own windows, vanished ones and those never added through add() are
  // refused.
  bool foreignInStack(uint64_t n) {
    return exists(n) && !isOwn(n) && std::find(stack_.begin(), stack_.end(), n) != stack_.end();
  }
  headless::ClientKind kindOf(uint64_t n) const {
    auto it = kinds_.find(n);
    return it == kinds_.end() ? headless::ClientKind::Normal : it->second;
  }
  bool visible(uint64_t n) {
    if (const Hwnd h = ownWindowFromNative(n)) return isWindowVisible(h);
    NativeInfo info;
    return backend_.nativeInfo(n, &info) && info.visible;
  }
  Rect rectOf(uint64_t n) {
    Rect r;
    if (const Hwnd h = ownWindowFromNative(n)) {
      getWindowRect(h, &r);
      return r;
    }
    NativeInfo info;
    return backend_.nativeInfo(n, &info) ? info.window : Rect{};
  }
  // False for other programs' windows, which have no Hwnd among our own; this is what stops the
  // loop in insertTop().
  bool topmostOwn(uint64_t n) {
    const Hwnd h = ownWindowFromNative(n);
    return h && (static_cast<uint32_t>(getWindowLongPtr(h, GWL_EXSTYLE)) & WS_EX_TOPMOST);
  }
  // Index just above the last window of the desktop layer (ours there, or Desktop clients).
  size_t desktopLayerTop() {
    // Counts the unbroken run from the bottom: [Desktop client, our Desktop window, Normal client]
    // gives 2. A Desktop client raised above a Normal one is not counted.
    size_t i = 0;
    while (i < stack_.size()) {
      const uint64_t n = stack_[i];
      const bool desktopLayer =
          isOwn(n) ? layers_[n] == DesktopLayer::Desktop : kindOf(n) == headless::ClientKind::Desktop;
      if (!desktopLayer) break;
      ++i;
    }
    return i;
  }
  // Goes below the topmost windows of ours that end the list: with [A, B, ours topmost], at drops
  // from 3 to 2 and the result is [A, B, n, ours].
  void insertTop(uint64_t n) {
    size_t at = stack_.size();
    while (at > 0 && topmostOwn(stack_[at - 1])) --at;
    stack_.insert(stack_.begin() + static_cast<long>(at), n);
  }
  // Posted rather than sent, so the watcher runs later from its message loop. The message carries
  // no details; the watcher has to query again.
  void changed() {
    if (watchTarget_) postMessage(watchTarget_, watchMessage_, 0, 0);
  }

  Backend& backend_;
  std::vector<uint64_t> stack_;  // bottom first
  std::map<uint64_t, headless::ClientKind> kinds_;
  std::map<uint64_t, DesktopLayer> layers_;
  std::set<uint64_t> seeThrough_;
  std::set<uint64_t> fullscreen_;
  uint64_t active_ = 0;
  bool saver_ = false;
  Hwnd watchTarget_ = 0;
  uint32_t watchMessage_ = 0;
};

// The name check must come before the static_cast, which is valid only for the headless backend's
// desktop. The null result makes the functions below return 0 or false, or do nothing.
HeadlessDesktop* model() {
  if (backendName() != "headless") return nullptr;
  return static_cast<HeadlessDesktop*>(currentBackend()->desktop());
}

}  // namespace

std::unique_ptr<DesktopBackend> makeHeadlessDesktop(Backend& backend) {
  return std::make_unique<HeadlessDesktop>(backend);
}

namespace headless {

Hwnd addClient(ClientKind kind, const std::string& className, Rect rect, bool seeThrough) {
  HeadlessDesktop* d = model();
  return d ? d->add(kind, className, rect, seeThrough) : 0;
}
bool raiseClient(Hwnd window) {
  HeadlessDesktop* d = model();
  return d && d->raise(nativeHandle(window));
}
bool lowerClient(Hwnd window) {
  HeadlessDesktop* d = model();
  return d && d->lower(nativeHandle(window));
}
bool showClient(Hwnd window, bool visible) {
  HeadlessDesktop* d = model();
  return d && d->show(window, visible);
}
bool setMaximized(Hwnd window, bool maximized) {
  HeadlessDesktop* d = model();
  return d && d->maximize(window, maximized);
}
bool setFullscreen(Hwnd window, bool fullscreen) {
  HeadlessDesktop* d = model();
  return d && d->fullscreen(nativeHandle(window), fullscreen);
}
// Window 0 is passed on as id 0, which foreground() reports as no active window.
void setActiveClient(Hwnd window) {
  if (HeadlessDesktop* d = model()) d->activate(window ? nativeHandle(window) : 0);
}
void setScreenSaverActive(bool active) {
  if (HeadlessDesktop* d = model()) d->saver(active);
}

}  // namespace headless

}  // namespace platform::win
