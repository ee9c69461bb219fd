// The Wayland window backend: the connection, the outputs, our windows' layer surfaces and the
// event pump.
#include "platform/win/wayland_win.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "platform/os/os.h"
#include "platform/win/internal.h"
#include "platform/win/wayland_internal.h"
#include "platform/win/wayland_layer_shell.h"
#include "platform/win/x11_win.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::win::wayland {

namespace {

// The output listeners get an Output as their data, not the backend, so they and the free
// functions at the end reach it through this pointer. The constructor sets it, the destructor
// clears it; users check for null.
WaylandBackend* gBackend = nullptr;
// Called with a surface just before that surface is destroyed, and with nullptr when the whole
// backend goes, so that whoever draws can let go in time.
SurfaceGoing gSurfaceGoing = nullptr;
// Kept outside the backend so that connectionLost() can still answer after the backend is gone.
// lose() sets it, useWaylandBackend() clears it.
bool gLost = false;

// The room in dispatch()'s poll array that is offered to the other event source's prepare().
constexpr int kEventSourceFds = 16;
constexpr int kMessageFds = 8;

// ---- Outputs --------------------------------------------------------------------------------

void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {
  // wl_output's own position counts only until xdg-output has spoken. Without the check, a later
  // geometry event would overwrite the logical position.
  auto* o = static_cast<Output*>(data);
  if (!o->logicalKnown) {
    o->x = x;
    o->y = y;
  }
}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  auto* o = static_cast<Output*>(data);
  // An output may list several modes; the one in use carries this flag.
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    o->modeWidth = width;
    o->modeHeight = height;
  }
}
void outputDone(void*, wl_output*) {
  // Done closes a batch of property events, so the layout is worked out once with all of them in
  // place and not after each one.
  if (gBackend) gBackend->outputsChanged();
}
void outputScale(void* data, wl_output*, int32_t factor) {
  // logicalRect() divides by the scale, so it must not be zero.
  static_cast<Output*>(data)->scale = std::max(factor, 1);
}
void outputName(void* data, wl_output*, const char* name) {
  static_cast<Output*>(data)->connector = name ? name : "";
}
void outputDescription(void* data, wl_output*, const char* text) {
  static_cast<Output*>(data)->description = text ? text : "";
}
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone,
                                            outputScale,    outputName, outputDescription};

void xdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
  o->logicalKnown = true;
}
void xdgSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
  auto* o = static_cast<Output*>(data);
  o->width = w;
  o->height = h;
  o->logicalKnown = true;
}
void xdgDone(void*, zxdg_output_v1*) {
  // Leads to the same recalculation as wl_output's done; running it twice for one change does no
  // harm, since syncSurfaces() makes only the surfaces that are missing.
  if (gBackend) gBackend->outputsChanged();
}
void xdgName(void* data, zxdg_output_v1*, const char* name) {
  auto* o = static_cast<Output*>(data);
  // wl_output's name wins: its handler overwrites, this one only fills a gap, so the order in
  // which the two events arrive doesn't matter.
  if (o->connector.empty() && name) o->connector = name;
}
void xdgDescription(void* data, zxdg_output_v1*, const char* text) {
  auto* o = static_cast<Output*>(data);
  if (o->description.empty() && text) o->description = text;
}
const zxdg_output_v1_listener kXdgOutputListener = {xdgPosition, xdgSize, xdgDone, xdgName, xdgDescription};

// The output's rectangle in compositor coordinates.
Rect logicalRect(const Output& o) {
  // The position event alone already sets logicalKnown, so the size is checked too. The fallback
  // divides the mode by the scale: 3840x2160 at scale 2 gives 1920x1080. An output that has told
  // no size yet yields an empty rectangle, which outputsChanged() skips.
  if (o.logicalKnown && o.width > 0 && o.height > 0) return Rect{o.x, o.y, o.x + o.width, o.y + o.height};
  const int w = o.modeWidth / o.scale, h = o.modeHeight / o.scale;
  return Rect{o.x, o.y, o.x + w, o.y + h};
}

// ---- Registry -------------------------------------------------------------------------------

void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                    uint32_t version) {
  static_cast<WaylandBackend*>(data)->global(registry, name, interface, version);
}
void registryRemove(void* data, wl_registry*, uint32_t name) {
  static_cast<WaylandBackend*>(data)->globalRemove(name);
}
const wl_registry_listener kRegistryListener = {registryGlobal, registryRemove};

// ---- Layer surfaces -------------------------------------------------------------------------

void layerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                    uint32_t height) {
  auto* s = static_cast<LayerSurface*>(data);
  // The configure must be acknowledged before the commit that answers it. A zero width or height
  // leaves the surface unconfigured, and surfacesOf() then doesn't hand it out for drawing.
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  s->width = int(width);
  s->height = int(height);
  s->configured = width > 0 && height > 0;
}
// Only marks the surface. Destroying it here would free the record and its proxy in the middle of
// their own event; reapClosed() does it afterwards.
void layerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<LayerSurface*>(data)->closed = true; }
const zwlr_layer_surface_v1_listener kLayerListener = {layerConfigure, layerClosed};

void frameDone(void* data, wl_callback* callback, uint32_t) {
  auto* s = static_cast<LayerSurface*>(data);
  // A frame callback fires once and is then destroyed by its receiver. A null frame is what
  // frameReady() and waitFrame() take as "may draw again".
  if (s->frame == callback) s->frame = nullptr;
  wl_callback_destroy(callback);
}
const wl_callback_listener kFrameListener = {frameDone};

constexpr uint32_t kAllEdges = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                               ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

// What a window's layer means in the layer shell's terms. With input false, clicks pass through;
// an exclusive zone of -1 stretches the surface under panels, 0 makes it keep clear of them.
struct LayerChoice {
  uint32_t layer;
  uint32_t keyboard;
  bool input;
  int32_t exclusiveZone;
};

// Turns the window's layer and topmost state into protocol values. syncSurfaces() uses them for
// new surfaces, applyLayer() for existing ones, so both agree. On-demand keyboard focus exists
// from layer shell version 4; below that, exclusive focus is the way to get keys at all.
LayerChoice choiceFor(const OwnWindow& w, uint32_t shellVersion) {
  const uint32_t onDemand = shellVersion >= 4 ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                                              : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
  // Behind the windows, above the desktop's own picture: the desktops draw theirs on the
  // background layer (swaybg, hyprpaper; Plasma its icons), where the compositor decides which
  // of two surfaces is on top (sway: the first one made, swaybg, which starts with it). Zone 0
  // keeps the wallpaper clear of the panels that reserve room (a bar made after it, by a reload,
  // would be below it on the same layer).
  const LayerChoice desktop{ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM,
                            ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE, false, 0};
  switch (w.layer) {
    case DesktopLayer::Desktop:
      return desktop;
    case DesktopLayer::Front:
      // No longer topmost, it is on its way back: there is no stacking to sink through, so
      // it goes back behind the windows at once.
      if (!w.topmost) return LayerChoice{desktop.layer, onDemand, true, desktop.exclusiveZone};
      return {ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, onDemand, true, -1};
    case DesktopLayer::Normal:
    default:
      return {ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE, true,
              -1};
  }
}

// Shown on the outputs: a visible top-level window over the whole screen.
bool coversScreen(const OwnWindow& w, int screenW, int screenH) {
  // The match must be exact: with two 1920x1080 outputs side by side the client rectangle has to
  // be {0, 0, 3840, 1080}, and one pixel less means no surfaces. As the screen size is part of the
  // test, a change of outputs can alter the answer.
  return w.visible && !w.parent && !(w.style & WS_CHILD) && w.client == Rect{0, 0, screenW, screenH};
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------

WaylandBackend::WaylandBackend(wl_display* display) : display_(display) {
  // Set before the roundtrips below, because the outputs' done events arrive during them and go
  // through this pointer.
  gBackend = this;
  // Layer surfaces and their frame callbacks get a queue of their own. syncSurfaces() and
  // waitFrame() can then wait for a configure or a frame without running input or output handlers
  // in the middle of their work.
  surfaceQueue_ = wl_display_create_queue(display_);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // The globals, then what the outputs and the seat say of themselves.
  if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) lost_ = true;
  outputsChanged();
}

// Takes things down from the users to what they use: drawers, windows' surfaces, the desktop, the
// seat and outputs, then the globals, the queue and at last the connection. The proxies must be
// gone before the disconnect, since destroying them needs the display.
WaylandBackend::~WaylandBackend() {
  // Whoever draws through the connection lets go of it first.
  if (gSurfaceGoing) gSurfaceGoing(nullptr);
  while (!published_.empty()) unpublish(published_.begin()->first);
  for (auto& [native, w] : own_) {
    // From here on coversScreen() is false for this window, so no surface is made for it again.
    w.visible = false;
    while (!w.surfaces.empty()) {
      LayerSurface& s = *w.surfaces.back();
      if (gSurfaceGoing) gSurfaceGoing(s.surface);
      if (s.frame) wl_callback_destroy(s.frame);
      zwlr_layer_surface_v1_destroy(s.layer);
      wl_surface_destroy(s.surface);
      w.surfaces.pop_back();
    }
  }
  // It was built on this backend, so it goes while the globals are still bound.
  desktop_.reset();
  releaseDesktopGlobals();
  releaseSeat();
  for (auto& o : outputs_) {
    if (o->xdg) zxdg_output_v1_destroy(o->xdg);
    // The release request, which tells the compositor, exists from version 3; for older outputs
    // only the client's side can be destroyed.
    if (wl_output_get_version(o->output) >= 3)
      wl_output_release(o->output);
    else
      wl_output_destroy(o->output);
  }
  outputs_.clear();
  if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
  if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (shm_) wl_shm_destroy(shm_);
  if (compositor_) wl_compositor_destroy(compositor_);
  if (registry_) wl_registry_destroy(registry_);
  // Sends the destroy requests still in the buffer, which the disconnect would otherwise throw
  // away.
  if (!lost_) wl_display_flush(display_);
  // A queue may go only after the proxies attached to it, here the layer surfaces and their
  // callbacks.
  if (surfaceQueue_) wl_event_queue_destroy(surfaceQueue_);
  wl_display_disconnect(display_);
  if (wakeFd_ >= 0) close(wakeFd_);
  // A backend made in the meantime keeps its registration.
  if (gBackend == this) gBackend = nullptr;
}

void WaylandBackend::global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  // Binds at the lower of the offered version and the highest one handled here; asking for more
  // than is offered is a protocol error. With a limit of 4, an offer of 6 binds 4 and an offer of
  // 3 binds 3.
  auto bind = [&](const wl_interface* i, uint32_t highest) {
    return wl_registry_bind(registry, name, i, std::min(version, highest));
  };
  const std::string_view what(interface);
  if (what == wl_compositor_interface.name) {
    compositorVersion_ = std::min(version, 4u);
    compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (what == wl_shm_interface.name) {
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (what == wl_output_interface.name) {
    auto o = std::make_unique<Output>();
    o->name = name;
    o->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
    // The listener keeps a raw pointer to the Output. outputs_ holds unique_ptrs, so the address
    // stays the same when the vector grows.
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    // The registry may announce the xdg-output manager before or after an output. This handles an
    // output that comes later, the loop in the manager's branch the outputs that were there first.
    if (xdgOutputs_) {
      o->xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o->output);
      zxdg_output_v1_add_listener(o->xdg, &kXdgOutputListener, o.get());
    }
    outputs_.push_back(std::move(o));
  } else if (what == zxdg_output_manager_v1_interface.name) {
    xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
    for (auto& o : outputs_)
      if (!o->xdg) {
        o->xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o->output);
        zxdg_output_v1_add_listener(o->xdg, &kXdgOutputListener, o.get());
      }
  } else if (what == zwlr_layer_shell_v1_interface.name) {
    layerShellVersion_ = std::min(version, 4u);
    layerShell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
  } else if (what == zwlr_screencopy_manager_v1_interface.name) {
    screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, 3));
  } else if (what == wl_seat_interface.name) {
    // The first seat announced is used; further ones are ignored while it is bound.
    if (!seat_) bindSeat(registry, name, version);
  } else if (what == zwlr_foreign_toplevel_manager_v1_interface.name) {
    bindToplevels(registry, name, version);
  } else if (what == ext_idle_notifier_v1_interface.name) {
    bindIdle(registry, name, version);
  } else if (what == org_kde_kwin_idle_interface.name) {
    bindKdeIdle(registry, name, version);
  }
}

// The name is the registry's number for the global, not a text. It is compared with the seat
// first, then with the outputs; other globals that vanish are ignored.
void WaylandBackend::globalRemove(uint32_t name) {
  if (name == seatName_) {
    releaseSeat();
    return;
  }
  auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& o) { return o->name == name; });
  if (it == outputs_.end()) return;
  // The output's surfaces go with it.
  for (auto& [native, w] : own_)
    std::erase_if(w.surfaces, [&](const std::unique_ptr<LayerSurface>& s) {
      if (s->outputName != name) return false;
      // Destroys the Wayland objects; erase_if then frees the record, as the lambda returns true.
      dropSurface(*s);
      return true;
    });
  if ((*it)->xdg) zxdg_output_v1_destroy((*it)->xdg);
  wl_output_destroy((*it)->output);
  outputs_.erase(it);
  // The layout shrinks to the remaining outputs. If none is left, outputsChanged() returns early
  // and the old layout stays.
  outputsChanged();
}

// Takes the box around all outputs and makes its top left corner the origin of our screen
// coordinates. With outputs at {-1920, 0, 0, 1080} and {0, 0, 2560, 1440} the box is {-1920, 0,
// 2560, 1440} and the origin (-1920, 0), so outputRect() gives {0, 0, 1920, 1080} and {1920, 0,
// 4480, 1440}.
void WaylandBackend::outputsChanged() {
  Rect box;
  bool first = true;
  for (const auto& o : outputs_) {
    const Rect r = logicalRect(*o);
    if (r.width() <= 0 || r.height() <= 0) continue;
    if (first) {
      box = r;
      first = false;
    } else {
      box = Rect{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                 std::max(box.bottom, r.bottom)};
    }
  }
  if (first) return;  // not told yet
  layout_ = box;
  originX_ = box.left;
  originY_ = box.top;
  // New outputs may need a surface, and a window that covered the old screen may no longer cover
  // the new one.
  for (auto& [native, w] : own_) syncSurfaces(native, w);
}

// Acts once, however many callers see the failure. It only records the loss and asks the top-level
// windows to close; the Wayland objects stay until their windows or the backend are destroyed.
void WaylandBackend::lose(const char* why) {
  if (lost_) return;
  lost_ = true;
  gLost = true;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  std::fprintf(stderr, "vyrel2: lost the connection to the Wayland display %s (%s)\n",
               name && *name ? name : "wayland-0", why);
  std::fflush(stderr);
  for (auto& [native, w] : own_)
    if (!w.parent) inputClose(w.hwnd);
}

// ---- Our windows --------------------------------------------------------------------------

OwnWindow* WaylandBackend::own(uint64_t native) {
  // Null for an id that isn't one of our windows, which callers also use as the test for that.
  auto it = own_.find(native);
  return it == own_.end() ? nullptr : &it->second;
}

// Moves a rectangle from compositor coordinates to ours, where the layout's top left corner is (0,
// 0).
Rect WaylandBackend::outputRect(const Output& o) const {
  const Rect r = logicalRect(o);
  return Rect{r.left - originX_, r.top - originY_, r.right - originX_, r.bottom - originY_};
}

Rect WaylandBackend::placeOf(const LayerSurface& s) const {
  for (const auto& o : outputs_)
    if (o->name == s.outputName) return outputRect(*o);
  // An empty rectangle when the surface's output is no longer listed.
  return Rect{};
}

// Gives 0 for a surface that isn't ours, and then leaves origin untouched.
Hwnd WaylandBackend::hwndOfSurface(wl_surface* surface, Point* origin) {
  for (auto& [native, w] : own_)
    for (auto& s : w.surfaces)
      if (s->surface == surface) {
        if (origin) {
          const Rect r = placeOf(*s);
          *origin = Point{r.left + w.client.left, r.top + w.client.top};
        }
        return w.hwnd;
      }
  return 0;
}

// Callers outside hold only the wl_surface pointer. Looking it up each time means that a surface
// dropped meanwhile gives null instead of a stale record.
LayerSurface* WaylandBackend::surfaceRecord(wl_surface* surface) {
  for (auto& [native, w] : own_)
    for (auto& s : w.surfaces)
      if (s->surface == surface) return s.get();
  return nullptr;
}

// Lets go of one surface's Wayland objects, while the caller removes the record. The drawer is
// told first, while the surface still exists. The frame callback must go because its listener data
// is this record, and the focus pointers so that no later input refers to the surface. The layer
// role is destroyed before the surface that carries it.
void WaylandBackend::dropSurface(LayerSurface& s) {
  if (gSurfaceGoing) gSurfaceGoing(s.surface);
  if (s.frame) wl_callback_destroy(s.frame);
  s.frame = nullptr;
  if (pointerSurface_ == s.surface) pointerSurface_ = nullptr;
  if (keyboardSurface_ == s.surface) keyboardSurface_ = nullptr;
  zwlr_layer_surface_v1_destroy(s.layer);
  wl_surface_destroy(s.surface);
}

void WaylandBackend::applyInput(LayerSurface& s, bool input) {
  if (input) {
    // A null region means the whole surface takes input, an empty one that none of it does. Either
    // takes effect with the next commit, which both callers make. The compositor copies the
    // region, so it can be destroyed at once.
    wl_surface_set_input_region(s.surface, nullptr);
  } else {
    // Clicks pass through to what lies below.
    wl_region* none = wl_compositor_create_region(compositor_);
    wl_surface_set_input_region(s.surface, none);
    wl_region_destroy(none);
  }
}

// Brings a window's surfaces in line with its state: none unless it covers the screen, otherwise
// one for each output. Surfaces that already exist are left as they are, so it can be called after
// any change; applyLayer() is what alters them.
void WaylandBackend::syncSurfaces(uint64_t native, OwnWindow& w) {
  if (lost_) return;
  if (!coversScreen(w, screenWidth(), screenHeight())) {
    for (auto& s : w.surfaces) dropSurface(*s);
    w.surfaces.clear();
    return;
  }
  bool made = false;
  const LayerChoice c = choiceFor(w, layerShellVersion_);
  for (const auto& o : outputs_) {
    const bool has =
        std::any_of(w.surfaces.begin(), w.surfaces.end(),
                    [&](const std::unique_ptr<LayerSurface>& s) { return s->outputName == o->name; });
    if (has) continue;
    auto s = std::make_unique<LayerSurface>();
    s->owner = native;
    s->outputName = o->name;
    s->surface = wl_compositor_create_surface(compositor_);
    // Must come before any event can arrive. Objects made from a proxy inherit its queue, so the
    // frame callbacks of this surface land on surfaceQueue_ too.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(s->surface), surfaceQueue_);
    s->layer = zwlr_layer_shell_v1_get_layer_surface(layerShell_, s->surface, o->output, c.layer, "vyrel2");
    // This proxy was made by the layer shell, which is on the default queue, so it has to be moved
    // on its own.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(s->layer), surfaceQueue_);
    zwlr_layer_surface_v1_add_listener(s->layer, &kLayerListener, s.get());
    zwlr_layer_surface_v1_set_anchor(s->layer, kAllEdges);
    zwlr_layer_surface_v1_set_exclusive_zone(s->layer, c.exclusiveZone);
    // A size of 0 leaves it to the compositor, which is allowed only because the surface is
    // anchored to opposite edges; it then fills the output.
    zwlr_layer_surface_v1_set_size(s->layer, 0, 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(s->layer, c.keyboard);
    applyInput(*s, c.input);
    // The first commit carries no buffer. It makes the compositor send the configure, and nothing
    // may be attached before that has been acknowledged.
    wl_surface_commit(s->surface);
    w.surfaces.push_back(std::move(s));
    made = true;
  }
  // The first configure tells the size; drawing can start right after this call.
  if (made) wl_display_roundtrip_queue(display_, surfaceQueue_);
  // The roundtrip may have brought a closed event as well. This goes through all windows, so don't
  // keep a LayerSurface pointer across a call of syncSurfaces().
  reapClosed();
}

// Removes the surfaces the compositor has closed. The window itself stays, and a later
// syncSurfaces() may make it a new surface on that output.
void WaylandBackend::reapClosed() {
  for (auto& [native, w] : own_)
    std::erase_if(w.surfaces, [&](const std::unique_ptr<LayerSurface>& s) {
      if (!s->closed) return false;
      dropSurface(*s);
      return true;
    });
}

// Changes the existing surfaces in place, so what is drawn on them stays. Moving between layers
// needs layer shell version 2; below it a surface keeps the layer it was made on, but zone,
// keyboard and input still change.
void WaylandBackend::applyLayer(OwnWindow& w) {
  if (lost_) return;
  const LayerChoice c = choiceFor(w, layerShellVersion_);
  for (auto& s : w.surfaces) {
    if (layerShellVersion_ >= 2) zwlr_layer_surface_v1_set_layer(s->layer, c.layer);
    zwlr_layer_surface_v1_set_exclusive_zone(s->layer, c.exclusiveZone);
    zwlr_layer_surface_v1_set_keyboard_interactivity(s->layer, c.keyboard);
    applyInput(*s, c.input);
    wl_surface_commit(s->surface);
  }
  wl_display_flush(display_);
}

uint64_t WaylandBackend::createNative(Hwnd hwnd, const NativeCreate& c) {
  if (lost_) return 0;
  // A parent has to be the root or one of our own windows. 0 is the failure result, here as on a
  // lost connection.
  if (c.parentNative && c.parentNative != kRoot && !own(c.parentNative)) return 0;
  const uint64_t id = nextOwn_++;
  OwnWindow& w = own_[id];
  w.hwnd = hwnd;
  // The root and no parent are both stored as 0, so a zero parent means top-level everywhere else.
  // Only such windows are published. No surface is made here; that waits for a call that runs
  // syncSurfaces().
  w.parent = c.parentNative == kRoot ? 0 : c.parentNative;
  w.style = c.style;
  w.exStyle = c.exStyle;
  w.client = c.client;
  w.className = c.className;
  w.title = c.title;
  if (!w.parent) publish(id, w.className, w.title);
  return id;
}

void WaylandBackend::setTitle(uint64_t native, std::string_view title) {
  OwnWindow* w = own(native);
  if (!w || w->title == title) return;
  w->title = std::string(title);
  // The window is published with its title, so it has to be taken back and published anew. An
  // unpublished one just keeps the text.
  if (published_.count(native)) {
    unpublish(native);
    publish(native, w->className, w->title);
  }
}

void WaylandBackend::destroyNative(uint64_t native) {
  OwnWindow* w = own(native);
  if (!w) return;
  // Before the erase, which frees the records that hold the handles.
  for (auto& s : w->surfaces) dropSurface(*s);
  unpublish(native);
  own_.erase(native);
  if (!lost_) wl_display_flush(display_);
}

void WaylandBackend::setVisible(uint64_t native, bool visible) {
  OwnWindow* w = own(native);
  if (!w || w->visible == visible) return;
  w->visible = visible;
  syncSurfaces(native, *w);
  if (!lost_) wl_display_flush(display_);
  // Tells the desktop only if someone has asked for it already; it isn't created for this.
  if (desktop_) desktop_->changed();
}

void WaylandBackend::setClientRect(uint64_t native, const Rect& client) {
  OwnWindow* w = own(native);
  if (!w) return;
  w->client = client;
  syncSurfaces(native, *w);
}

void WaylandBackend::setStyle(uint64_t native, uint32_t style, uint32_t exStyle) {
  OwnWindow* w = own(native);
  if (!w) return;
  w->style = style;
  w->exStyle = exStyle;
  syncSurfaces(native, *w);
}

void WaylandBackend::setParentNative(uint64_t native, uint64_t parentNative, const Rect& client) {
  OwnWindow* w = own(native);
  if (!w) return;
  w->parent = parentNative == kRoot ? 0 : parentNative;
  w->client = client;
  // Only top-level windows are published, so gaining a parent withdraws the window and losing it
  // publishes it.
  if (w->parent)
    unpublish(native);
  else
    publish(native, w->className, w->title);
  syncSurfaces(native, *w);
}

void WaylandBackend::setTopmost(uint64_t native, bool topmost) {
  OwnWindow* w = own(native);
  if (!w || w->topmost == topmost) return;
  w->topmost = topmost;
  applyLayer(*w);
}

DesktopBackend* WaylandBackend::desktop() {
  // Made on first use and owned by the backend; callers get a plain pointer.
  if (!desktop_) desktop_ = std::make_unique<WaylandDesktop>(*this);
  return desktop_.get();
}

std::vector<OutputInfo> WaylandBackend::outputInfo() const {
  std::vector<OutputInfo> out;
  for (const auto& o : outputs_)
    out.push_back(OutputInfo{o->connector, o->description, outputRect(*o), o->scale});
  return out;
}

std::vector<WindowSurface> WaylandBackend::surfacesOf(uint64_t native) {
  std::vector<WindowSurface> out;
  OwnWindow* w = own(native);
  if (!w || lost_) return out;
  // Closed surfaces go first, so none of them is handed out.
  reapClosed();
  for (auto& s : w->surfaces)
    if (s->configured) {
      // The size given out is the one from the configure, the place is that of the whole output.
      // On the second of two 1920x1080 outputs side by side, a window at (0, 0) gets the place
      // {1920, 0, 3840, 1080}.
      const Rect r = placeOf(*s);
      // The place within the window's client area.
      out.push_back(WindowSurface{s->surface, s->width, s->height,
                                  Rect{r.left - w->client.left, r.top - w->client.top,
                                       r.right - w->client.left, r.bottom - w->client.top}});
    }
  return out;
}

// At most one callback is outstanding per surface; asking again while it is pending does nothing.
// The request belongs to the surface's next commit, which is left to the caller, so without a
// commit the callback doesn't fire.
void WaylandBackend::requestFrame(LayerSurface& s) {
  if (s.frame || lost_) return;
  s.frame = wl_surface_frame(s.surface);
  wl_callback_add_listener(s.frame, &kFrameListener, &s);
  s.frameAskedMs = os::timeGetTime();
}

// Returns true once no frame is pending, false when time runs out or the connection is lost. It
// loops because one dispatch may return for another event. The unsigned subtraction survives the
// clock's wrap: from 0xFFFFFFF0 to 0x10 makes 32 ms.
bool WaylandBackend::waitFrame(LayerSurface& s, uint32_t timeoutMs) {
  const uint32_t start = os::timeGetTime();
  while (s.frame && !lost_) {
    const uint32_t spent = os::timeGetTime() - start;
    if (spent >= timeoutMs) break;
    if (!dispatch(int(timeoutMs - spent), true)) break;
  }
  return !s.frame;
}

// ---- Other programs' windows ------------------------------------------------------------

bool WaylandBackend::nativeExists(uint64_t native) {
  return native == kRoot || own(native) || toplevels_.count(native) > 0 || remote(native);
}

bool WaylandBackend::nativeInfo(uint64_t native, NativeInfo* info) {
  if (!info) return false;
  if (native == kRoot) {
    *info = NativeInfo{};
    info->window = info->client = Rect{0, 0, screenWidth(), screenHeight()};
    info->visible = true;
    return true;
  }
  // Our other instances' windows are reported as visible and covering the whole screen.
  if (const Remote* r = remote(native)) {
    *info = NativeInfo{};
    info->className = r->className;
    info->title = r->title;
    info->parent = kRoot;
    info->window = info->client = Rect{0, 0, screenWidth(), screenHeight()};
    info->visible = true;
    return true;
  }
  auto it = toplevels_.find(native);
  if (it == toplevels_.end()) return false;
  const Toplevel& t = *it->second;
  info->className = t.appId;
  info->title = t.title;
  info->parent = kRoot;
  // Where another program's window lies is the compositor's secret; a maximised or full-screen
  // one fills its output.
  Rect r;
  // Takes the first output, in our order, that the window is on. For any other window the
  // rectangle stays empty.
  if (t.maximized || t.fullscreen)
    for (const auto& o : outputs_)
      if (std::find(t.outputs.begin(), t.outputs.end(), o->output) != t.outputs.end()) {
        r = outputRect(*o);
        break;
      }
  info->window = info->client = r;
  info->visible = !t.minimized;
  info->maximized = t.maximized || t.fullscreen;
  info->minimized = t.minimized;
  return true;
}

// Finds one match per call; passing the last result as after gives the next one. An empty class
// name or title matches anything; the class is compared without regard to case, the title exactly.
uint64_t WaylandBackend::findNative(uint64_t parent, uint64_t after, std::string_view className,
                                    std::string_view title) {
  if (parent && parent != kRoot) return 0;
  // Our other instances' windows first, then other programs'.
  std::vector<uint64_t> ids = remoteWindows();
  std::vector<uint64_t> others;
  for (const auto& [id, t] : toplevels_)
    if (t->announced) others.push_back(id);
  // The map's order isn't relied on: sorted ids let a search resume at the same place. With 7, 12
  // and 30 in the list and after = 12, the next one tested is 30. If after is no longer in the
  // list, the search ends with 0.
  std::sort(others.begin(), others.end());
  ids.insert(ids.end(), others.begin(), others.end());
  bool started = after == 0;
  for (uint64_t id : ids) {
    if (!started) {
      started = id == after;
      continue;
    }
    NativeInfo info;
    if (!nativeInfo(id, &info)) continue;
    if (!className.empty() && !detail::namesEqualNoCase(info.className, className)) continue;
    if (!title.empty() && info.title != title) continue;
    return id;
  }
  return 0;
}

uint64_t WaylandBackend::nativeAt(Point pt) { return desktop()->clientAt(pt); }

// ---- Events ---------------------------------------------------------------------------------

bool WaylandBackend::dispatch(int timeoutMs, bool surfacesOnly) {
  // Returns false only when the connection is lost; a timeout counts as success. With
  // surfacesOnly, events for the default queue are read from the socket but stay queued, and
  // neither messages nor the other event source are served.
  if (lost_) return false;
  auto dispatchQueued = [&] {
    int n = wl_display_dispatch_queue_pending(display_, surfaceQueue_);
    if (n >= 0 && !surfacesOnly) {
      const int m = wl_display_dispatch_pending(display_);
      n = m < 0 ? m : n + m;
    }
    return n;
  };
  int handled = dispatchQueued();
  if (handled < 0) {
    lose(std::strerror(wl_display_get_error(display_)));
    return false;
  }
  // Reading is announced per queue: events read for the other queue wait there.
  while ((surfacesOnly ? wl_display_prepare_read_queue(display_, surfaceQueue_)
                       : wl_display_prepare_read(display_)) != 0) {
    // Announcing a read fails while the queue still holds events, so they are handled and the
    // announcement is tried again. Once it succeeds, every way out has to either read or cancel,
    // or other readers of the connection would wait for this one.
    const int n = dispatchQueued();
    if (n < 0) {
      lose(std::strerror(wl_display_get_error(display_)));
      return false;
    }
    handled += n;
  }
  // EAGAIN means the socket's buffer is full; the rest goes out with a later flush. Anything else
  // is a lost connection.
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    lose(std::strerror(errno));
    return false;
  }
  const x11::EventSource& source = x11::eventSource();
  pollfd fds[3 + kMessageFds + kEventSourceFds] = {
      {wl_display_get_fd(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}, {os::closeSignalFd(), POLLIN, 0}};
  // Without a close-signal descriptor the third slot isn't counted, and the other source's
  // descriptors start there instead.
  nfds_t count = os::closeSignalFd() >= 0 ? 3 : 2;
  // If events were handled or a close signal is waiting, poll only looks and doesn't sleep, so the
  // caller can react at once: a timeout of 500 with 3 events handled becomes 0. prepare() gets the
  // address and can change the limit.
  int limit = handled > 0 || os::pendingCloseSignals() > 0 ? 0 : timeoutMs;
  if (!surfacesOnly && source.prepare) count += nfds_t(source.prepare(fds + count, kEventSourceFds, &limit));
  // The result isn't needed: when a signal interrupts the call, the code goes on as after a
  // timeout.
  poll(fds, count, limit);
  if (fds[0].revents & POLLIN) {
    if (wl_display_read_events(display_) < 0) {
      lose(std::strerror(errno));
      return false;
    }
  } else {
    wl_display_cancel_read(display_);
  }
  // Checked after the read or the cancel, so no announced read is left open on return.
  if (fds[0].revents & (POLLHUP | POLLERR)) {
    lose("the compositor hung up");
    return false;
  }
  const int n = dispatchQueued();
  if (n < 0) {
    lose(std::strerror(wl_display_get_error(display_)));
    return false;
  }
  handled += n;
  if (!surfacesOnly) {
    uint64_t woken = 0;
    // The descriptor is non-blocking, so the loop ends once the counter is zero. Left unread, it
    // would make each following poll return immediately.
    while (wakeFd_ >= 0 && read(wakeFd_, &woken, sizeof woken) > 0) {
    }
    receiveMessages();
    if (source.dispatch) source.dispatch();
  }
  return true;
}

bool WaylandBackend::pumpEvents(uint32_t timeoutMs) {
  if (lost_) {
    // Only another thread can bring anything now; waiting keeps a message loop from spinning.
    pollfd wakeOnly[2] = {{wakeFd_, POLLIN, 0}, {os::closeSignalFd(), POLLIN, 0}};
    const int wait = timeoutMs == kWaitForever ? -1 : int(std::min<uint32_t>(timeoutMs, INT_MAX));
    if (timeoutMs > 0 && wakeFd_ >= 0 && os::pendingCloseSignals() == 0)
      poll(wakeOnly, os::closeSignalFd() >= 0 ? 2 : 1, wait);
    uint64_t count = 0;
    while (wakeFd_ >= 0 && read(wakeFd_, &count, sizeof count) > 0) {
    }
    return false;
  }
  // poll takes an int and waits forever on a negative one, so long timeouts are capped: 3000000000
  // becomes 2147483647. Only kWaitForever becomes -1.
  const int wait = timeoutMs == kWaitForever ? -1 : int(std::min<uint32_t>(timeoutMs, INT_MAX));
  inDispatch_ = true;
  // Reset for each pump, so the result speaks of this call's events only.
  delivered_ = false;
  dispatch(wait, false);
  // The queues have been run by now, so closed surfaces can be freed without an event of theirs in
  // progress.
  reapClosed();
  inDispatch_ = false;
  return delivered_;
}

void WaylandBackend::wake() {
  // Adds to the eventfd's counter, which ends the poll in dispatch() or pumpEvents(). Several
  // calls before the next read merge into one wake-up.
  const uint64_t one = 1;
  if (wakeFd_ >= 0) [[maybe_unused]]
    auto n = write(wakeFd_, &one, sizeof one);
}

}  // namespace platform::win::wayland

// ---- Selection and access -------------------------------------------------------------------

namespace platform::win {

namespace wayland {

bool useWaylandBackend() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // wl_display_connect(nullptr) would fall back to a default name, so an unset or empty variable
  // is turned down first.
  if (!name || !*name) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  // The backend owns the display from here on. On the failure path below, its destructor
  // disconnects it.
  auto backend = std::make_unique<WaylandBackend>(display);
  if (!backend->ready() || backend->lost()) {
    // The failed attempt may have set the flag, and a connection that was never in use must not
    // count as lost.
    gLost = false;
    return false;
  }
  gLost = false;
  installBackend(std::move(backend));
  return true;
}

// Null once the connection is lost, even while the backend still exists.
void* display() { return gBackend && !gBackend->lost() ? gBackend->display() : nullptr; }
bool connectionLost() { return gLost; }

std::vector<OutputInfo> outputs() { return gBackend ? gBackend->outputInfo() : std::vector<OutputInfo>{}; }

std::vector<WindowSurface> surfacesOf(uint64_t native) {
  return gBackend ? gBackend->surfacesOf(native) : std::vector<WindowSurface>{};
}

void setSurfaceGoingHandler(SurfaceGoing handler) { gSurfaceGoing = handler; }

void requestFrame(void* surface) {
  if (!gBackend) return;
  if (LayerSurface* s = gBackend->surfaceRecord(static_cast<wl_surface*>(surface)))
    gBackend->requestFrame(*s);
}

bool frameReady(void* surface) {
  // With no backend or an unknown surface the answer is true, so that a drawer doesn't wait for a
  // callback that can't come.
  if (!gBackend) return true;
  LayerSurface* s = gBackend->surfaceRecord(static_cast<wl_surface*>(surface));
  return !s || !s->frame;
}

uint32_t framePendingMs(void* surface) {
  LayerSurface* s = gBackend ? gBackend->surfaceRecord(static_cast<wl_surface*>(surface)) : nullptr;
  // 0 is kept for "no frame pending", so one asked for within the same millisecond reports 1.
  return s && s->frame ? std::max<uint32_t>(os::timeGetTime() - s->frameAskedMs, 1) : 0;
}

bool waitFrame(void* surface, uint32_t timeoutMs) {
  if (!gBackend) return true;
  LayerSurface* s = gBackend->surfaceRecord(static_cast<wl_surface*>(surface));
  // A surface that is gone has nothing to wait for and counts as ready, as in frameReady().
  return !s || gBackend->waitFrame(*s, timeoutMs);
}

}  // namespace wayland

}  // namespace platform::win
