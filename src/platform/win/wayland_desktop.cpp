// What the live wallpaper asks of a Wayland desktop: other programs' windows as the
// foreign-toplevel protocol tells of them (which is active, which are maximised or full screen
// and on which output), whether the session is idle, whether our window is seen, and our
// window's layer.
#include <algorithm>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "platform/os/os.h"
#include "platform/win/wayland_internal.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace platform::win::wayland {

namespace {

// As long as an X server waits before its screen saver starts: a session idle that long
// counts as blanked.
constexpr uint32_t kIdleAfterMs = 600000;

// For listeners registered with the backend itself as data. The window handles' listener carries a
// HandleData instead and goes through toplevel().
WaylandBackend* of(void* data) { return static_cast<WaylandBackend*>(data); }

// One is allocated per window handle in managerToplevel() and freed in handleClosed() or
// releaseDesktopGlobals(). It holds the id rather than a pointer to the Toplevel, so a lookup
// after the entry is gone gives null.
struct HandleData {
  WaylandBackend* backend;
  uint64_t id;
};

Toplevel* toplevel(void* data) {
  auto* d = static_cast<HandleData*>(data);
  auto it = d->backend->toplevels_.find(d->id);
  return it == d->backend->toplevels_.end() ? nullptr : it->second.get();
}

// Title, app id and state are gathered in the pending fields and take effect together in
// handleDone(), so readers never see a half-applied update.
void handleTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
  if (Toplevel* t = toplevel(data)) t->pendingTitle = title ? title : "";
}
void handleAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
  if (Toplevel* t = toplevel(data)) t->pendingAppId = appId ? appId : "";
}
// Unlike the title and state, outputs change at once, without waiting for handleDone(). An output
// already listed is not added twice.
void handleOutputEnter(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
  if (Toplevel* t = toplevel(data))
    if (std::find(t->outputs.begin(), t->outputs.end(), output) == t->outputs.end())
      t->outputs.push_back(output);
}
void handleOutputLeave(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
  if (Toplevel* t = toplevel(data)) std::erase(t->outputs, output);
}
void handleState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
  Toplevel* t = toplevel(data);
  if (!t) return;
  // Each event carries the full set of states, so the flags start from false: after [maximized,
  // activated], an event with just [activated] ends the maximised state.
  t->pendingMaximized = t->pendingFullscreen = t->pendingActivated = t->pendingMinimized = false;
  const auto* s = static_cast<const uint32_t*>(states->data);
  // The array's size is in bytes: 8 bytes hold two states.
  for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
    switch (s[i]) {
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED:
        t->pendingMaximized = true;
        break;
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED:
        t->pendingMinimized = true;
        break;
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED:
        t->pendingActivated = true;
        break;
      case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN:
        t->pendingFullscreen = true;
        break;
      default:
        break;
    }
  }
}
// Pending values are copied, not cleared, so an update that changes only the title carries the
// earlier state over unchanged. The announced flag lets foreground() and clientAt() consider the
// window from now on.
void handleDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
  Toplevel* t = toplevel(data);
  if (!t) return;
  t->appId = t->pendingAppId;
  t->title = t->pendingTitle;
  t->maximized = t->pendingMaximized;
  t->fullscreen = t->pendingFullscreen;
  t->activated = t->pendingActivated;
  t->minimized = t->pendingMinimized;
  t->announced = true;
  static_cast<HandleData*>(data)->backend->toplevelsChanged();
}
void handleClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* d = static_cast<HandleData*>(data);
  d->backend->toplevels_.erase(d->id);
  zwlr_foreign_toplevel_handle_v1_destroy(handle);
  // Taken out before d is deleted, as the notification below still needs the backend. That comes
  // last, when the window is already gone from toplevels_.
  WaylandBackend* b = d->backend;
  delete d;
  b->toplevelsChanged();
}
void handleParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    handleTitle, handleAppId, handleOutputEnter, handleOutputLeave,
    handleState, handleDone,  handleClosed,      handleParent};

// The id drawn here serves as the window's native id in the desktop's answers. The entry is stored
// before the listener is attached, so the handle's events find it; it stays unannounced until the
// first handleDone().
void managerToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
  WaylandBackend* b = of(data);
  const uint64_t id = b->nextToplevel_++;
  auto t = std::make_unique<Toplevel>();
  t->handle = handle;
  b->toplevels_[id] = std::move(t);
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, new HandleData{b, id});
}
// The compositor will announce no more windows. Clearing the pointer keeps releaseDesktopGlobals()
// from destroying the manager a second time; windows already known stay in toplevels_.
void managerFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
  WaylandBackend* b = of(data);
  if (b->toplevelManager_ == manager) b->toplevelManager_ = nullptr;
  zwlr_foreign_toplevel_manager_v1_destroy(manager);
}
const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {managerToplevel, managerFinished};

// Both idle protocols write the same flag; bindIdleNotification() keeps just one of them in use at
// a time.
void idled(void* data, ext_idle_notification_v1*) { of(data)->idle_ = true; }
void resumed(void* data, ext_idle_notification_v1*) { of(data)->idle_ = false; }
const ext_idle_notification_v1_listener kIdleListener = {idled, resumed};

void kdeIdled(void* data, org_kde_kwin_idle_timeout*) { of(data)->idle_ = true; }
void kdeResumed(void* data, org_kde_kwin_idle_timeout*) { of(data)->idle_ = false; }
const org_kde_kwin_idle_timeout_listener kKdeIdleListener = {kdeIdled, kdeResumed};

}  // namespace

// A second global of this kind is ignored. The version is the lower of the offered one and 3, the
// version that brought the parent event: an offer of 2 binds 2, an offer of 5 binds 3.
void WaylandBackend::bindToplevels(wl_registry* registry, uint32_t name, uint32_t version) {
  if (toplevelManager_) return;
  toplevelManager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
      wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
  zwlr_foreign_toplevel_manager_v1_add_listener(toplevelManager_, &kManagerListener, this);
}

void WaylandBackend::bindIdle(wl_registry* registry, uint32_t name, uint32_t version) {
  if (idleNotifier_) return;
  idleNotifier_ = static_cast<ext_idle_notifier_v1*>(
      wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, std::min(version, 1u)));
  // Does nothing yet when no seat is known; the notification is then made by a later call.
  bindIdleNotification();
}

void WaylandBackend::bindKdeIdle(wl_registry* registry, uint32_t name, uint32_t version) {
  if (kdeIdle_) return;
  kdeIdle_ = static_cast<org_kde_kwin_idle*>(
      wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, std::min(version, 1u)));
  bindIdleNotification();
}

// The standard protocol where the compositor has it, else KDE's (the globals may come in any
// order: a KDE timeout made first gives way to the standard one).
void WaylandBackend::bindIdleNotification() {
  // Idle time is measured for a seat, so this has to be called again once there is one. Repeated
  // calls are harmless, because each branch checks that its object does not exist yet.
  if (!seat_) return;
  if (idleNotifier_ && !idleNotification_) {
    if (kdeIdleTimeout_) org_kde_kwin_idle_timeout_release(kdeIdleTimeout_);
    kdeIdleTimeout_ = nullptr;
    idleNotification_ = ext_idle_notifier_v1_get_idle_notification(idleNotifier_, kIdleAfterMs, seat_);
    ext_idle_notification_v1_add_listener(idleNotification_, &kIdleListener, this);
  } else if (!idleNotifier_ && kdeIdle_ && !kdeIdleTimeout_) {
    kdeIdleTimeout_ = org_kde_kwin_idle_get_idle_timeout(kdeIdle_, seat_, kIdleAfterMs);
    org_kde_kwin_idle_timeout_add_listener(kdeIdleTimeout_, &kKdeIdleListener, this);
  }
}

// Each idle notification or timeout goes before the global it was made from. Pointers are set to
// null so that the bind functions, which return early on a non-null one, can bind again.
void WaylandBackend::releaseDesktopGlobals() {
  if (idleNotification_) ext_idle_notification_v1_destroy(idleNotification_);
  idleNotification_ = nullptr;
  if (idleNotifier_) ext_idle_notifier_v1_destroy(idleNotifier_);
  idleNotifier_ = nullptr;
  if (kdeIdleTimeout_) org_kde_kwin_idle_timeout_release(kdeIdleTimeout_);
  kdeIdleTimeout_ = nullptr;
  if (kdeIdle_) org_kde_kwin_idle_destroy(kdeIdle_);
  kdeIdle_ = nullptr;
  for (auto& [id, t] : toplevels_) {
    // The HandleData is reachable only as the proxy's user data, so it must be fetched and freed
    // before the handle is destroyed.
    delete static_cast<HandleData*>(
        const_cast<void*>(wl_proxy_get_user_data(reinterpret_cast<wl_proxy*>(t->handle))));
    zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
  }
  toplevels_.clear();
  if (toplevelManager_) zwlr_foreign_toplevel_manager_v1_destroy(toplevelManager_);
  toplevelManager_ = nullptr;
}

void WaylandBackend::toplevelsChanged() {
  // Window events can arrive while no desktop object exists; they are then recorded without a
  // notification.
  if (desktop_) desktop_->changed();
}

// ---- The desktop's answers ------------------------------------------------------------------

bool WaylandDesktop::desktopOwn(uint64_t native) { return native == WaylandBackend::kRoot; }

// A minimised window keeps its maximised state but covers nothing, so it gives false. So does an
// id that is not in toplevels_.
bool WaylandDesktop::maximized(uint64_t native) {
  auto it = b_.toplevels_.find(native);
  return it != b_.toplevels_.end() && !it->second->minimized &&
         (it->second->maximized || it->second->fullscreen);
}

uint64_t WaylandDesktop::foreground() {
  for (const auto& [id, t] : b_.toplevels_)
    if (t->announced && t->activated) return id;
  return 0;
}

// Where other programs' windows lie is not told; what is known is which output a maximised or
// full-screen one fills, and which one is active.
uint64_t WaylandDesktop::clientAt(Point pt) {
  // First the output under the point is found, then a window filling it. With outputs at x 0 to
  // 1920 and 1920 to 3840, the point (2000, 100) selects the second; a point outside every output
  // gives 0.
  wl_output* at = nullptr;
  for (const auto& o : b_.outputs_) {
    const Rect r = b_.outputRect(*o);
    if (r.contains(pt)) at = o->output;
  }
  if (!at) return 0;
  uint64_t found = 0;
  for (const auto& [id, t] : b_.toplevels_) {
    if (!t->announced || t->minimized || !(t->maximized || t->fullscreen)) continue;
    if (std::find(t->outputs.begin(), t->outputs.end(), at) == t->outputs.end()) continue;
    // The first match is a fallback that an active window replaces: for A inactive, B active, C
    // inactive, found goes from A to B and stays there.
    if (t->activated || !found) found = id;
  }
  return found;
}

// Lists only our visible windows without a parent, ordered by native id. Other programs' windows
// are left out, as their place in the stack is not known.
std::vector<uint64_t> WaylandDesktop::stacking() {
  std::vector<uint64_t> out;
  for (const auto& [native, w] : b_.own_)
    if (w.visible && !w.parent) out.push_back(native);
  std::sort(out.begin(), out.end());
  return out;
}

bool WaylandDesktop::setLayer(uint64_t own, DesktopLayer layer) {
  OwnWindow* w = b_.own(own);
  // Only top-level windows have a layer; a child window is refused.
  if (!w || w->parent) return false;
  // An unchanged layer counts as success without calling applyLayer() again.
  if (w->layer == layer) return true;
  w->layer = layer;
  b_.applyLayer(*w);
  return true;
}

// Moves nothing: place and sibling are ignored, and the result tells only whether the window is
// ours.
bool WaylandDesktop::restack(uint64_t own, StackPlace, uint64_t) { return b_.own(own) != nullptr; }

void WaylandDesktop::watchStacking(Hwnd target, uint32_t message) {
  watchTarget_ = target;
  watchMessage_ = message;
}

// A target or a message of 0 turns the notification off. The post carries no details, so the
// receiver has to ask for the new state.
void WaylandDesktop::changed() {
  if (watchTarget_ && watchMessage_) postMessage(watchTarget_, watchMessage_, 0, 0);
}

// True from the idle event, after 600000 ms (ten minutes) without input, until the resume event.
bool WaylandDesktop::screenSaverActive() { return b_.idle_; }

// Seen while some surface of it has had its frame callback lately, or has not been asked for
// one yet; a compositor leaves the callbacks of surfaces it does not show unanswered.
bool WaylandDesktop::seen(uint64_t own) {
  OwnWindow* w = b_.own(own);
  // A hidden window, or one without surfaces, has no callbacks to judge by and counts as seen.
  if (!w || !w->visible || w->surfaces.empty()) return true;
  const uint32_t now = os::timeGetTime();
  // One recently served surface is enough, so a window spread over several outputs is unseen only
  // when all its surfaces have waited too long. A callback asked for at 1000 and still open at
  // 1200 has waited 200 ms, which is compared with kHiddenAfterMs.
  for (const auto& s : w->surfaces)
    if (!s->configured || !s->frame || now - s->frameAskedMs < kHiddenAfterMs) return true;
  return false;
}

}  // namespace platform::win::wayland
