// Key symbols to virtual keys and back, and the modifier masks of hot keys.
#include <X11/keysym.h>

#include "platform/win/x11_internal.h"

namespace platform::win::x11 {

namespace {

// Translates between X key symbols and virtual keys, and between X modifier states and MOD_* bits,
// without touching the display. Letters, digits, keypad digits and function keys are mapped by
// offset within consecutive ranges; other keys go through one table searched in both directions.
// The pump's key handling uses the symbol-to-key and state-to-modifier directions, while grabbing
// a hot key uses the two reverse ones, so each pair has to stay in agreement.
struct KeyPair {
  KeySym sym;
  uint32_t vk;
};

// Symbols whose key has a virtual key of its own. The first entry of a key wins when
// mapping back.
constexpr KeyPair kKeys[] = {
    {XK_Escape, VK_ESCAPE},
    {XK_Return, VK_RETURN},
    {XK_KP_Enter, VK_RETURN},
    {XK_space, VK_SPACE},
    {XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, VK_TAB},
    {XK_BackSpace, VK_BACK},
    {XK_Delete, VK_DELETE},
    {XK_KP_Delete, VK_DELETE},
    {XK_Insert, VK_INSERT},
    {XK_KP_Insert, VK_INSERT},
    {XK_Home, VK_HOME},
    {XK_KP_Home, VK_HOME},
    {XK_End, VK_END},
    {XK_KP_End, VK_END},
    {XK_Prior, VK_PRIOR},
    {XK_KP_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},
    {XK_KP_Next, VK_NEXT},
    {XK_Left, VK_LEFT},
    {XK_KP_Left, VK_LEFT},
    {XK_Up, VK_UP},
    {XK_KP_Up, VK_UP},
    {XK_Right, VK_RIGHT},
    {XK_KP_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},
    {XK_KP_Down, VK_DOWN},
    {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},
    {XK_ISO_Level3_Shift, VK_MENU},
    {XK_Super_L, VK_LWIN},
    {XK_Super_R, VK_RWIN},
    {XK_Menu, VK_APPS},
    {XK_Pause, VK_PAUSE},
    {XK_Break, VK_CANCEL},
    {XK_Caps_Lock, VK_CAPITAL},
    {XK_Num_Lock, VK_NUMLOCK},
    {XK_Scroll_Lock, VK_SCROLL},
    {XK_Print, VK_SNAPSHOT},
    {XK_KP_Multiply, VK_MULTIPLY},
    {XK_KP_Add, VK_ADD},
    {XK_KP_Subtract, VK_SUBTRACT},
    {XK_KP_Decimal, VK_DECIMAL},
    {XK_KP_Divide, VK_DIVIDE},
    {XK_semicolon, VK_OEM_1},
    {XK_equal, VK_OEM_PLUS},
    {XK_plus, VK_OEM_PLUS},
    {XK_comma, VK_OEM_COMMA},
    {XK_minus, VK_OEM_MINUS},
    {XK_period, VK_OEM_PERIOD},
    {XK_slash, VK_OEM_2},
    {XK_grave, VK_OEM_3},
    {XK_bracketleft, VK_OEM_4},
    {XK_backslash, VK_OEM_5},
    {XK_bracketright, VK_OEM_6},
    {XK_apostrophe, VK_OEM_7},
};

}  // namespace

// Both letter cases fold to the capital's code: XK_c and XK_C each give 'A' + 2 = 'C'.
uint32_t vkFromKeysym(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<uint32_t>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<uint32_t>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<uint32_t>('0' + (sym - XK_0));
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<uint32_t>(VK_NUMPAD0 + (sym - XK_KP_0));
  // F1..F24 are consecutive on both sides.
  if (sym >= XK_F1 && sym <= XK_F24) return static_cast<uint32_t>(VK_F1 + (sym - XK_F1));
  for (const KeyPair& k : kKeys)
    if (k.sym == sym) return k.vk;
  // Keys the program has no name for still count as a key press.
  return 0xFF;
}

// Several symbols can share a key, so a round trip may change the symbol: XK_plus becomes
// VK_OEM_PLUS, which comes back as XK_equal.
KeySym keysymFromVk(uint32_t vk) {
  // The lower-case symbol is the unshifted one; Shift travels separately in the modifier mask.
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return XK_KP_0 + (vk - VK_NUMPAD0);
  if (vk >= VK_F1 && vk <= VK_F1 + 23) return XK_F1 + (vk - VK_F1);
  for (const KeyPair& k : kKeys)
    if (k.vk == vk) return k.sym;
  // grabHotKey takes this as failure and returns false without grabbing; 0xFF ends here too.
  return NoSymbol;
}

// Lock bits are dropped, so ControlMask | Mod2Mask yields plain MOD_CONTROL and a hot key reports
// the same modifiers whichever lock variant of its grab fired.
uint32_t modFromState(unsigned state) {
  uint32_t mod = 0;
  if (state & Mod1Mask) mod |= MOD_ALT;
  if (state & ControlMask) mod |= MOD_CONTROL;
  if (state & ShiftMask) mod |= MOD_SHIFT;
  if (state & Mod4Mask) mod |= MOD_WIN;
  return mod;
}

// The result never holds LockMask or Mod2Mask: grabHotKey adds those itself, and on release
// compares stored states with them masked off against this value.
unsigned stateFromMod(uint32_t mod) {
  unsigned state = 0;
  if (mod & MOD_ALT) state |= Mod1Mask;
  if (mod & MOD_CONTROL) state |= ControlMask;
  if (mod & MOD_SHIFT) state |= ShiftMask;
  if (mod & MOD_WIN) state |= Mod4Mask;
  return state;
}

}  // namespace platform::win::x11
