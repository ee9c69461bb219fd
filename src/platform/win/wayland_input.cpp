// The Wayland window backend's seat: pointer and keyboard input as window messages, and the
// cursor over our surfaces.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-cursor.h>

#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "platform/win/internal.h"
#include "platform/win/wayland_internal.h"

namespace platform::win {

namespace x11 {
// X and xkb share their key symbols, so the X11 backend's table serves both (x11_keys.cpp).
uint32_t vkFromKeysym(unsigned long sym);
}  // namespace x11

namespace wayland {

namespace {

// Turns what the compositor tells of the seat into the program's input calls, and draws the
// pointer's image. The listener functions get the backend back from their data pointer and forward
// to its methods, which look up the window behind a surface and drop the event when there is none.
// The seat's capabilities decide which devices exist, so the rest hangs on setCapabilities.
// Pointer events also keep the surface, position and serial that later button and cursor calls
// rely on.
WaylandBackend* of(void* data) { return static_cast<WaylandBackend*>(data); }

void seatCapabilities(void* data, wl_seat*, uint32_t caps) { of(data)->setCapabilities(caps); }
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {seatCapabilities, seatName};

void pointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  of(data)->pointerEnter(serial, surface, x, y);
}
void pointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* surface) {
  WaylandBackend* b = of(data);
  // A leave for some other surface must not clear the one the pointer is on now.
  if (b->pointerSurface_ == surface) b->pointerSurface_ = nullptr;
}
void pointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  of(data)->pointerMotion(x, y);
}
void pointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  of(data)->pointerButton(button, state);
}
// Scrolling makes no message here. The slots are filled all the same, since libwayland aborts on
// an event whose listener entry is null.
void pointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void pointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void pointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener kPointerListener = {
    pointerEnter, pointerLeave,      pointerMotion,   pointerButton,       pointerAxis,
    pointerFrame, pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, pointerAxisValue120};

void keyboardKeymap(void* data, wl_keyboard*, uint32_t format, int fd, uint32_t size) {
  of(data)->keymap(format, fd, size);
}
void keyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
  of(data)->keyboardEnter(surface);
}
void keyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) { of(data)->keyboardLeave(); }
void keyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  of(data)->key(key, state);
}
void keyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                       uint32_t locked, uint32_t group) {
  of(data)->modifiers(depressed, latched, locked, group);
}
void keyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {keyboardKeymap, keyboardEnter,     keyboardLeave,
                                                keyboardKey,    keyboardModifiers, keyboardRepeat};

// The theme's names for the shapes the program asks for.
const char* cursorImage(const std::string& name) {
  if (name == "wait") return "watch";
  if (name == "cross") return "crosshair";
  if (name == "ibeam") return "xterm";
  if (name == "hand") return "hand2";
  if (name == "sizeall") return "fleur";
  // "arrow", the default name, ends here, as does a name not listed above.
  return "left_ptr";
}

}  // namespace

void WaylandBackend::bindSeat(wl_registry* registry, uint32_t name, uint32_t version) {
  seatName_ = name;
  // Asking for more than the compositor offers is a protocol error, and 5 is the most asked for:
  // an offer of 9 binds 5, an offer of 3 binds 3.
  seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
  wl_seat_add_listener(seat_, &kSeatListener, this);
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  bindIdleNotification();
}

// What was made from the seat goes before the seat itself. Each pointer is nulled once released,
// so a second call does nothing.
void WaylandBackend::releaseSeat() {
  setCapabilities(0);
  if (idleNotification_) ext_idle_notification_v1_destroy(idleNotification_);
  idleNotification_ = nullptr;
  if (kdeIdleTimeout_) org_kde_kwin_idle_timeout_release(kdeIdleTimeout_);
  kdeIdleTimeout_ = nullptr;
  if (seat_) {
    // The release request exists from version 5 on; an older seat can only have its client-side
    // object freed.
    if (wl_seat_get_version(seat_) >= 5)
      wl_seat_release(seat_);
    else
      wl_seat_destroy(seat_);
  }
  seat_ = nullptr;
  seatName_ = 0;
  // The surface shows a buffer that belongs to the theme, so it goes first.
  if (cursorSurface_) wl_surface_destroy(cursorSurface_);
  cursorSurface_ = nullptr;
  if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
  cursorTheme_ = nullptr;
  if (xkb_) xkb_context_unref(xkb_);
  xkb_ = nullptr;
}

// Compares the wanted devices with those held, so a repeated event changes nothing. The mask is
// the whole set, not a change: 3 (pointer and keyboard) followed by 1 drops just the keyboard.
void WaylandBackend::setCapabilities(uint32_t caps) {
  const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER, keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
  if (pointer && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kPointerListener, this);
  } else if (!pointer && pointer_) {
    // The pointer has the version its seat was bound with, and its release request came with
    // version 3.
    if (wl_pointer_get_version(pointer_) >= 3)
      wl_pointer_release(pointer_);
    else
      wl_pointer_destroy(pointer_);
    pointer_ = nullptr;
    // A destroyed pointer sends no leave, so the surface is forgotten here.
    pointerSurface_ = nullptr;
  }
  if (keyboard && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
  } else if (!keyboard && keyboard_) {
    if (wl_keyboard_get_version(keyboard_) >= 3)
      wl_keyboard_release(keyboard_);
    else
      wl_keyboard_destroy(keyboard_);
    keyboard_ = nullptr;
    keyboardSurface_ = nullptr;
  }
  // The keymap came through the keyboard object, and a new keyboard sends its own.
  if (!keyboard) {
    if (xkbState_) xkb_state_unref(xkbState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    xkbState_ = nullptr;
    keymap_ = nullptr;
  }
}

// ---- Pointer --------------------------------------------------------------------------------

void WaylandBackend::pointerEnter(uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  // The serial and surface are stored first because applyCursor reads both. Setting a cursor takes
  // the serial of the latest enter, so it is also kept for shape changes made later.
  pointerSerial_ = serial;
  pointerSurface_ = surface;
  applyCursor();
  // A surface appearing under the pointer hears of it as a move, as on X11.
  pointerMotion(x, y);
}

void WaylandBackend::pointerMotion(wl_fixed_t x, wl_fixed_t y) {
  Point origin;
  const Hwnd t = pointerSurface_ ? hwndOfSurface(pointerSurface_, &origin) : 0;
  if (!t) return;
  // Event positions are relative to the surface, in 1/256 units. With the origin at x 1920, a raw
  // 25728 is 100.5, cut to 100, giving 2020.
  cursor_ = Point{origin.x + wl_fixed_to_int(x), origin.y + wl_fixed_to_int(y)};
  inputMouseMove(t, cursor_);
  delivered_ = true;
}

void WaylandBackend::pointerButton(uint32_t button, uint32_t state) {
  // Other buttons, such as the side ones, become -1 and are dropped.
  const int which = button == BTN_LEFT ? 0 : button == BTN_RIGHT ? 1 : button == BTN_MIDDLE ? 2 : -1;
  const Hwnd t = pointerSurface_ ? hwndOfSurface(pointerSurface_, nullptr) : 0;
  if (!t || which < 0) return;
  // A button event carries no position, so the last motion's is used.
  inputMouseButton(t, which, state == WL_POINTER_BUTTON_STATE_PRESSED, cursor_);
  delivered_ = true;
}

// ---- Keyboard -------------------------------------------------------------------------------

void WaylandBackend::keymap(uint32_t format, int fd, uint32_t size) {
  // The descriptor is ours to close on every path, even when the keymap is refused.
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !xkb_) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (text == MAP_FAILED) return;
  xkb_keymap* map = xkb_keymap_new_from_buffer(xkb_, static_cast<const char*>(text),
                                               strnlen(static_cast<const char*>(text), size),
                                               XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  // A keymap that fails to compile leaves the previous one in use.
  if (!map) return;
  if (xkbState_) xkb_state_unref(xkbState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = map;
  // The new state starts with no modifiers and the first layout, until the next modifiers event.
  xkbState_ = xkb_state_new(keymap_);
}

void WaylandBackend::keyboardEnter(wl_surface* surface) {
  const Hwnd t = hwndOfSurface(surface, nullptr);
  // An enter that is ignored here leaves keyboardSurface_ alone.
  if (!t) return;
  keyboardSurface_ = surface;
  inputActivateApp(true, t);
  delivered_ = true;
}

void WaylandBackend::keyboardLeave() {
  // Deactivates only after an accepted enter, so the program hears of no loss of focus it never
  // had.
  if (!keyboardSurface_) return;
  keyboardSurface_ = nullptr;
  inputActivateApp(false, 0);
  delivered_ = true;
}

void WaylandBackend::key(uint32_t key, uint32_t state) {
  const Hwnd t = keyboardSurface_ ? hwndOfSurface(keyboardSurface_, nullptr) : 0;
  if (!t) return;
  // Evdev numbers; xkb's key codes are 8 higher. The unshifted symbol names the key.
  const xkb_keycode_t code = key + 8;
  // Sent on when there is no keymap or the key has no symbol.
  uint32_t vk = 0xFF;
  if (keymap_) {
    const xkb_keysym_t* syms = nullptr;
    // The active layout decides the symbol, but level 0 leaves Shift out. On a US layout evdev 30
    // becomes code 38 and names "a" whether or not Shift is held.
    const xkb_layout_index_t layout = xkbState_ ? xkb_state_key_get_layout(xkbState_, code) : 0;
    if (xkb_keymap_key_get_syms_by_level(keymap_, code, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms) >
        0)
      vk = x11::vkFromKeysym(syms[0]);
  }
  // The evdev number goes along too, not xkb's, cut to eight bits: 30 stays 30, 300 becomes 44.
  inputKey(t, vk, state == WL_KEYBOARD_KEY_STATE_PRESSED, key & 0xFF);
  delivered_ = true;
}

void WaylandBackend::modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
  // The masks are in the current keymap's terms, so without a state they are dropped. The group
  // goes in as the locked layout, which is what key() then reads back.
  if (xkbState_) xkb_state_update_mask(xkbState_, depressed, latched, locked, 0, 0, group);
}

// ---- Cursor ---------------------------------------------------------------------------------

void WaylandBackend::applyCursor() {
  // Away from our surfaces nothing is sent; the stored name and visibility take effect at the next
  // enter.
  if (!pointer_ || !pointerSurface_ || lost_) return;
  if (cursorHidden_ || cursorName_.empty()) {
    // A null surface hides the pointer image.
    wl_pointer_set_cursor(pointer_, pointerSerial_, nullptr, 0, 0);
    return;
  }
  // Loaded on first need and then kept; a failed load is tried again at the next call.
  if (!cursorTheme_ && shm_) cursorTheme_ = wl_cursor_theme_load(nullptr, 24, shm_);
  wl_cursor* cursor =
      cursorTheme_ ? wl_cursor_theme_get_cursor(cursorTheme_, cursorImage(cursorName_)) : nullptr;
  if (!cursor && cursorTheme_) cursor = wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr");
  // Just the first image is used, so an animated cursor stands still. The buffer stays the theme's
  // and is not destroyed here.
  wl_buffer* buffer =
      cursor && cursor->image_count > 0 ? wl_cursor_image_get_buffer(cursor->images[0]) : nullptr;
  if (!buffer) return;  // no theme: the compositor's own cursor stays
  // One surface serves all shapes; a change attaches another buffer to it.
  if (!cursorSurface_) cursorSurface_ = wl_compositor_create_surface(compositor_);
  const wl_cursor_image* image = cursor->images[0];
  wl_pointer_set_cursor(pointer_, pointerSerial_, cursorSurface_, int32_t(image->hotspot_x),
                        int32_t(image->hotspot_y));
  // Attach and damage are only pending until the commit, which applies them together.
  wl_surface_attach(cursorSurface_, buffer, 0, 0);
  wl_surface_damage(cursorSurface_, 0, 0, int32_t(image->width), int32_t(image->height));
  wl_surface_commit(cursorSurface_);
}

void WaylandBackend::showCursor(bool visible) {
  cursorHidden_ = !visible;
  applyCursor();
  // Requests wait in the client's buffer until flushed, so without this the change could show
  // late.
  if (!lost_) wl_display_flush(display_);
}

void WaylandBackend::setCursorShape(std::string_view name) {
  // Kept even while the pointer is elsewhere or hidden. An empty name hides the cursor, as
  // applyCursor treats it.
  cursorName_ = std::string(name);
  applyCursor();
  if (!lost_) wl_display_flush(display_);
}

}  // namespace wayland

}  // namespace platform::win
