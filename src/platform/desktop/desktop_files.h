// The picture settings of the desktops that keep them in files and settings stores of their own,
// read from bytes (the caller reads the files; nothing here touches the file system) and turned
// into the profile text of the sections "Desktop" and "colors" that desktop_settings.h reads:
//
//  - Xfce: xfdesktop's xfconf channel "xfce4-desktop", as xfconfd's XML file or as the
//    properties the running xfconfd gives. The picture of a monitor (by its RandR output name,
//    else its number) and a workspace is "/backdrop/screen0/monitor<NAME>/workspace<N>/" with
//    "last-image", "image-style" (0 none, 1 centred, 2 tiled, 3 stretched, 4 scaled, 5 zoomed,
//    6 spanning the screens) and "rgba1" (four numbers 0..1; older xfdesktops wrote "color1",
//    four 16-bit numbers). While "/backdrop/single-workspace-mode" is on (xfdesktop's default)
//    every workspace shows the one "/backdrop/single-workspace-number" names.
//  - pcmanfm: "desktop-items-<N>.conf" (group "*") or the older "[desktop]" group of
//    "pcmanfm.conf", GLib key files: "wallpaper_mode" (color, stretch, fit, center, tile, crop,
//    screen, or the numbers of older versions in that order), "wallpaper", and with
//    "wallpaper_common" 0 one "wallpaper<N>" per workspace; "desktop_bg".
//  - pcmanfm-qt: "settings.conf", a Qt settings file: group "Desktop", "Wallpaper",
//    "WallpaperMode" (color, stretch, fit, center, tile, zoom; "none" shows no picture) and
//    "BgColor".
//  - KDE Plasma: "plasma-org.kde.plasma.desktop-appletsrc", a KConfig file: the desktop
//    containment "[Containments][N]" of the screen (its "lastScreen", the current activity when
//    given) and its wallpaper plugin's group "[Containments][N][Wallpaper][org.kde.image]
//    [General]" with "Image" (a file:// URL or a path; a wallpaper package's folder is resolved
//    when the picture is loaded), "FillMode" (Qt's fill modes; PreserveAspectCrop when absent) and
//    "Color".
//
// Styles become the composition's: centred (WallpaperStyle 0), tiled (TileWallpaper 1),
// stretched (1), fitted inside with bars (6) and filled, cut evenly (10); spanning several
// screens is filled (xfdesktop) or stretched (pcmanfm's "screen") over the whole screen, as each
// draws it on one monitor.
//
// Limits: inputs longer than kMaxDesktopFileBytes are refused, as are deeper nestings than 64
// and more than 100000 properties; no parser reads past the bytes it is given.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::desktop {

constexpr size_t kMaxDesktopFileBytes = 1 << 20;

// One xfconf property: a scalar as text (integers in decimal, booleans "true"/"false"), or an
// array's items as texts.
struct XfconfValue {
  std::string text;
  std::vector<std::string> items;
  bool isArray = false;
};
// Full property names ("/backdrop/screen0/...") to values.
using XfconfProperties = std::map<std::string, XfconfValue>;

// xfconfd's per-channel XML file; nullopt when it is not well-formed or beyond the limits.
std::optional<XfconfProperties> parseXfconfXml(std::string_view text);

struct MonitorChoice {
  std::string name;   // RandR output name; empty when unknown
  int index = 0;      // the monitor's number
  int workspace = 0;  // the current workspace (_NET_CURRENT_DESKTOP)
};

// The profile text for xfdesktop's settings on that monitor and workspace; nullopt when the
// channel holds nothing for it (xfdesktop never ran there).
std::optional<std::string> profileFromXfconf(const XfconfProperties& properties, const MonitorChoice& where);

// pcmanfm's key file, its group `group` ("*" in desktop-items-<N>.conf, "desktop" in
// pcmanfm.conf); nullopt when the file is no key file or lacks the group.
std::optional<std::string> profileFromPcmanfm(std::string_view keyFile, std::string_view group,
                                              int workspace);

// pcmanfm-qt's settings.conf; nullopt when it has no "Desktop" group.
std::optional<std::string> profileFromPcmanfmQt(std::string_view settings);

// Plasma's desktop applets file for screen `screen` (0: the first); `activity` the current
// activity's id, or empty. nullopt when no desktop containment has wallpaper settings.
std::optional<std::string> profileFromPlasma(std::string_view appletsrc, int screen,
                                             std::string_view activity);

// The configuration profile a file manager's command line (/proc/<pid>/cmdline: NUL-separated)
// names with "--profile X", "--profile=X", "-p X" or "-pX"; "default" without one; nullopt when
// its program is not `program` (argv[0]'s last name).
std::optional<std::string> profileFromCommandLine(std::string_view cmdline, std::string_view program);

// The value of `key` in group `group` of a KConfig file, escapes decoded (for the activity
// manager's file); nullopt when absent.
std::optional<std::string> kconfigValue(std::string_view text, std::string_view group, std::string_view key);

}  // namespace platform::desktop
