/*
 * Runs the settings dialog: it fills the controls from the global settings, copies changes back,
 * and ends the program on OK or Cancel. openDialog pairs a hidden core window with a native
 * dialog; the native side reports events through postToDialog, and dialogProc receives them as
 * messages and passes scrolls and commands to handleDialogMessage. The filling, reading and
 * handling functions see only DialogControls, so they work on other control sets too. Control ids
 * link the template, the two tables and the handlers, and must agree among them. The native dialog
 * lives until the hidden window receives WM_NCDESTROY.
 */
#include "dialog/dialog.h"

#include <cstdio>
#include <memory>

#include "app/frame_driver.h"
#include "app/shutdown.h"
#include "config/app_state.h"
#include "config/settings.h"
#include "config/settings_table.h"
#include "gfx/system/zu_system.h"
#include "platform/display/modes.h"
#include "platform/os/os.h"
#include "platform/win/win.h"

namespace win = platform::win;
namespace pd = platform::dialog;
using pd::Kind;

namespace {

// Starts with kDesktopPrefix, which is how readControls tells this entry from a mode such as
// "640x480,16bit".
constexpr char kDesktopEntry[] = "デスクトップに合わせる";
constexpr char kDesktopPrefix[] = "デスクトップ";
constexpr char kWindowClass[] = "vyrel2 dialog";

// Handle of the visible dialog, 0 while there is none. nativeControls works through the same
// handle, so it is reset before the dialog is destroyed.
uintptr_t nativeDialog = 0;
std::unique_ptr<NativeControls> nativeControls;

// Slider id -> the key it edits; its range is the one the settings table offers. The meter is
// the id one less.
struct SliderSetting {
  int id;
  const char* key;
  // The key must name a row whose member is an int32_t setting, as std::get picks that alternative
  // and does not convert.
  int32_t Settings::*value() const { return std::get<int32_t Settings::*>(row().member); }
  // The lookup result is dereferenced directly, so a key must exist in the settings table.
  const SettingRow& row() const { return *mainSetting(key); }
};
// Each id needs a Slider in settingsTemplate and a Meter one below it, such as 1009 for 1010,
// because both are written together.
constexpr SliderSetting kSliders[] = {
    {1010, "SNOWNUM"},        {1022, "SNOWSIZE"},  {1005, "CPUUSE"},    {1013, "DESKTOPBRIGHTNESS"},
    {1015, "WALLPAPERBLEND"}, {1017, "MOVESPEED"}, {1019, "FALLSPEED"},
};

// Ties a check box to a setting. Any nonzero value shows as checked, but readControls stores back
// just 1 or 0.
struct CheckSetting {
  int id;
  int32_t Settings::*value;
};
constexpr CheckSetting kChecks[] = {
    {1001, &Settings::FPSLIMITER}, {1003, &Settings::SHADE},  {1008, &Settings::BLACKANDWHITE},
    {1020, &Settings::SHOWFPS},    {1007, &Settings::WAITVB}, {1011, &Settings::SAKURA},
    {1023, &Settings::SAKURAEDGE},
};

// Events of the visible window go through the message loop as posted messages.
void postToDialog(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Events are dropped while there is no hidden window to receive them.
  if (appState.dialogWindow) win::postMessage(appState.dialogWindow, message, wParam, lParam);
}

// Returns 1 for a message dealt with here. nativeControls is tested because openDialog creates the
// window before the controls, so a message can arrive while there are none.
intptr_t dialogProc(win::Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case win::WM_INITDIALOG:
      return 1;
    case win::WM_HSCROLL:
    case win::WM_COMMAND:
      if (nativeControls && handleDialogMessage(*nativeControls, message, wParam, lParam)) return 1;
      return 0;
    case win::WM_CLOSE:
      // The default procedure is not called, so closing hides the dialog here and leaves the
      // destruction to the message loop.
      closeDialogRequest();
      return 1;
    case win::WM_NCDESTROY:
      // dialogIdle sees this 0 and shuts the program down.
      appState.dialogOpen = 0;
      if (appState.dialogWindow == hwnd) appState.dialogWindow = 0;
      // The controls go first because they still hold the handle that the next call destroys.
      nativeControls.reset();
      pd::destroy(nativeDialog);
      nativeDialog = 0;
      return 1;
    default:
      return win::defWindowProc(hwnd, message, wParam, lParam);
  }
}

void fillDisplayModes() { enumerateDisplayModes(); }

}  // namespace

// Built on the first call and kept for the rest of the run, so the reference stays valid. Items
// with id -1 are never addressed later; the others are found by id, with 1 for OK and 2 for Cancel
// in handleDialogMessage.
const pd::Template& settingsTemplate() {
  static const pd::Template t{"vyrel2",
                              "IPAPGothic",
                              9,
                              194,
                              245,
                              {
                                  {-1, Kind::Group, "CPU使用量（目安）", 8, 36, 88, 60},
                                  {-1, Kind::Group, "背景", 8, 104, 88, 116},
                                  {-1, Kind::Group, "雪", 100, 4, 88, 188},
                                  {1, Kind::DefaultButton, "OK", 116, 224, 32, 16},
                                  {2, Kind::Button, "ｷｬﾝｾﾙ", 152, 224, 32, 16},
                                  {-1, Kind::Label, "画面の大きさ", 8, 4, 39, 8},
                                  {1000, Kind::DropList, "", 8, 16, 80, 124},
                                  {1004, Kind::Meter, "", 16, 48, 72, 8},
                                  {1005, Kind::Slider, "", 12, 56, 80, 20},
                                  {1001, Kind::Check, "30コマ/秒に抑える", 16, 80, 72, 10},
                                  {-1, Kind::Label, "明るさ", 16, 116, 19, 8},
                                  {1012, Kind::Meter, "", 16, 128, 72, 8},
                                  {1013, Kind::Slider, "", 12, 136, 80, 20},
                                  {-1, Kind::Label, "壁紙の強さ", 16, 160, 34, 8},
                                  {1014, Kind::Meter, "", 16, 172, 72, 8},
                                  {1015, Kind::Slider, "", 12, 180, 80, 20},
                                  {1003, Kind::Check, "ぼかす", 16, 204, 37, 10},
                                  {1008, Kind::Check, "白黒", 56, 204, 30, 10},
                                  {1011, Kind::Check, "桜", 16, 228, 37, 10},
                                  {1023, Kind::Check, "輪郭線", 52, 228, 37, 10},
                                  {-1, Kind::Label, "数", 108, 16, 8, 8},
                                  {1024, Kind::RightLabel, "Num", 132, 16, 46, 8},
                                  {1009, Kind::Meter, "", 108, 28, 72, 8},
                                  {1010, Kind::Slider, "", 104, 36, 80, 20},
                                  {-1, Kind::Label, "大きさ", 108, 60, 19, 8},
                                  {1021, Kind::Meter, "", 108, 72, 72, 8},
                                  {1022, Kind::Slider, "", 104, 80, 80, 20},
                                  {-1, Kind::Label, "風の強さ", 108, 104, 27, 8},
                                  {1016, Kind::Meter, "", 108, 116, 72, 8},
                                  {1017, Kind::Slider, "", 104, 124, 80, 20},
                                  {-1, Kind::Label, "重さ", 108, 148, 13, 8},
                                  {1018, Kind::Meter, "", 108, 160, 72, 8},
                                  {1019, Kind::Slider, "", 104, 168, 80, 20},
                                  {1007, Kind::Check, "垂直同期を合わせる", 108, 196, 75, 10},
                                  {1020, Kind::Check, "FPS表示", 108, 208, 42, 10},
                              }};
  return t;
}

std::string flakeCountText(int snowNum) {
  char text[32];
  // Widened before multiplying: a SNOWNUM of 278 gives 2148495200, which no longer fits a 32-bit
  // int.
  const int64_t n = snowNum;
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n * n * n * 100));
  return text;
}

int enumerateDisplayModes() {
  DisplayModeTable& table = settings.displayModes;
  // Marks the table empty first, so a failed enumeration leaves no stale modes in use.
  table.last = -1;
  int stored = 0;
  for (const auto& m : platform::display_modes::enumerate()) {
    // Modes of 8 bits or fewer are left out, and once the table is full the remaining modes are
    // ignored.
    if (m.bitsPerPixel <= 8) continue;
    if (stored == DisplayModeTable::capacity) break;
    table.entries[stored++] = DisplayMode{m.width, m.height, m.bitsPerPixel};
  }
  if (stored == 0) return 0;
  // last is an index, not a count: three stored modes give 2.
  table.last = stored - 1;
  return 1;
}

void initialiseControls(DialogControls& c) {
  Settings& s = settings;
  // Enumerates only if the table is still empty. Without any mode the list gets no entries and the
  // force flags stay as they are.
  if (s.displayModes.last != -1 || enumerateDisplayModes()) {
    c.addEntry(1000, kDesktopEntry);
    // Position in the drop list, where 0 is the desktop entry. It is counted apart from i because
    // 24-bit modes are skipped: with depths 16, 24 and 32, the last has i 2 and also list index 2,
    // not 3.
    int index = 0;
    bool found = false;
    for (int i = 0; i <= s.displayModes.last; ++i) {
      const DisplayMode& m = s.displayModes.entries[i];
      if (m.bitsPerPixel == 24) continue;
      char text[64];
      std::snprintf(text, sizeof text, "%dx%d,%dbit", m.width, m.height, m.bitsPerPixel);
      c.addEntry(1000, text);
      ++index;
      // Colour depth counts only if FORCECOLORBIT is 1. The loop goes on after a match, so of
      // several matching modes the last one stays selected.
      if (s.FORCESIZE == 1 && m.width == s.WIDTH && m.height == s.HEIGHT &&
          (s.FORCECOLORBIT != 1 || m.bitsPerPixel == s.COLORBIT)) {
        c.select(1000, index);
        found = true;
      }
    }
    // A forced mode that is not on offer is given up in the settings themselves, and the desktop
    // entry is selected instead.
    if (!found) s.FORCESIZE = s.FORCECOLORBIT = 0;
    if (s.FORCESIZE == 0) c.select(1000, 0);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%dfpsに抑える", s.FPSLIMITFRAME);
  // Replaces the template's fixed figure of 30 with the configured limit.
  c.setText(1001, text);
  for (const CheckSetting& k : kChecks) c.setChecked(k.id, s.*k.value != 0);
  c.setEnabled(1023, s.SAKURA != 0);
  for (const SliderSetting& k : kSliders) {
    const SettingRow& row = k.row();
    // The range comes before the position, because a control may clamp the position to its current
    // range, as MemoryControls does.
    c.setRange(k.id - 1, row.offerLow, row.offerHigh);
    c.setPosition(k.id - 1, s.*k.value());
    c.setRange(k.id, row.offerLow, row.offerHigh);
    c.setPosition(k.id, s.*k.value());
  }
  c.setText(1024, flakeCountText(s.SNOWNUM));
}

void readControls(DialogControls& c) {
  Settings& s = settings;
  const int selected = c.selection(1000);
  // With nothing selected the text stays empty and the settings fall back to the desktop mode.
  const std::string text = selected >= 0 ? c.entryText(1000, selected) : std::string();
  int w = 0, h = 0, bits = 0;
  // Reverses the format written by initialiseControls: "800x600,32bit" yields 800, 600 and 32. All
  // three numbers must be read before any setting changes, and both force flags are then set
  // together.
  if (selected >= 0 && text.rfind(kDesktopPrefix, 0) != 0 &&
      std::sscanf(text.c_str(), "%dx%d,%dbit", &w, &h, &bits) == 3) {
    s.FORCESIZE = s.FORCECOLORBIT = 1;
    s.WIDTH = w;
    s.HEIGHT = h;
    s.COLORBIT = bits;
  } else {
    s.FORCESIZE = s.FORCECOLORBIT = 0;
  }
  for (const CheckSetting& k : kChecks) s.*k.value = c.checked(k.id) ? 1 : 0;
  // MOVESPEED and FALLSPEED are left out here; they keep the value WM_HSCROLL last stored, or the
  // one they had when the dialog opened.
  for (const SliderSetting& k : kSliders)
    if (k.id != 1017 && k.id != 1019) s.*k.value() = c.position(k.id);
}

intptr_t handleDialogMessage(DialogControls& c, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == win::WM_HSCROLL) {
    // lParam carries the slider's id. The setting is taken from the control, and the meter then
    // follows the setting. An unknown id changes nothing but still counts as handled.
    for (const SliderSetting& k : kSliders) {
      if (k.id != lParam) continue;
      settings.*k.value() = c.position(k.id);
      c.setPosition(k.id - 1, settings.*k.value());
      if (k.id == 1010) c.setText(1024, flakeCountText(settings.SNOWNUM));
    }
    return 1;
  }
  // A high word of 0 is the notification of a plain click; the low word is the control's id. Check
  // boxes fall through to 0, since their state is read when OK is pressed.
  if (message == win::WM_COMMAND && win::HIWORD(wParam) == 0) {
    if (win::LOWORD(wParam) == 1) {
      readControls(c);
      std::string error;
      // A failed write is reported, and the program still ends.
      if (!writeSettings("vyrel2.ini", &error)) zuSystem::Error("writeSettings", error);
      shutdown();
      return 1;
    }
    // Slider moves have already changed the settings in memory, but nothing is written to the INI
    // file.
    if (win::LOWORD(wParam) == 2) {
      shutdown();
      return 1;
    }
  }
  return 0;
}

int openDialog(int templateId) {
  if (appState.dialogOpen == 1) return 0;
  // There is no input-method switch on this platform: nothing to turn on, nothing to restore.
  appState.imeWasEnabled = 1;
  // Offscreen runs show nothing: the dialog needs the display the program's windows are on.
  if (templateId == kSettingsDialog && win::backendName() == "x11" && pd::available()) {
    // The window class is registered once; after a failure the flag stays false and the next call
    // tries again.
    static bool registered = false;
    if (!registered) {
      win::WndClass wc;
      wc.proc = dialogProc;
      wc.className = kWindowClass;
      registered = win::registerClass(wc) != 0;
    }
    appState.dialogWindow =
        win::createWindow(kWindowClass, "vyrel2", win::WS_POPUP, 0, 0, 1, 1, appState.mainWindow);
    if (appState.dialogWindow) {
      nativeDialog = pd::create(settingsTemplate(), postToDialog);
      // Without a native dialog the hidden window is useless, so it is removed and the test below
      // handles this like any other failure to show.
      if (!nativeDialog) {
        win::destroyWindow(appState.dialogWindow);
        appState.dialogWindow = 0;
      }
    }
  }
  if (!appState.dialogWindow) return 1;
  nativeControls = std::make_unique<NativeControls>(nativeDialog);
  initialiseControls(*nativeControls);
  pd::show(nativeDialog, true);  // shown once it holds the settings
  appState.dialogOpen = 1;
  // Set back to 1 by closeDialogRequest.
  appState.appActive = 0;
  return 1;
}

void closeDialogRequest() {
  pd::show(nativeDialog, false);
  appState.appActive = 1;
  // The loop destroys the dialog at its next message; make sure there is one.
  if (appState.dialogWindow) win::postMessage(appState.dialogWindow, win::WM_NULL);
}

void dialogIdle() {
  if (appState.dialogOpen == 0) shutdown();
  // Refreshed at each step, because a click on the SAKURA box triggers no action in
  // handleDialogMessage.
  if (nativeControls) nativeControls->setEnabled(1023, nativeControls->checked(1011));
  pd::pump();
  // Pauses between steps so that the loop does not spin at full speed.
  platform::os::sleepMs(10);
}

void registerDialog() {
  DialogHooks hooks;
  // The hook takes no argument and no result, so the template id is fixed here and the return
  // value dropped.
  hooks.open = [] { openDialog(kSettingsDialog); };
  hooks.fillDisplayModes = fillDisplayModes;
  hooks.idle = dialogIdle;
  setDialogHooks(hooks);
}
