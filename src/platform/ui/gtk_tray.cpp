// The tray icon: which notification area shows it, and GTK 3's status icon on an XEmbed tray.
//
// GTK runs on its own display connection; while a tray icon exists the X11 window backend
// waits on GTK's descriptors too and lets GTK run after every pump (x11::setEventSource), so a
// click on the icon is handled between two frames, or at once while the loop sleeps.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/ui/gtk_ui.h"
#include "platform/ui/tray_internal.h"
#include "platform/win/x11_win.h"
#include "resources/resources.h"
// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>

// GtkStatusIcon is deprecated in GTK 3 but is the one way GTK docks in an XEmbed tray.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace platform::ui {
namespace {

struct Icon {
  TrayIcon data;
  GtkStatusIcon* status = nullptr;
  bool embedded = false;
  bool wasEmbedded = false;
  // Left clicks, in the X server's time, to tell a double click as Windows does.
  uint32_t lastPress = 0;
  bool lastWasDouble = true;
};

// Owned here, so icons a run never removed (tests, an abrupt end) go with the process.
std::vector<std::unique_ptr<Icon>> gIcons;
TrayKind gKind = TrayKind::NoTray;
bool gHintShown = false;
bool gSourceInstalled = false;
uint32_t gTaskbarCreated = 0;

// ---- GTK's events beside the window backend's -------------------------------------------------

GPollFD gPoll[16];
int gPollCount = 0;
bool gPrepared = false;

int prepareGtk(void* out, int room, int* timeoutMs) {
  GMainContext* ctx = g_main_context_default();
  if (gPrepared || !gtkAlive() || !g_main_context_acquire(ctx)) return 0;
  gint priority = 0;
  g_main_context_prepare(ctx, &priority);
  gint timeout = -1;
  gPollCount = g_main_context_query(ctx, priority, &timeout, gPoll, 16);
  if (gPollCount > 16) gPollCount = 16;
  if (gPollCount > room) gPollCount = room;
  gPrepared = true;
  auto* fds = static_cast<pollfd*>(out);
  for (int i = 0; i < gPollCount; ++i) fds[i] = pollfd{gPoll[i].fd, static_cast<short>(gPoll[i].events), 0};
  if (timeout >= 0 && (*timeoutMs < 0 || timeout < *timeoutMs)) *timeoutMs = timeout;
  // The revents of this poll are not needed: the dispatch below polls again without waiting.
  return gPollCount;
}

void dispatchGtk() {
  GMainContext* ctx = g_main_context_default();
  if (gPrepared) {
    for (int i = 0; i < gPollCount; ++i) gPoll[i].revents = 0;
    if (g_main_context_check(ctx, G_PRIORITY_DEFAULT, gPoll, gPollCount)) g_main_context_dispatch(ctx);
    g_main_context_release(ctx);
    gPrepared = false;
  }
  // GTK's connection may die under it in the middle of the batch: then it must not run on.
  for (int i = 0; i < 100 && gtkAlive() && g_main_context_iteration(ctx, FALSE); ++i) {
  }
}

void installEventSource() {
  if (gSourceInstalled) return;
  win::x11::EventSource source;
  source.prepare = prepareGtk;
  source.dispatch = dispatchGtk;
  win::x11::setEventSource(source);
  gSourceInstalled = true;
}

// ---- The icon picture ---------------------------------------------------------------------------

GdkPixbuf* resourcePixbuf(const std::string& name) {
  const resources::Resource* r = resources::findResource(name, resources::ResourceType::Icon);
  if (!r) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, r->begin, static_cast<gsize>(r->end - r->begin), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

GdkPixbuf* scaledPixbuf(const std::string& name, int size) {
  GdkPixbuf* base = resourcePixbuf(name);
  if (!base || size <= 0) return base;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(base, size, size, GDK_INTERP_HYPER);
  g_object_unref(base);
  return scaled;
}

// ---- XEmbed ---------------------------------------------------------------------------------

bool xembedTrayPresent() {
  if (!gtkReady()) return false;
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  ::Display* dpy = gdk_x11_display_get_xdisplay(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
  return XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False)) != None;
}

void post(Icon* icon, uint32_t mouseMessage) {
  win::postMessage(icon->data.owner, icon->data.callbackMessage, icon->data.id,
                   static_cast<intptr_t>(mouseMessage));
}

gboolean onPress(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* icon = static_cast<Icon*>(data);
  if (event->type != GDK_BUTTON_PRESS) return TRUE;  // GTK's own double-click events: told below
  if (event->button == 1) {
    if (!icon->lastWasDouble && event->time - icon->lastPress <= win::getDoubleClickTime()) {
      post(icon, win::WM_LBUTTONDBLCLK);
      icon->lastWasDouble = true;
    } else {
      post(icon, win::WM_LBUTTONDOWN);
      icon->lastWasDouble = false;
    }
    icon->lastPress = event->time;
  } else if (event->button == 3) {
    post(icon, win::WM_RBUTTONDOWN);
  }
  return TRUE;
}

gboolean onRelease(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* icon = static_cast<Icon*>(data);
  if (event->button == 1) post(icon, win::WM_LBUTTONUP);
  if (event->button == 3) post(icon, win::WM_RBUTTONUP);
  return TRUE;
}

gboolean onSize(GtkStatusIcon* status, gint size, gpointer data) {
  auto* icon = static_cast<Icon*>(data);
  if (GdkPixbuf* p = scaledPixbuf(icon->data.iconResource, size)) {
    gtk_status_icon_set_from_pixbuf(status, p);
    g_object_unref(p);
  }
  return TRUE;
}

void onEmbedded(GObject*, GParamSpec*, gpointer data) {
  auto* icon = static_cast<Icon*>(data);
  const bool now = gtk_status_icon_is_embedded(icon->status);
  if (now && !icon->embedded) {
    // A tray that came (back) after the icon was made: the owner adds its icon again.
    if (icon->wasEmbedded || gKind != TrayKind::XEmbed)
      win::postMessage(icon->data.owner, gTaskbarCreated, 0, 0);
    icon->wasEmbedded = true;
    gKind = TrayKind::XEmbed;
    if (sni::running()) sni::stop();
  }
  icon->embedded = now;
}

void makeStatusIcon(Icon* icon) {
  GtkStatusIcon* s = gtk_status_icon_new();
  if (GdkPixbuf* p = scaledPixbuf(icon->data.iconResource, 0)) {
    gtk_status_icon_set_from_pixbuf(s, p);
    g_object_unref(p);
  }
  gtk_status_icon_set_tooltip_text(s, icon->data.tip.c_str());
  gtk_status_icon_set_title(s, icon->data.tip.c_str());
  // No gtk_status_icon_set_name: on an icon already made it takes the icon's window down and up
  // again, and GDK's count of a window's updates held back till its mapping goes wrong (a
  // Gdk-CRITICAL at nearly every start). The window's class comes from the program's name.
  gtk_status_icon_set_visible(s, TRUE);
  g_signal_connect(s, "button-press-event", G_CALLBACK(onPress), icon);
  g_signal_connect(s, "button-release-event", G_CALLBACK(onRelease), icon);
  g_signal_connect(s, "size-changed", G_CALLBACK(onSize), icon);
  g_signal_connect(s, "notify::embedded", G_CALLBACK(onEmbedded), icon);
  icon->status = s;
}

Icon* find(win::Hwnd owner, uint32_t id) {
  for (const auto& i : gIcons)
    if (i->data.owner == owner && i->data.id == id) return i.get();
  return nullptr;
}

// The desktop's double-click time, which GTK itself uses for its icons.
void takeDoubleClickTime() {
  gint ms = 0;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &ms, nullptr);
  if (ms > 0) win::setDoubleClickTime(static_cast<uint32_t>(ms));
}

}  // namespace

void runGtkFromLoop() {
  if (gtkReady()) installEventSource();
}

IconImage iconImage(const std::string& resource, int size) {
  IconImage img;
  GdkPixbuf* p = scaledPixbuf(resource, size);
  if (!p) return img;
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(p) ? p : gdk_pixbuf_add_alpha(p, FALSE, 0, 0, 0);
  img.width = gdk_pixbuf_get_width(rgba);
  img.height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* px = gdk_pixbuf_read_pixels(rgba);
  img.argb.resize(static_cast<size_t>(img.width) * img.height);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const guint8* q = px + y * stride + x * 4;
      img.argb[static_cast<size_t>(y) * img.width + x] =
          uint32_t(q[3]) << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
    }
  if (rgba != p) g_object_unref(rgba);
  g_object_unref(p);
  return img;
}

bool addTrayIcon(const TrayIcon& data) {
  if (!gTaskbarCreated) gTaskbarCreated = win::registerWindowMessage("TaskbarCreated");
  if (Icon* icon = find(data.owner, data.id)) {  // again: the tip as given, shown again
    icon->data.tip = data.tip;
    modifyTrayTip(data.owner, data.id, data.tip);
    if (icon->status) gtk_status_icon_set_visible(icon->status, TRUE);
    return true;
  }
  gIcons.push_back(std::make_unique<Icon>(Icon{data}));
  Icon* icon = gIcons.back().get();
  // An offscreen run stays off the desktop: no icon in any tray, no hint. On Wayland the
  // StatusNotifierItem is the icon (GTK's status icon only where Xwayland has an XEmbed tray).
  if (win::backendName() != "x11" && win::backendName() != "wayland") return false;
  const bool display = gtkReady();
  if (display) {
    installEventSource();
    takeDoubleClickTime();
  }
  if (display && xembedTrayPresent()) {
    gKind = TrayKind::XEmbed;
    makeStatusIcon(icon);
    return true;
  }
  if (sni::watcherPresent() && sni::start(data, gTaskbarCreated)) {
    gKind = TrayKind::StatusNotifier;
    return true;
  }
  // Neither yet: whichever comes first shows the icon.
  if (!gHintShown && !data.noTrayHint.empty()) {
    std::fprintf(stderr, "%s\n", data.noTrayHint.c_str());
    std::fflush(stderr);
    gHintShown = true;
  }
  if (display) makeStatusIcon(icon);
  const bool bus = sni::start(data, gTaskbarCreated);
  return display || bus;
}

bool modifyTrayTip(win::Hwnd owner, uint32_t id, std::string_view tip) {
  Icon* icon = find(owner, id);
  if (!icon) return false;
  icon->data.tip = std::string(tip);
  if (icon->status) {
    gtk_status_icon_set_tooltip_text(icon->status, icon->data.tip.c_str());
  }
  if (sni::running()) sni::setTip(icon->data.tip);
  return true;
}

bool deleteTrayIcon(win::Hwnd owner, uint32_t id) {
  Icon* found = find(owner, id);
  if (!found) return false;
  std::unique_ptr<Icon> icon;
  for (auto it = gIcons.begin(); it != gIcons.end(); ++it)
    if (it->get() == found) {
      icon = std::move(*it);
      gIcons.erase(it);
      break;
    }
  if (icon->status && !gtkAlive()) {
    // The icon went with the X server; taking it down would send requests on the dead
    // connection. It stays, unused, to the process end.
    g_signal_handlers_disconnect_by_data(icon->status, icon.get());
    static std::vector<GtkStatusIcon*> abandoned;
    abandoned.push_back(icon->status);
    icon->status = nullptr;
  }
  if (icon->status) {
    g_signal_handlers_disconnect_by_data(icon->status, icon.get());
    gtk_status_icon_set_visible(icon->status, FALSE);
    g_object_unref(icon->status);
    // Let the tray see the icon go before anything else happens.
    for (int i = 0; i < 100 && gtkAlive() && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }
  icon.reset();
  if (gIcons.empty()) {
    if (sni::running()) sni::stop();
    gKind = TrayKind::NoTray;
  }
  return true;
}

TrayKind trayKind() {
  if (gKind == TrayKind::NoTray && sni::registered()) return TrayKind::StatusNotifier;
  return gKind;
}

std::string trayTip(win::Hwnd owner, uint32_t id) {
  Icon* icon = find(owner, id);
  return icon ? icon->data.tip : std::string();
}

bool trayIconRect(win::Hwnd owner, uint32_t id, win::Rect* rect) {
  Icon* icon = find(owner, id);
  if (!icon || !icon->status || !gtk_status_icon_is_embedded(icon->status)) return false;
  GdkRectangle area{};
  if (!gtk_status_icon_get_geometry(icon->status, nullptr, &area, nullptr)) return false;
  *rect = win::Rect{area.x, area.y, area.x + area.width, area.y + area.height};
  return true;
}

std::string statusNotifierName() { return sni::busName(); }

}  // namespace platform::ui

G_GNUC_END_IGNORE_DEPRECATIONS
