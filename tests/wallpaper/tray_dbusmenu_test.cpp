// The tray menu over com.canonical.dbusmenu, as panels that draw it themselves read it (waybar,
// swaybar, Plasma's panel), on a private session bus whose StatusNotifierWatcher the test plays:
// in process on a headless sway with no X display, the layout read over the bus equals the menu
// model the GTK menu is built from, a click reaches the owner as the menu's choice, a host about
// to show it asks for a fresh one, which it hears of; and the live wallpaper itself paused and
// ended from it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "platform/platform.h"
#include "platform/ui/tray.h"
#include "platform/win/win.h"
#include "run_program.h"
#include "session_bus.h"
#include "sway.h"
#include "temp_dir.h"
#include "wallpaper/tray_menu.h"

namespace {

using namespace std::chrono_literals;
namespace win = platform::win;
namespace ui = platform::ui;

// One line per item, depth first: depth, kind, label, tick, enabled.
void flatten(const ui::Menu& menu, int depth, std::vector<std::string>& out) {
  // A separator adds only its depth, and a submenu's line comes before its children's, which go
  // one level deeper, so two menus give equal lists only if order and nesting agree too.
  for (const ui::MenuItem& it : menu) {
    std::string label;
    // A dbusmenu label takes a single underscore as the access key's mark, so a literal one
    // travels doubled; a tab is expected as two spaces. "a_b", tab, "c" becomes "a__b  c".
    for (char c : it.text)
      label += c == '_' ? std::string("__") : c == '\t' ? std::string("  ") : std::string(1, c);
    if (it.kind == ui::MenuItem::Kind::Separator) {
      out.push_back(std::to_string(depth) + " separator");
    } else if (it.kind == ui::MenuItem::Kind::Submenu) {
      out.push_back(std::to_string(depth) + " submenu " + label + (it.grayed ? " disabled" : ""));
      flatten(it.items, depth + 1, out);
    } else {
      out.push_back(std::to_string(depth) + " item " + label + (it.checked ? " [x]" : " [ ]") +
                    (it.grayed ? " disabled" : ""));
    }
  }
}

// "&s" lends a pointer into props, which the returned string copies, so the result outlives the
// variant. A missing key, or one of another type, gives "".
std::string stringOf(GVariant* props, const char* key) {
  const gchar* s = nullptr;
  return g_variant_lookup(props, key, "&s", &s) && s ? s : "";
}

// The same lines from a dbusmenu layout (ia{sv}av); ids of commands into *ids, by label.
void flatten(GVariant* node, int depth, std::vector<std::string>& out,
             std::vector<std::pair<std::string, int>>* ids) {
  // A node is (id, properties, children), so child 2 is the array of children. Each
  // g_variant_get_child_value and g_variant_get_variant hands over a reference, hence the unrefs
  // below.
  GVariant* kids = g_variant_get_child_value(node, 2);
  for (gsize i = 0; i < g_variant_n_children(kids); ++i) {
    // The children's array is of type av: each element is a variant that has to be opened before
    // the node inside can be read.
    GVariant* boxed = g_variant_get_child_value(kids, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    g_variant_get_child(child, 0, "i", &id);
    GVariant* props = g_variant_get_child_value(child, 1);
    // The lookup leaves the variable alone when the property is absent, so an item that doesn't
    // mention it counts as enabled, the protocol's default.
    gboolean enabled = TRUE;
    g_variant_lookup(props, "enabled", "b", &enabled);
    const std::string disabled = enabled ? "" : " disabled";
    if (stringOf(props, "type") == "separator") {
      out.push_back(std::to_string(depth) + " separator");
    } else if (stringOf(props, "children-display") == "submenu") {
      out.push_back(std::to_string(depth) + " submenu " + stringOf(props, "label") + disabled);
      flatten(child, depth + 1, out, ids);
    } else {
      // An absent toggle-state stays 0 and reads as unticked, which matches the "[ ]" the model's
      // lines give to a plain command.
      gint32 state = 0;
      g_variant_lookup(props, "toggle-state", "i", &state);
      out.push_back(std::to_string(depth) + " item " + stringOf(props, "label") + (state ? " [x]" : " [ ]") +
                    disabled);
      // Only commands are recorded, so idOf never finds a submenu or a separator.
      if (ids) ids->emplace_back(stringOf(props, "label"), id);
    }
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(kids);
}

// The call consumes the floating args. It blocks for up to 3 s without dispatching window
// messages, so whatever an event posts to the owner is seen only by pumping afterwards. Null means
// an error or a timeout; otherwise the caller unrefs the reply.
GVariant* call(GDBusConnection* bus, const std::string& item, const char* method, GVariant* args) {
  return g_dbus_connection_call_sync(bus, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", method, args,
                                     nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
}

// Left at revision 0 with no lines when the call fails.
struct Layout {
  uint32_t revision = 0;
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, int>> ids;
};

Layout layoutOf(GDBusConnection* bus, const std::string& item) {
  Layout l;
  // Parent 0 is the root, depth -1 asks for every level, and the empty list of names asks for all
  // properties.
  GVariant* r = call(bus, item, "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!r) return l;
  GVariant* root = nullptr;
  g_variant_get(r, "(u@(ia{sv}av))", &l.revision, &root);
  // The root itself gets no line: its children are depth 0, as the top items of the model are.
  flatten(root, 0, l.lines, &l.ids);
  g_variant_unref(root);
  g_variant_unref(r);
  return l;
}

// The first of several equal labels wins. -1 means not found; 0 is the root's id, so a usable
// command is above 0.
int idOf(const Layout& l, const std::string& label) {
  for (const auto& [text, id] : l.ids)
    if (text == label) return id;
  return -1;
}

// The item's Menu property: the object path.
std::string menuPath(GDBusConnection* bus, const std::string& item) {
  GVariant* r =
      g_dbus_connection_call_sync(bus, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                                  "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
  if (!r) return "";
  GVariant* v = nullptr;
  // "(v)" unboxes the property into a new reference; the path is copied out before that is
  // released.
  g_variant_get(r, "(v)", &v);
  std::string path = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  g_variant_unref(r);
  return path;
}

struct Seen {
  uint32_t message = 0;
  uintptr_t wParam = 0;
};
// Global because the window procedure is a plain function with no place for state of the test's
// own.
std::vector<Seen> gSeen;
intptr_t ownerProc(win::Hwnd h, uint32_t m, uintptr_t w, intptr_t l) {
  // Messages below WM_APP are the window system's own and would make the waits on gSeen end too
  // early.
  if (m >= win::WM_APP) gSeen.push_back({m, w});
  return win::defWindowProc(h, m, w, l);
}

// Messages are drained before each check, so a condition set by ownerProc is seen in the same
// round. After 5 s the last check decides.
bool pumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end) {
    win::Msg m;
    while (win::peekMessage(&m)) win::dispatchMessage(&m);
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

TEST(TrayDbusmenu, TheLayoutIsTheMenuModelAndItsChoicesReachTheOwner) {
  if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "dbus-daemon missing";
  HeadlessSway sway;
  if (!sway.ok()) GTEST_SKIP() << sway.problem();
  SessionBus session;
  ASSERT_TRUE(session.ok());
  sway.use();
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied at once, since the setenv below may invalidate the pointer getenv gave.
  const std::string busBefore = bus ? bus : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
  Watcher watcher(session.address());
  watcher.up();
  ASSERT_TRUE(platform::startWayland());
  win::WndClass wc;
  wc.className = "Owner";
  wc.proc = ownerProc;
  ASSERT_NE(win::registerClass(wc), 0);
  const win::Hwnd owner = win::createWindow("Owner", "vyrel2", win::WS_POPUP, 0, 0, 10, 10);

  // The real tray menu, its wallpaper-mode defaults, paused and in front.
  resetSettings();
  settings.wallpaperMode = 1;
  TrayMenuState state;
  state.paused = 1;
  // Kept, because the same object is both handed to the tray and flattened into the expected
  // lines.
  const ui::Menu model = buildTrayMenu(settings, state);
  ui::setTrayMenu(owner, model, kTrayMenuClosed, kTrayMenuRefresh);
  ui::TrayIcon icon;
  icon.owner = owner;
  icon.id = 1;
  icon.callbackMessage = win::WM_APP + 100;
  icon.iconResource = "MAIN";
  icon.tip = "vyrel2";
  ASSERT_TRUE(ui::addTrayIcon(icon));
  ASSERT_TRUE(pumpUntil([&] { return watcher.registrations >= 1; }));
  const std::string item = ui::statusNotifierName();
  ASSERT_EQ(menuPath(watcher.bus, item), "/MenuBar");

  std::vector<std::string> expected;
  flatten(model, 0, expected);
  Layout l = layoutOf(watcher.bus, item);
  // A failed read leaves no lines; stopping here tells that apart from a layout that differs.
  ASSERT_FALSE(l.lines.empty());
  EXPECT_EQ(l.lines, expected);

  // A click on a command: the owner hears the command as the menu's choice.
  const int pause = idOf(l, "一時停止");
  ASSERT_GT(pause, 0);
  GVariant* r =
      call(watcher.bus, item, "Event", g_variant_new("(isvu)", pause, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  ASSERT_TRUE(pumpUntil([] { return !gSeen.empty(); }));
  EXPECT_EQ(gSeen.back().message, kTrayMenuClosed);
  EXPECT_EQ(gSeen.back().wParam, 2u);  // 一時停止's command

  // About to show: the owner is asked for the menu afresh; the new one is what is read next.
  gSeen.clear();
  r = call(watcher.bus, item, "AboutToShow", g_variant_new("(i)", 0));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  ASSERT_TRUE(pumpUntil([] { return !gSeen.empty(); }));
  EXPECT_EQ(gSeen.back().message, kTrayMenuRefresh);
  // ownerProc only records the request, so the test answers it in the owner's place, with the
  // pause tick now off.
  state.paused = 0;
  ui::setTrayMenu(owner, buildTrayMenu(settings, state), kTrayMenuClosed, kTrayMenuRefresh);
  const Layout again = layoutOf(watcher.bus, item);
  // A host compares revisions to know that the layout it holds is out of date.
  EXPECT_GT(again.revision, l.revision);
  EXPECT_NE(std::find(again.lines.begin(), again.lines.end(), "0 item 一時停止 [ ]"), again.lines.end());

  ui::deleteTrayIcon(owner, 1);
  win::destroyWindow(owner);
  platform::startHeadless(64, 64);
  // An address that was unset and one that was empty are both put back as unset.
  if (busBefore.empty())
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  else
    setenv("DBUS_SESSION_BUS_ADDRESS", busBefore.c_str(), 1);
}

TEST(TrayDbusmenu, TheLiveWallpaperIsPausedAndEndedFromIt) {
  if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "dbus-daemon missing";
  HeadlessSway sway;
  if (!sway.ok()) GTEST_SKIP() << sway.problem();
  SessionBus session;
  ASSERT_TRUE(session.ok());
  Watcher watcher(session.address());
  watcher.up();
  TempDir dir;
  const std::string exe = dir.file("vyrel2.exe");
  std::filesystem::copy_file(VYREL2_EXE, exe);
  dir.write("vyrel2.ini", "[Vyrel2]\nSNOWNUM=2\n");
  RunningProgram::Options o;
  o.workDir = dir.path();
  o.env = sway.env();
  // The bus address goes to the child only; this process's environment is left as it is, unlike in
  // the test above. LP_NUM_THREADS limits the threads of Mesa's software renderer.
  o.env.insert(o.env.end(), {"DBUS_SESSION_BUS_ADDRESS=" + session.address(), "LP_NUM_THREADS=2"});
  RunningProgram wallpaper(exe, {"/s"}, o);
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (watcher.registrations < 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  ASSERT_GE(watcher.registrations, 1) << wallpaper.err();
  const std::string item = watcher.lastItem();
  Layout l = layoutOf(watcher.bus, item);
  // The tick has to be off at first, or finding it on after the click would prove nothing.
  ASSERT_NE(std::find(l.lines.begin(), l.lines.end(), "0 item 一時停止 [ ]"), l.lines.end())
      << wallpaper.err();

  GVariant* r = call(watcher.bus, item, "Event",
                     g_variant_new("(isvu)", idOf(l, "一時停止"), "clicked", g_variant_new_int32(0), 0u));
  // A missing reply isn't a failure here: the tooltip below shows whether the click took effect.
  if (r) g_variant_unref(r);
  bool paused = false;
  // Up to 100 tries with 50 ms between them, about 5 s plus the time the calls take.
  for (int i = 0; i < 100 && !paused; ++i) {
    paused = watcher.tooltip(item) == "vyrel2 (Pause)";
    if (!paused) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(paused);
  // Read afresh, so the id for the click that ends it comes from the menu as it is now.
  l = layoutOf(watcher.bus, item);
  EXPECT_NE(std::find(l.lines.begin(), l.lines.end(), "0 item 一時停止 [x]"), l.lines.end());

  r = call(watcher.bus, item, "Event",
           g_variant_new("(isvu)", idOf(l, "終了"), "clicked", g_variant_new_int32(0), 0u));
  if (r) g_variant_unref(r);
  EXPECT_EQ(wallpaper.wait(20s), 0) << wallpaper.err();
  // Looked for only after the exit. The file written above has no such section, so the program
  // must have added it.
  EXPECT_NE(dir.read("vyrel2.ini").find("[vyrel2 WallPaperMode]"), std::string::npos);
}

}  // namespace
