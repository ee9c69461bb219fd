/*
 * Implements both control sets. NativeControls passes each call on to platform::dialog with its
 * stored handle and keeps no other state, while MemoryControls enforces ranges and list bounds
 * itself.
 */
#include "dialog/dialog_controls.h"

#include <algorithm>

#include "platform/ui/dialog_window.h"

namespace pd = platform::dialog;

void NativeControls::setText(int id, const std::string& text) { pd::setText(dialog_, id, text); }
void NativeControls::setChecked(int id, bool on) { pd::setChecked(dialog_, id, on); }
bool NativeControls::checked(int id) { return pd::checked(dialog_, id); }
void NativeControls::setEnabled(int id, bool on) { pd::setEnabled(dialog_, id, on); }
void NativeControls::setRange(int id, int low, int high) { pd::setRange(dialog_, id, low, high); }
void NativeControls::setPosition(int id, int position) { pd::setPosition(dialog_, id, position); }
int NativeControls::position(int id) { return pd::position(dialog_, id); }
void NativeControls::addEntry(int id, const std::string& text) { pd::addEntry(dialog_, id, text); }
void NativeControls::select(int id, int index) { pd::select(dialog_, id, index); }
int NativeControls::selection(int id) { return pd::selection(dialog_, id); }
std::string NativeControls::entryText(int id, int index) { return pd::entryText(dialog_, id, index); }

// Pulls the current position into the new range: 80 becomes 50 under 0 to 50. low must not exceed
// high, as std::clamp requires.
void MemoryControls::setRange(int id, int low, int high) {
  Control& c = controls[id];
  c.low = low;
  c.high = high;
  c.position = std::clamp(c.position, low, high);
}

void MemoryControls::setPosition(int id, int position) {
  Control& c = controls[id];
  // Until setRange is called the default range applies, so 150 is stored as 100.
  c.position = std::clamp(position, c.low, c.high);
}

void MemoryControls::select(int id, int index) {
  Control& c = controls[id];
  // An index outside the list clears the selection: with two entries, 2 gives -1.
  c.selection = index >= 0 && index < static_cast<int>(c.entries.size()) ? index : -1;
}

std::string MemoryControls::entryText(int id, int index) {
  Control& c = controls[id];
  // The -1 of an empty selection is accepted and yields an empty string.
  return index >= 0 && index < static_cast<int>(c.entries.size()) ? c.entries[index] : std::string();
}
