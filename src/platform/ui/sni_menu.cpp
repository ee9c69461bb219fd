// The StatusNotifierItem's menu as com.canonical.dbusmenu at /MenuBar, for hosts that draw the
// menu themselves (waybar, swaybar, Plasma's panel): the model setTrayMenu() was last given,
// numbered depth first (the root 0, then 1, 2, ... in order), a revision per model. Commands
// are check items ("toggle-type" checkmark) as in the GTK menu; grayed items are disabled; a
// submenu's children are shown as a submenu; '_' is doubled (dbusmenu's mnemonic mark) and a
// tab becomes two blanks (no second column). A "clicked" event on an enabled command posts the
// model's message with the command; "about to show" posts its refresh message, after which
// the owner gives the model again and LayoutUpdated tells the host.
#include <gio/gio.h>

#include <mutex>
#include <string>

#include "platform/ui/tray.h"
#include "platform/ui/tray_internal.h"

namespace platform::ui {

namespace {

// Shared by exportMenu(), the LayoutUpdated signal and menuPath(), so the object registered and
// the path handed out can't drift apart.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// GDBus checks incoming calls against this description before onMethod() runs, so a signature here
// and the format string that unpacks it there must change together.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// The model and where its answers go; read by the item's thread, written by the program's.
struct Exported {
  std::mutex lock;
  Menu menu;
  // A zero owner, message or refresh switches the matching post off: choose() needs owner and
  // message, aboutToShow() needs owner and refresh.
  win::Hwnd owner = 0;
  uint32_t message = 0, refresh = 0;
  // 0 until the first setTrayMenu(), which makes it 1; GetLayout and LayoutUpdated both report it.
  uint32_t revision = 0;
  // Borrowed: exportMenu() takes no reference, so unexportMenu() has to clear it. setTrayMenu()
  // takes its own reference, under the lock, before using it.
  GDBusConnection* bus = nullptr;  // the item's connection while it has one
};

Exported& exported() {
  static Exported e;
  return e;
}

// Parsed once, on first use, and kept for the life of the process, so each registration shares the
// same interface description.
GDBusNodeInfo* nodeInfo() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node;
}

// Works byte by byte: both replaced characters are ASCII, so the bytes of a multibyte UTF-8
// character pass through unchanged. "Save_as\tF2" becomes "Save__as  F2".
std::string label(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '_')
      out += "__";
    else if (c == '\t')
      out += "  ";
    else
      out.push_back(c);
  }
  return out;
}

// The item numbered `id` in `menu` (ids counted depth first from *next); null when none.
const MenuItem* find(const Menu& menu, int32_t id, int32_t* next) {
  for (const MenuItem& item : menu) {
    // The counter moves past each item visited, submenus included, before their children are
    // searched. With A, B (holding B1 and B2) and C, the ids are A 1, B 2, B1 3, B2 4, C 5;
    // size(), layout() and layoutUnder() must count the same way.
    if ((*next)++ == id) return &item;
    if (item.kind == MenuItem::Kind::Submenu)
      if (const MenuItem* inner = find(item.items, id, next)) return inner;
  }
  return nullptr;
}

// The result points into `menu`, so for the exported model it is good only while the lock is held.
// Id 0 gives null just like an unknown id; callers that accept the root test for 0 themselves.
const MenuItem* itemById(const Menu& menu, int32_t id) {
  int32_t next = 1;
  return id <= 0 ? nullptr : find(menu, id, &next);
}

bool wanted(GVariant* names, const char* name) {
  // No list, or an empty one, asks for all properties.
  if (!names || g_variant_n_children(names) == 0) return true;
  for (gsize i = 0; i < g_variant_n_children(names); ++i) {
    const gchar* n = nullptr;
    g_variant_get_child(names, i, "&s", &n);
    if (g_strcmp0(n, name) == 0) return true;
  }
  return false;
}

// The item's properties (the root's when item is null).
GVariant* properties(const MenuItem* item, GVariant* names) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  // Takes over the floating value either way: the builder consumes a wanted one, and an unwanted
  // one is sunk and released, since nothing else would free it.
  auto add = [&](const char* name, GVariant* value) {
    if (wanted(names, name))
      g_variant_builder_add(&b, "{sv}", name, value);
    else
      g_variant_unref(g_variant_ref_sink(value));
  };
  if (!item) {
    add("children-display", g_variant_new_string("submenu"));
  } else if (item->kind == MenuItem::Kind::Separator) {
    add("type", g_variant_new_string("separator"));
  } else {
    add("label", g_variant_new_string(label(item->text).c_str()));
    // Sent only when grayed; a host takes an item without "enabled" as enabled.
    if (item->grayed) add("enabled", g_variant_new_boolean(FALSE));
    if (item->kind == MenuItem::Kind::Submenu) {
      add("children-display", g_variant_new_string("submenu"));
    } else {
      add("toggle-type", g_variant_new_string("checkmark"));
      add("toggle-state", g_variant_new_int32(item->checked ? 1 : 0));
    }
  }
  return g_variant_builder_end(&b);
}

// Items a menu item numbers: itself and everything under it.
int32_t size(const MenuItem& item) {
  int32_t n = 1;
  if (item.kind == MenuItem::Kind::Submenu)
    for (const MenuItem& child : item.items) n += size(child);
  return n;
}

const Menu& childrenOf(const MenuItem& item) {
  // Returned by reference, so the empty list has to outlive the call.
  static const Menu none;
  return item.kind == MenuItem::Kind::Submenu ? item.items : none;
}

// (ia{sv}av) of the item numbered id (null: the root) and its children down to depth (-1:
// all). Numbered depth first, an item's first child is the number after it.
GVariant* layout(const Menu& children, const MenuItem* item, int32_t id, int depth, GVariant* names) {
  GVariantBuilder kids;
  g_variant_builder_init(&kids, G_VARIANT_TYPE("av"));
  // Passing over a child takes its whole subtree's count: in the A, B, C example B is 2 and its
  // size 3, so C gets 2 + 3 = 5. This runs even at depth 0, where the children themselves are left
  // out.
  int32_t childId = id + 1;
  for (const MenuItem& child : children) {
    if (depth != 0)
      g_variant_builder_add(&kids, "v",
                            layout(childrenOf(child), &child, childId, depth < 0 ? -1 : depth - 1, names));
    childId += size(child);
  }
  // Consumes both the floating properties and the builder, so neither is released here. The result
  // is floating too, for the caller to place in a container.
  return g_variant_new("(i@a{sv}av)", id, properties(item, names), &kids);
}

// Walks one level whose first item has number firstId, and goes down only into the item whose
// range holds parentId. For 4 in the A, B, C example: A covers 1, B covers 2 to 4, so it enters
// B's children from 3 and matches B2. Null when the level ends first, as for 9.
GVariant* layoutUnder(const Menu& level, int32_t firstId, int32_t parentId, int depth, GVariant* names) {
  int32_t id = firstId;
  for (const MenuItem& item : level) {
    if (id == parentId) return layout(childrenOf(item), &item, id, depth, names);
    // parentId is above id here, so this can hold only for an item with children; a plain item's
    // range ends at its own number.
    if (parentId < id + size(item)) return layoutUnder(childrenOf(item), id + 1, parentId, depth, names);
    id += size(item);
  }
  return nullptr;
}

// The subtree of parentId (0: the whole menu), numbered as in the whole menu.
GVariant* layoutOf(const Menu& menu, int32_t parentId, int depth, GVariant* names) {
  if (parentId == 0) return layout(menu, nullptr, 0, depth, names);
  // Negative ids give null, which GetLayout answers with an error.
  return parentId > 0 ? layoutUnder(menu, 1, parentId, depth, names) : nullptr;
}

// Takes the lock itself, and the mutex is not recursive, so onMethod() must not hold it when
// calling. Separators, submenus, grayed items and unknown ids post nothing.
void choose(int32_t id) {
  Exported& e = exported();
  std::lock_guard<std::mutex> g(e.lock);
  const MenuItem* item = itemById(e.menu, id);
  if (!item || item->kind != MenuItem::Kind::Command || item->grayed || !e.owner || !e.message) return;
  win::postMessageFromAnyThread(e.owner, e.message, item->command, 0);
}

void aboutToShow() {
  Exported& e = exported();
  std::lock_guard<std::mutex> g(e.lock);
  if (e.owner && e.refresh) win::postMessageFromAnyThread(e.owner, e.refresh, 0, 0);
}

// Each branch answers the invocation exactly once, because the return calls consume it. Items are
// read under the lock and copied into variants, so a reply may go out after the lock is released.
void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
              GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  Exported& e = exported();
  const std::string m = method;
  if (m == "GetLayout") {
    gint32 parent = 0, depth = -1;
    GVariant* names = nullptr;
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    // Held until the reply is built, so the tree and the revision sent with it belong to the same
    // model.
    std::lock_guard<std::mutex> g(e.lock);
    GVariant* tree = layoutOf(e.menu, parent, depth, names);
    g_variant_unref(names);
    if (!tree) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d",
                                            parent);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", e.revision, tree));
  } else if (m == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    {
      std::lock_guard<std::mutex> g(e.lock);
      for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
        gint32 id = 0;
        g_variant_get_child(ids, i, "i", &id);
        const MenuItem* item = itemById(e.menu, id);
        // Unknown ids are skipped, not reported; the reply then has fewer entries than were asked
        // for. Id 0 passes with a null item, which properties() takes as the root.
        if (id == 0 || item) g_variant_builder_add(&b, "(i@a{sv})", id, properties(item, names));
      }
    }
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
  } else if (m == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    GVariant* value = nullptr;
    {
      std::lock_guard<std::mutex> g(e.lock);
      const MenuItem* item = itemById(e.menu, id);
      if (id == 0 || item) {
        GVariant* all = properties(item, nullptr);
        // The lookup returns a reference of its own, so `value` outlives the dictionary released
        // next. It stays null for an unknown id and for a property the item doesn't carry.
        value = g_variant_lookup_value(all, name, nullptr);
        g_variant_unref(g_variant_ref_sink(all));
      }
    }
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no property");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    // The reply tuple holds its own reference; this drops the one from the lookup.
    g_variant_unref(value);
  } else if (m == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    // The name is borrowed from params, and the data and timestamp are skipped by the null
    // targets.
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    if (g_strcmp0(event, "clicked") == 0) choose(id);
    // Only the root's opening asks for a refresh; opening a submenu does not.
    if (g_strcmp0(event, "opened") == 0 && id == 0) aboutToShow();
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (m == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    gint32 id = 0;
    const gchar* event = nullptr;
    GVariant* data = nullptr;
    guint32 time = 0;
    // g_variant_iter_loop frees the previous `data` on each pass and the last one when it runs
    // out, so leaving the loop early would leak it.
    while (g_variant_iter_loop(events, "(i&svu)", &id, &event, &data, &time))
      if (g_strcmp0(event, "clicked") == 0) choose(id);
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else if (m == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(params, "(i)", &id);
    if (id == 0) aboutToShow();
    // What is there is shown; a refresh that changes it comes as LayoutUpdated.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (m == "AboutToShowGroup") {
    // One refresh covers the whole group, whatever ids it names, as the owner gives the complete
    // menu again.
    aboutToShow();
    // An empty array has no element to take its type from, so the type is given explicitly.
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    GVariant* none2 = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", none, none2));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s",
                                          method);
  }
}

// Answers the four properties declared in kIntrospection with constants, so no lock is needed.
GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                     GError**, gpointer) {
  const std::string p = property;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// No setter: the interface declares its properties read-only.
const GDBusInterfaceVTable kVTable = {onMethod, onProperty, nullptr, {}};

}  // namespace

namespace sni {

const char* menuPath() { return kMenuPath; }

// Calls arrive in the main context that is the thread's default here, so this belongs on the
// thread that serves the item. Returns the registration id for unexportMenu(), or 0 on failure.
guint exportMenu(GDBusConnection* bus) {
  Exported& e = exported();
  {
    std::lock_guard<std::mutex> g(e.lock);
    e.bus = bus;
  }
  return g_dbus_connection_register_object(bus, kMenuPath, nodeInfo()->interfaces[0], &kVTable, nullptr,
                                           nullptr, nullptr);
}

void unexportMenu(GDBusConnection* bus, guint id) {
  Exported& e = exported();
  {
    std::lock_guard<std::mutex> g(e.lock);
    // Cleared only if still this connection, so taking down an old one leaves a newer export in
    // place.
    if (e.bus == bus) e.bus = nullptr;
  }
  if (id) g_dbus_connection_unregister_object(bus, id);
}

}  // namespace sni

// Replaces the model as a whole and renumbers it from 1. Without an exported connection the model
// is just stored, for a later GetLayout to read.
void setTrayMenu(win::Hwnd owner, const Menu& menu, uint32_t message, uint32_t refresh) {
  Exported& e = exported();
  GDBusConnection* bus = nullptr;
  uint32_t revision = 0;
  {
    std::lock_guard<std::mutex> g(e.lock);
    e.menu = menu;
    e.owner = owner;
    e.message = message;
    e.refresh = refresh;
    // Copied while locked, so the signal names the revision of this model even if another call
    // follows at once.
    revision = ++e.revision;
    // The reference keeps the connection alive after the lock is released, even if unexportMenu()
    // runs before the signal is sent.
    if (e.bus) bus = G_DBUS_CONNECTION(g_object_ref(e.bus));
  }
  if (!bus) return;
  // Parent 0 tells the host that the layout changed from the root down.
  g_dbus_connection_emit_signal(bus, nullptr, kMenuPath, kMenuInterface, "LayoutUpdated",
                                g_variant_new("(ui)", revision, 0), nullptr);
  g_object_unref(bus);
}

}  // namespace platform::ui
