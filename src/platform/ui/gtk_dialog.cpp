/*
 * Builds one GTK window per create() call and gives out the address of its Window record as the
 * handle that the other functions take. Setters and getters go from handle and identifier through
 * item() to the widget, and do nothing or give a neutral answer when the lookup fails or the
 * control is of another kind. Events run the other way: a GTK signal reaches a small handler,
 * which packs it as a window message and passes it to the caller's procedure through post().
 * Handlers run while GTK's main context is iterated, which happens in pump(), and show() and
 * destroy() call that too. A handle is valid from create() until destroy().
 */
#include <gtk/gtk.h>

#include <cmath>
#include <map>

#include "platform/ui/dialog_window.h"
#include "platform/ui/gtk_ui.h"
#include "platform/win/win.h"

namespace platform::dialog {
namespace {

constexpr uintptr_t kScrollPosition = 4;  // SB_THUMBPOSITION

// low and high are read back only for a meter, whose widget runs from 0 to 1; a slider's range
// lives in its GTK widget, which create() starts at 0..10 whatever these defaults say.
struct Item {
  Kind kind;
  GtkWidget* widget;
  int low = 0, high = 100;
};

// Signal handlers keep raw pointers to this record, so it has to stay at one address and outlive
// its widgets.
struct Window {
  GtkWidget* window = nullptr;
  Procedure procedure = nullptr;
  std::map<int, Item> items;
  // A count rather than a flag, so nested setters would not switch reporting on again too early.
  int quiet = 0;  // >0 while our own setters change a control
};

// Null for a zero handle or an unknown identifier. Any other handle is dereferenced as it is, so
// it must come from create() and not yet be destroyed.
Item* item(uintptr_t d, int id) {
  if (!d) return nullptr;
  auto& items = reinterpret_cast<Window*>(d)->items;
  auto it = items.find(id);
  return it == items.end() ? nullptr : &it->second;
}

void post(Window* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (w->quiet == 0 && w->procedure) w->procedure(message, wParam, lParam);
}

// What a button or slider handler needs to know about its origin. Each connection owns its own
// Signal, and freeSignal deletes it when GTK drops the connection, for instance as the widget is
// destroyed.
struct Signal {
  Window* window;
  int id;
};

void onClicked(GtkButton*, gpointer data) {
  auto* s = static_cast<Signal*>(data);
  post(s->window, win::WM_COMMAND, win::MAKEWPARAM(static_cast<uint16_t>(s->id), 0), 0);
}

// The position travels in the high 16 bits of wParam: position 7 gives 0x00070004. A negative one
// arrives as its unsigned 16-bit form, -1 as 65535.
void onSlider(GtkRange* range, gpointer data) {
  auto* s = static_cast<Signal*>(data);
  const int pos = static_cast<int>(std::lround(gtk_range_get_value(range)));
  post(s->window, win::WM_HSCROLL, win::MAKEWPARAM(kScrollPosition, static_cast<uint16_t>(pos)), s->id);
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  post(static_cast<Window*>(data), win::WM_CLOSE, 0, 0);
  // TRUE stops GTK's default handling, which would destroy the window while the handle is still in
  // use.
  return TRUE;  // the owner decides when the window goes
}

// Escape looks to the procedure like a press of a button with identifier 2. FALSE for other keys
// leaves them to GTK, so focus movement and activation keep working.
gboolean onKey(GtkWidget*, GdkEventKey* ev, gpointer data) {
  if (ev->keyval != GDK_KEY_Escape) return FALSE;
  post(static_cast<Window*>(data), win::WM_COMMAND, 2, 0);
  return TRUE;
}

void freeSignal(gpointer data, GClosure*) { delete static_cast<Signal*>(data); }

// Compact widgets, so they fit rectangles measured for the original platform's controls.
const char kStyle[] =
    "* { font-family: \"%s\"; font-size: %dpt; }\n"
    "button { padding: 0 4px; min-height: 0; min-width: 0; }\n"
    "combobox button { padding: 0 4px; min-height: 0; }\n"
    "checkbutton { padding: 0; min-height: 0; }\n"
    "check { min-width: 11px; min-height: 11px; margin: 0 4px 0 0; }\n"
    "levelbar trough { min-height: 6px; min-width: 0; padding: 0; }\n"
    "levelbar block { min-height: 6px; min-width: 0; }\n"
    "levelbar block.filled { background-color: #3584e4; border-color: #1c71d8; }\n"
    "scale { padding: 0 4px; min-height: 0; }\n"
    "scale trough { min-height: 4px; }\n"
    "scale slider { min-width: 10px; min-height: 14px; margin: -6px; }\n"
    "frame > border { border-color: #b0b0b0; }\n";

}  // namespace

bool available() { return ui::gtkReady(); }

// Measures with Pango at a fixed 96 dpi, so the result does not follow the screen's own
// resolution. Falls back to 6 x 12 when GTK is not up, and keeps either default if the text
// measures as zero.
BaseUnits baseUnits(const std::string& font, int pointSize) {
  BaseUnits units{6, 12};
  if (!ui::gtkReady()) return units;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  pango_cairo_context_set_resolution(context, 96.0);
  PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
  pango_font_description_set_size(desc, pointSize * PANGO_SCALE);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  // The sample has 52 letters, so w / 26 is twice the average width, and adding 1 before halving
  // rounds it to the nearest pixel: w = 338 gives 13, then 14 / 2 = 7 for a true average of 6.5.
  if (w > 0) units.x = (w / 26 + 1) / 2;
  if (h > 0) units.y = h;
  g_object_unref(layout);
  pango_font_description_free(desc);
  g_object_unref(context);
  return units;
}

uintptr_t create(const Template& t, Procedure procedure) {
  if (!ui::gtkReady()) return 0;
  auto* w = new Window;
  w->procedure = procedure;
  const BaseUnits units = baseUnits(t.font, t.pointSize);
  // Multiplies before dividing, and the division drops the fraction: with units.x = 6, 7 units
  // become 42 / 4 = 10 pixels.
  auto px = [&](int du) { return du * units.x / 4; };
  auto py = [&](int du) { return du * units.y / 8; };

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, t.title.c_str());
  gtk_window_set_resizable(win, FALSE);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_keep_above(win, TRUE);
  gtk_widget_set_size_request(w->window, px(t.width), py(t.height));

  GtkCssProvider* css = gtk_css_provider_new();
  // The arguments must match the %s and %d in kStyle in order, and a literal percent sign added
  // there has to be doubled.
  char* style = g_strdup_printf(kStyle, t.font.c_str(), t.pointSize);
  gtk_css_provider_load_from_data(css, style, -1, nullptr);
  g_free(style);
  // The provider is attached to the screen, so these rules style the process's other GTK widgets
  // there too, not just this dialog. The screen takes its own reference, which is why ours can be
  // released below.
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(w->window), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(w->window), fixed);
  GtkWidget* defaultButton = nullptr;
  for (const Control& c : t.controls) {
    GtkWidget* widget = nullptr;
    int height = py(c.height);
    switch (c.kind) {
      case Kind::DefaultButton:
      case Kind::Button:
        widget = gtk_button_new_with_label(c.text.c_str());
        g_signal_connect_data(widget, "clicked", G_CALLBACK(onClicked), new Signal{w, c.id}, freeSignal,
                              GConnectFlags(0));
        if (c.kind == Kind::DefaultButton) defaultButton = widget;
        break;
      case Kind::Label:
      case Kind::RightLabel:
        widget = gtk_label_new(c.text.c_str());
        gtk_label_set_xalign(GTK_LABEL(widget), c.kind == Kind::RightLabel ? 1.0f : 0.0f);
        gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
        break;
      case Kind::Group:
        widget = gtk_frame_new(c.text.c_str());
        gtk_frame_set_label_align(GTK_FRAME(widget), 0.04f, 0.5f);
        break;
      case Kind::DropList:
        widget = gtk_combo_box_text_new();
        height = -1;  // the rectangle includes the dropped list
        break;
      case Kind::Meter:
        // A level bar: it shrinks to the template's width, where a progress bar would not.
        widget = gtk_level_bar_new_for_interval(0, 1);
        // The named offsets make the theme colour the bar differently by level; without them it
        // looks the same at any fill.
        gtk_level_bar_remove_offset_value(GTK_LEVEL_BAR(widget), GTK_LEVEL_BAR_OFFSET_LOW);
        gtk_level_bar_remove_offset_value(GTK_LEVEL_BAR(widget), GTK_LEVEL_BAR_OFFSET_HIGH);
        gtk_level_bar_remove_offset_value(GTK_LEVEL_BAR(widget), GTK_LEVEL_BAR_OFFSET_FULL);
        gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
        break;
      case Kind::Slider:
        widget = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 10, 1);
        gtk_scale_set_draw_value(GTK_SCALE(widget), FALSE);
        gtk_scale_set_digits(GTK_SCALE(widget), 0);
        gtk_range_set_round_digits(GTK_RANGE(widget), 0);
        g_signal_connect_data(widget, "value-changed", G_CALLBACK(onSlider), new Signal{w, c.id}, freeSignal,
                              GConnectFlags(0));
        break;
      case Kind::Check:
        widget = gtk_check_button_new_with_label(c.text.c_str());
        break;
    }
    gtk_widget_set_size_request(widget, px(c.width), height);
    gtk_fixed_put(GTK_FIXED(fixed), widget, px(c.x), py(c.y));
    // Controls without an identifier are shown but cannot be reached later. If an identifier
    // occurs twice, the later control takes the entry.
    if (c.id >= 0) w->items[c.id] = Item{c.kind, widget};
  }
  if (defaultButton) {
    // GTK accepts a default widget only if it can be a default, so this comes first. With several
    // default buttons in the template, the last one wins.
    gtk_widget_set_can_default(defaultButton, TRUE);
    gtk_window_set_default(win, defaultButton);
    gtk_window_set_focus(win, defaultButton);
  }
  g_signal_connect(w->window, "delete-event", G_CALLBACK(onDelete), w);
  g_signal_connect(w->window, "key-press-event", G_CALLBACK(onKey), w);
  // Shows the contents but not the window itself, so show() only has to present the top level.
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w->window)));
  return reinterpret_cast<uintptr_t>(w);
}

void destroy(uintptr_t d) {
  if (!d) return;
  auto* w = reinterpret_cast<Window*>(d);
  // Cleared first, so signals raised during the teardown no longer reach the caller.
  w->procedure = nullptr;
  // The window went with the X server; destroying it would still queue requests on the dead
  // connection. It stays, unused, to the process end.
  if (!ui::gtkAlive()) {
    static std::vector<Window*> abandoned;
    abandoned.push_back(w);
    return;
  }
  // The widgets go before the record, because their handlers point into it. The pump afterwards
  // lets GTK carry out the removal on screen.
  gtk_widget_destroy(w->window);
  delete w;
  pump();
}

void show(uintptr_t d, bool visible) {
  if (!d) return;
  auto* w = reinterpret_cast<Window*>(d);
  if (visible)
    gtk_window_present(GTK_WINDOW(w->window));
  else
    gtk_widget_hide(w->window);
  pump();
}

// Stops when nothing is pending, or after 1000 rounds so that a source that is always ready cannot
// hold the caller's loop. The connection is checked before each round since it can go away during
// one.
void pump() {
  if (!ui::gtkReady() || !ui::gtkAlive()) return;
  for (int i = 0; i < 1000 && ui::gtkAlive() && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

void setText(uintptr_t d, int id, const std::string& text) {
  Item* it = item(d, id);
  if (!it) return;
  if (GTK_IS_LABEL(it->widget))
    gtk_label_set_text(GTK_LABEL(it->widget), text.c_str());
  else if (GTK_IS_BUTTON(it->widget))
    gtk_button_set_label(GTK_BUTTON(it->widget), text.c_str());
}

void setChecked(uintptr_t d, int id, bool on) {
  Item* it = item(d, id);
  if (it && GTK_IS_TOGGLE_BUTTON(it->widget)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(it->widget), on);
}

bool checked(uintptr_t d, int id) {
  Item* it = item(d, id);
  return it && GTK_IS_TOGGLE_BUTTON(it->widget) &&
         gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(it->widget));
}

void setEnabled(uintptr_t d, int id, bool on) {
  if (Item* it = item(d, id)) gtk_widget_set_sensitive(it->widget, on);
}

bool enabled(uintptr_t d, int id) {
  Item* it = item(d, id);
  return it && gtk_widget_get_sensitive(it->widget);
}

// Call this before setPosition(), which works within the current range. A meter only stores the
// limits; its fill changes at the next setPosition().
void setRange(uintptr_t d, int id, int low, int high) {
  Item* it = item(d, id);
  if (!it) return;
  auto* w = reinterpret_cast<Window*>(d);
  it->low = low;
  it->high = high;
  if (it->kind == Kind::Slider) {
    // Narrowing the range can move the slider's value, and GTK emits value-changed inside the
    // call, so the message is held back here.
    ++w->quiet;
    gtk_range_set_range(GTK_RANGE(it->widget), low, high);
    gtk_scale_clear_marks(GTK_SCALE(it->widget));
    // One tick per whole position, both ends included: 0..10 gives 11 marks.
    for (int v = low; v <= high; ++v) gtk_scale_add_mark(GTK_SCALE(it->widget), v, GTK_POS_TOP, nullptr);
    --w->quiet;
  }
}

void setPosition(uintptr_t d, int id, int pos) {
  Item* it = item(d, id);
  if (!it) return;
  auto* w = reinterpret_cast<Window*>(d);
  if (it->kind == Kind::Slider) {
    ++w->quiet;
    gtk_range_set_value(GTK_RANGE(it->widget), pos);
    --w->quiet;
  } else if (it->kind == Kind::Meter) {
    // An empty or reversed range counts as a span of 1, which avoids dividing by zero. With
    // 20..120, position 45 gives 25 / 100 = 0.25; results outside 0..1 are clamped.
    const double span = it->high > it->low ? it->high - it->low : 1;
    const double f = (pos - it->low) / span;
    gtk_level_bar_set_value(GTK_LEVEL_BAR(it->widget), f < 0 ? 0 : f > 1 ? 1 : f);
  }
}

int position(uintptr_t d, int id) {
  Item* it = item(d, id);
  if (!it || it->kind != Kind::Slider) return 0;
  return static_cast<int>(std::lround(gtk_range_get_value(GTK_RANGE(it->widget))));
}

void addEntry(uintptr_t d, int id, const std::string& text) {
  Item* it = item(d, id);
  if (it && it->kind == Kind::DropList)
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(it->widget), text.c_str());
}

// An index of -1 clears the selection. No handler is connected to drop lists, so the procedure
// hears of neither this nor the user's choice; the owner asks selection().
void select(uintptr_t d, int id, int index) {
  Item* it = item(d, id);
  if (it && it->kind == Kind::DropList) gtk_combo_box_set_active(GTK_COMBO_BOX(it->widget), index);
}

int selection(uintptr_t d, int id) {
  Item* it = item(d, id);
  return it && it->kind == Kind::DropList ? gtk_combo_box_get_active(GTK_COMBO_BOX(it->widget)) : -1;
}

std::string entryText(uintptr_t d, int id, int index) {
  Item* it = item(d, id);
  if (!it || it->kind != Kind::DropList || index < 0) return {};
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(it->widget));
  GtkTreeIter iter;
  // With a null parent this looks up a top-level row, and fails when the index is past the last
  // entry.
  if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) return {};
  gchar* text = nullptr;
  // Column 0 holds the text of a GtkComboBoxText. The call hands back a copy that we own, hence
  // the g_free.
  gtk_tree_model_get(model, &iter, 0, &text, -1);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

}  // namespace platform::dialog
