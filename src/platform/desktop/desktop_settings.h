// The desktop's wallpaper settings, read the way the profile functions read the
// system's WIN.INI sections "Desktop" (keys "Wallpaper", "TileWallpaper",
// "WallpaperStyle", "Pattern") and "colors" (key "Background").
//
// Sources, decided afresh on every read, first one present wins:
//  1. desktop.ini in the configuration directory ($XDG_CONFIG_HOME/vyrel2/desktop.ini):
//     the same sections, keys and values, read with the profile rules (profile.h);
//  2. the settings of the desktop $XDG_CURRENT_DESKTOP names, and only that one's (another
//     desktop's leftover settings are not what the screen shows): Xfce (xfdesktop's xfconf
//     channel, from the running xfconfd over D-Bus, else its XML files), LXDE (the user's
//     pcmanfm files of the profile its running desktop was started with, else of "LXDE", else
//     "default"), LXQt (pcmanfm-qt's the same way, "lxqt" for "LXDE"), KDE (Plasma's desktop
//     applets file), MATE (org.mate.background), Cinnamon
//     (org.cinnamon.desktop.background), GNOME, Unity, Budgie and Pantheon
//     (org.gnome.desktop.background), sway (the "output ... bg" lines of its configuration,
//     sway_config.h), Hyprland (hyprpaper's configuration, hyprpaper_config.h). Xfce, pcmanfm and Plasma read
//     the picture of the monitor asked for (else the RandR primary one) and the current workspace;
//     desktop_files.h has their formats. A schema that is not installed, a store that is not there, or one
//     that holds nothing for this monitor counts as absent, never an abort;
//  3. none: every read gives its default. The wallpaper composition then takes the root
//     window's picture (_XROOTPMAP_ID) when a program set one (feh, nitrogen, xwallpaper, and
//     most desktops too), else black.
//
// GSettings mapping: the picture (picture-uri as a file:// URI, or MATE's plain
// picture-filename) becomes "Wallpaper"; picture-options "none" or an empty picture
// gives no "Wallpaper" key (the caller's default, "(なし)"). "wallpaper" (tiled) sets
// "TileWallpaper" 1; "centered" sets both flags 0; "stretched" and "spanned" set
// "WallpaperStyle" 1 ("spanned" also "SpanMonitors" 1: one picture over all monitors), "scaled"
// 6 (fit inside) and "zoom" 10 (fill). GNOME's picture-uri-dark
// replaces picture-uri while org.gnome.desktop.interface color-scheme is "prefer-dark". primary-color
// ("#rrggbb",
// "#rgb", "#rrrrggggbbbb" or "rgb(r,g,b)") becomes "Background" as "r g b". There is no
// pattern on these desktops, so "Pattern" is never set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/desktop/desktop_files.h"

namespace platform::desktop {

enum class SettingsSource {
  File,
  Gnome,
  Cinnamon,
  Mate,
  Xfce,
  Pcmanfm,
  PcmanfmQt,
  Plasma,
  Sway,
  Hyprpaper,
  None
};

// GetProfileStringA: the value with blanks trimmed and one pair of quotes stripped,
// or def; either cut to bufferSize - 1 bytes.
std::string getProfileString(std::string_view section, std::string_view key, std::string_view def,
                             size_t bufferSize);
// GetProfileIntA: the value's leading decimal integer, def when the key is missing.
int getProfileInt(std::string_view section, std::string_view key, int def);

// One reading of the sources for several keys (each getProfile* call above reads them afresh,
// which for a desktop over D-Bus is a round trip each time).
class WallpaperProfile {
 public:
  // `monitor`: the monitor whose picture is wanted (desktops that keep one per monitor); null:
  // the primary one.
  static WallpaperProfile read(const MonitorChoice* monitor = nullptr);
  SettingsSource source() const { return source_; }
  std::string getString(std::string_view section, std::string_view key, std::string_view def,
                        size_t bufferSize) const;
  int getInt(std::string_view section, std::string_view key, int def) const;

 private:
  SettingsSource source_ = SettingsSource::None;
  std::string text_;  // the desktop environment's profile text
};

// Where the values come from right now.
SettingsSource currentSource();
const char* sourceName(SettingsSource source);  // "desktop.ini", "gnome", ...
// The desktop.ini path looked at.
std::string desktopIniPath();

// The profile text the desktop environment's settings stand for (an INI document with
// sections "Desktop" and "colors"), or empty when the named desktop's settings are absent.
// *source says which one was read (None when nothing).
std::string desktopEnvironmentProfile(SettingsSource* source = nullptr,
                                      const MonitorChoice* monitor = nullptr);

// Posts `message` to `target` (from a thread of the watch's own) when the wallpaper settings
// may have changed: a GSettings change of an installed background schema or of GNOME's colour
// scheme, desktop.ini or the named desktop's own files written, made or removed, xfconfd's
// change signal on xfce4-desktop, a new root window picture (or, on Xfce and LXDE, a workspace
// switch); a burst of changes is told once, 200 ms after the last. Target 0 ends the watch.
void watchDesktopSettings(uintptr_t target, uint32_t message);

// Pieces of the mapping, for tests.
struct PictureOptions {
  bool none = false;  // no picture
  int tile = 0;       // "TileWallpaper"
  int style = 0;      // "WallpaperStyle"
  bool span = false;  // one picture over all monitors (else one per monitor): "SpanMonitors" 1
};
PictureOptions mapPictureOptions(std::string_view options);
// "#rrggbb" and its relatives as "r g b"; empty for text that is not a colour.
std::string colorToProfile(std::string_view color);
// A file:// URI as a local path (percent escapes decoded), a plain absolute path as it
// is; empty for other URIs.
std::string pathFromUri(std::string_view uri);
// The profile text for a local picture path (empty: none), its placement and a "Background"
// text ("r g b"; empty: none).
std::string profileFromPicture(std::string_view path, const PictureOptions& o, std::string_view background);
// The profile text for the given raw values of one desktop's schema.
std::string profileFromValues(std::string_view picture, std::string_view options, std::string_view color);

}  // namespace platform::desktop
