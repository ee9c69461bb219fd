// The controls of the settings dialog as the program sees them: set and read by identifier.
// NativeControls forwards to the window on the screen; MemoryControls keeps them in memory
// (a dialog that is not shown, and the tests).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Lets the dialog logic run without knowing where the controls live. Callers set a range before a
// position and add entries before selecting one, since an implementation may check against what it
// already holds.
class DialogControls {
 public:
  // Virtual so that an implementation can be deleted through this base.
  virtual ~DialogControls() = default;
  virtual void setText(int id, const std::string& text) = 0;
  virtual void setChecked(int id, bool checked) = 0;
  virtual bool checked(int id) = 0;
  virtual void setEnabled(int id, bool enabled) = 0;
  virtual void setRange(int id, int low, int high) = 0;
  virtual void setPosition(int id, int position) = 0;
  virtual int position(int id) = 0;
  virtual void addEntry(int id, const std::string& text) = 0;
  virtual void select(int id, int index) = 0;
  virtual int selection(int id) = 0;  // -1: none
  virtual std::string entryText(int id, int index) = 0;
};

class NativeControls : public DialogControls {
 public:
  // Stores the handle without owning it: the destructor does not close the dialog, so whoever
  // created it must destroy it, after this object is done.
  explicit NativeControls(uintptr_t dialog) : dialog_(dialog) {}
  void setText(int id, const std::string& text) override;
  void setChecked(int id, bool checked) override;
  bool checked(int id) override;
  void setEnabled(int id, bool enabled) override;
  void setRange(int id, int low, int high) override;
  void setPosition(int id, int position) override;
  int position(int id) override;
  void addEntry(int id, const std::string& text) override;
  void select(int id, int index) override;
  int selection(int id) override;
  std::string entryText(int id, int index) override;

 private:
  uintptr_t dialog_;
};

class MemoryControls : public DialogControls {
 public:
  // State of one control of any kind; the fields that do not apply to a kind just keep their
  // defaults.
  struct Control {
    std::string text;
    bool checked = false;
    bool enabled = true;
    int low = 0, high = 100, position = 0;
    std::vector<std::string> entries;
    // Stays -1 until select is given a valid index; adding entries does not select one.
    int selection = -1;
  };
  // Access by operator[] creates a missing control with its defaults, even on a read: checked on
  // an unused id returns false and leaves an entry behind.
  std::map<int, Control> controls;

  void setText(int id, const std::string& text) override { controls[id].text = text; }
  void setChecked(int id, bool on) override { controls[id].checked = on; }
  bool checked(int id) override { return controls[id].checked; }
  void setEnabled(int id, bool on) override { controls[id].enabled = on; }
  void setRange(int id, int low, int high) override;
  void setPosition(int id, int position) override;
  int position(int id) override { return controls[id].position; }
  void addEntry(int id, const std::string& text) override { controls[id].entries.push_back(text); }
  void select(int id, int index) override;
  int selection(int id) override { return controls[id].selection; }
  std::string entryText(int id, int index) override;
};
