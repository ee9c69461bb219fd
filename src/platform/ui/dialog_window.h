// The native side of the settings dialog: a GTK 3 window laid out from a template in dialog
// units (converted with the template's font, as the original platform did), its controls
// addressed by identifier, and its events handed to a procedure as window messages.
//
// Events: a slider moved -> WM_HSCROLL (wParam MAKEWPARAM(SB_THUMBPOSITION, position), lParam
// the slider's identifier); a button pressed -> WM_COMMAND (wParam MAKEWPARAM(id, 0)); Escape
// -> WM_COMMAND with 2 (cancel); the close box -> WM_CLOSE (the window stays until destroy()).
// Changes made through the setters below report nothing.
//
// GTK runs on its own display connection and is pumped by the caller's loop through pump(),
// which never blocks. Limits: one thread; list boxes drop down, they never show a list inline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::dialog {

enum class Kind { DefaultButton, Button, Label, RightLabel, Group, DropList, Meter, Slider, Check };

struct Control {
  int id = -1;  // -1: never addressed
  Kind kind = Kind::Label;
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
};

struct Template {
  std::string title;
  std::string font;  // family name
  int pointSize = 9;
  int width = 0, height = 0;  // dialog units
  std::vector<Control> controls;
};

using Procedure = void (*)(uint32_t message, uintptr_t wParam, intptr_t lParam);

// True when GTK is up on a display (initialised on first call).
bool available();

// Creates the window, hidden; show() centres it above other windows. 0 without a display.
uintptr_t create(const Template& layout, Procedure procedure);
void destroy(uintptr_t dialog);
void show(uintptr_t dialog, bool visible);

// Handles whatever GTK has pending, without waiting.
void pump();

// Control access; unknown identifiers are ignored (getters answer 0 / empty).
void setText(uintptr_t dialog, int id, const std::string& text);
void setChecked(uintptr_t dialog, int id, bool checked);
bool checked(uintptr_t dialog, int id);
void setEnabled(uintptr_t dialog, int id, bool enabled);
bool enabled(uintptr_t dialog, int id);
void setRange(uintptr_t dialog, int id, int low, int high);
void setPosition(uintptr_t dialog, int id, int position);
int position(uintptr_t dialog, int id);
void addEntry(uintptr_t dialog, int id, const std::string& text);
void select(uintptr_t dialog, int id, int index);
int selection(uintptr_t dialog, int id);  // -1: none
std::string entryText(uintptr_t dialog, int id, int index);

// Dialog units to pixels for a font, from the font's average character width and height
// (horizontal: units x width / 4, vertical: units x height / 8).
struct BaseUnits {
  int x = 0, y = 0;
};
BaseUnits baseUnits(const std::string& font, int pointSize);

}  // namespace platform::dialog
