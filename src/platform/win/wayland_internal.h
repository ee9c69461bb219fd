// The Wayland window backend's shared declarations. wayland_win.cpp holds the connection, the
// outputs, our windows' layer surfaces and the event pump; wayland_input.cpp the seat (pointer,
// keyboard, cursor); wayland_desktop.cpp what the live wallpaper asks of the desktop (other
// programs' toplevels, idleness, whether our window is seen). Not for use outside these files.
#pragma once

#include <poll.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/desktop_backend.h"
#include "platform/win/wayland_win.h"

struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_screencopy_manager_v1;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;
struct wl_cursor_theme;

namespace platform::win::wayland {

struct Output {
  uint32_t name = 0;  // the registry's
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  std::string connector, description;
  int32_t x = 0, y = 0;           // logical position (compositor coordinates)
  int32_t width = 0, height = 0;  // logical size
  int32_t modeWidth = 0, modeHeight = 0;
  int32_t scale = 1;
  bool logicalKnown = false;
};

// One layer surface of one of our windows on one output.
struct LayerSurface {
  uint64_t owner = 0;  // the window's native id
  uint32_t outputName = 0;
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  int width = 0, height = 0;
  bool configured = false;
  bool closed = false;  // the compositor took it away (its output went)
  wl_callback* frame = nullptr;
  uint32_t frameAskedMs = 0;  // when the pending callback was asked for
};

// One of our windows.
struct OwnWindow {
  Hwnd hwnd = 0;
  std::string className, title;
  uint64_t parent = 0;  // 0: top-level
  uint32_t style = 0, exStyle = 0;
  Rect client;
  bool visible = false;
  bool topmost = false;
  DesktopLayer layer = DesktopLayer::Normal;
  std::vector<std::unique_ptr<LayerSurface>> surfaces;
};

// Another program's window, as the foreign-toplevel protocol tells of it.
struct Toplevel {
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  std::string appId, title;
  std::vector<wl_output*> outputs;
  bool maximized = false, fullscreen = false, activated = false, minimized = false;
  // Being told: the next done makes it current.
  std::string pendingAppId, pendingTitle;
  bool pendingMaximized = false, pendingFullscreen = false, pendingActivated = false,
       pendingMinimized = false;
  bool announced = false;  // a first done has come
};

class WaylandBackend;

// What the live wallpaper asks of the desktop (wayland_desktop.cpp).
class WaylandDesktop final : public DesktopBackend {
 public:
  explicit WaylandDesktop(WaylandBackend& backend) : b_(backend) {}
  uint64_t iconWindow() override { return 0; }  // icons of a desktop are no window we can name
  bool seeThrough(uint64_t) override { return false; }
  bool desktopOwn(uint64_t native) override;
  bool maximized(uint64_t native) override;
  uint64_t foreground() override;
  uint64_t clientAt(Point pt) override;
  std::vector<uint64_t> stacking() override;
  bool setLayer(uint64_t own, DesktopLayer layer) override;
  bool restack(uint64_t own, StackPlace, uint64_t) override;
  void watchStacking(Hwnd target, uint32_t message) override;
  bool screenSaverActive() override;
  bool seen(uint64_t own) override;

  // Something the stacking watch cares for changed.
  void changed();

 private:
  WaylandBackend& b_;
  Hwnd watchTarget_ = 0;
  uint32_t watchMessage_ = 0;
};

class WaylandBackend final : public Backend {
 public:
  explicit WaylandBackend(wl_display* display);
  ~WaylandBackend() override;
  // The globals are bound and the outputs known; false when the compositor lacks the layer shell.
  bool ready() const { return compositor_ && layerShell_ && !outputs_.empty(); }

  const char* name() const override { return "wayland"; }
  int screenWidth() override { return layout_.width(); }
  int screenHeight() override { return layout_.height(); }
  uint64_t rootNative() override { return kRoot; }

  uint64_t createNative(Hwnd hwnd, const NativeCreate& create) override;
  void destroyNative(uint64_t native) override;
  void setVisible(uint64_t native, bool visible) override;
  void setClientRect(uint64_t native, const Rect& client) override;
  void setTitle(uint64_t native, std::string_view title) override;
  void setStyle(uint64_t native, uint32_t style, uint32_t exStyle) override;
  void setParentNative(uint64_t native, uint64_t parentNative, const Rect& client) override;
  void setTopmost(uint64_t native, bool topmost) override;
  void restack(uint64_t, uint64_t, bool) override {}  // the layer is the place
  void activate(uint64_t) override {}                 // only the compositor gives the focus

  bool nativeExists(uint64_t native) override;
  bool nativeInfo(uint64_t native, NativeInfo* info) override;
  uint64_t findNative(uint64_t parent, uint64_t after, std::string_view className,
                      std::string_view title) override;
  uint64_t nativeAt(Point pt) override;
  uint64_t stackNeighbour(uint64_t, bool) override { return 0; }
  void showNative(uint64_t, bool) override {}
  bool postNative(uint64_t native, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    return sendRemote(native, message, wParam, lParam);
  }
  intptr_t sendNative(uint64_t, uint32_t, uintptr_t, intptr_t) override { return 0; }

  bool pumpEvents(uint32_t timeoutMs) override;
  void wake() override;
  bool canDeliver() override { return !lost_; }

  void showCursor(bool visible) override;
  void setCursorPos(Point) override {}  // Wayland lets no client move the pointer
  Point cursorPos() override { return cursor_; }
  void clipCursor(const Rect*) override {}
  void setCursorShape(std::string_view name) override;
  bool grabHotKey(uint32_t, uint32_t, bool) override { return false; }

  DesktopBackend* desktop() override;

  // ---- For the rest of the platform layer (wayland_win.h) ----
  wl_display* display() const { return display_; }
  bool lost() const { return lost_; }
  std::vector<OutputInfo> outputInfo() const;
  std::vector<WindowSurface> surfacesOf(uint64_t native);
  LayerSurface* surfaceRecord(wl_surface* surface);
  void requestFrame(LayerSurface& s);
  bool waitFrame(LayerSurface& s, uint32_t timeoutMs);
  // The screen's pixels (wayland_capture.cpp); false without the screencopy protocol.
  bool capture(std::vector<uint32_t>& pixels, int& width, int& height);
  // Handles what has arrived, waiting up to timeoutMs for more; false once the connection is gone.
  bool dispatch(int timeoutMs, bool surfacesOnly);

  // ---- Shared by the backend's files ----
  static constexpr uint64_t kRoot = 1;
  static constexpr uint64_t kToplevelBase = uint64_t(1) << 40;
  OwnWindow* own(uint64_t native);
  Hwnd hwndOfSurface(wl_surface* surface, Point* origin);
  // An output's rectangle in screen coordinates, and that of a surface of ours.
  Rect outputRect(const Output& o) const;
  Rect placeOf(const LayerSurface& s) const;
  void applyLayer(OwnWindow& w);
  // Makes the window's layer surfaces match its state: one per output while it is shown.
  void syncSurfaces(uint64_t native, OwnWindow& w);
  void dropSurface(LayerSurface& s);
  void reapClosed();
  void applyInput(LayerSurface& s, bool input);
  void lose(const char* why);

  // Registry callbacks.
  void global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  void globalRemove(uint32_t name);
  void outputsChanged();

  // wayland_input.cpp
  void bindSeat(wl_registry* registry, uint32_t name, uint32_t version);
  void releaseSeat();
  void setCapabilities(uint32_t caps);
  void pointerEnter(uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
  void pointerMotion(wl_fixed_t x, wl_fixed_t y);
  void pointerButton(uint32_t button, uint32_t state);
  void keymap(uint32_t format, int fd, uint32_t size);
  void keyboardEnter(wl_surface* surface);
  void keyboardLeave();
  void key(uint32_t key, uint32_t state);
  void modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
  void applyCursor();

  // wayland_messages.cpp: our windows as other instances of ours see them.
  struct Published {
    int fd = -1;
    std::string path;
  };
  struct Remote {
    std::string path, className, title;
  };
  static constexpr uint64_t kRemoteBase = uint64_t(1) << 41;
  void publish(uint64_t native, const std::string& className, const std::string& title);
  void unpublish(uint64_t native);
  std::vector<uint64_t> remoteWindows();  // another instance's windows on this compositor
  const Remote* remote(uint64_t native);
  bool sendRemote(uint64_t native, uint32_t message, uintptr_t wParam, intptr_t lParam);
  int messageFds(pollfd* fds, int room);
  void receiveMessages();
  std::unordered_map<uint64_t, Published> published_;
  std::unordered_map<uint64_t, Remote> remotes_;
  uint64_t nextRemote_ = kRemoteBase;

  // wayland_desktop.cpp
  void bindToplevels(wl_registry* registry, uint32_t name, uint32_t version);
  void bindIdle(wl_registry* registry, uint32_t name, uint32_t version);
  void bindKdeIdle(wl_registry* registry, uint32_t name, uint32_t version);
  void bindIdleNotification();  // once both the notifier and the seat are there
  void releaseDesktopGlobals();
  void toplevelsChanged();

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  wl_event_queue* surfaceQueue_ = nullptr;  // our surfaces' configures and frame callbacks
  wl_compositor* compositor_ = nullptr;
  uint32_t compositorVersion_ = 0;
  wl_shm* shm_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  uint32_t layerShellVersion_ = 0;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;
  Rect layout_;                        // the outputs' bounding box, in compositor coordinates
  int32_t originX_ = 0, originY_ = 0;  // its top-left corner: screen (0, 0)

  std::unordered_map<uint64_t, OwnWindow> own_;
  uint64_t nextOwn_ = 2;
  int wakeFd_ = -1;
  bool lost_ = false;
  bool inDispatch_ = false;
  bool delivered_ = false;  // a message was made from an event in this pump

  // Seat.
  wl_seat* seat_ = nullptr;
  uint32_t seatName_ = 0;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  uint32_t pointerSerial_ = 0;
  wl_surface* pointerSurface_ = nullptr;
  Point cursor_;
  wl_surface* keyboardSurface_ = nullptr;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkbState_ = nullptr;
  bool cursorHidden_ = false;
  std::string cursorName_ = "arrow";
  wl_cursor_theme* cursorTheme_ = nullptr;
  wl_surface* cursorSurface_ = nullptr;

  // Desktop.
  zwlr_foreign_toplevel_manager_v1* toplevelManager_ = nullptr;
  std::unordered_map<uint64_t, std::unique_ptr<Toplevel>> toplevels_;
  uint64_t nextToplevel_ = kToplevelBase;
  ext_idle_notifier_v1* idleNotifier_ = nullptr;
  ext_idle_notification_v1* idleNotification_ = nullptr;
  org_kde_kwin_idle* kdeIdle_ = nullptr;  // where ext-idle-notify is missing
  org_kde_kwin_idle_timeout* kdeIdleTimeout_ = nullptr;
  bool idle_ = false;
  std::unique_ptr<WaylandDesktop> desktop_;
};

}  // namespace platform::win::wayland
