// Hyprland's background as hyprpaper's configuration sets it ($XDG_CONFIG_HOME/hypr/hyprpaper.conf):
// "wallpaper = <monitor>,<path>" lines, the monitor empty for every monitor, the path with an
// optional "contain:" (fitted inside) or "tile:" before it, ~ expanded; hyprpaper itself fills
// (covers) the monitor. The monitor's own line wins over the one for all, a later one over an
// earlier. Reading is the caller's; the text is kMaxDesktopFileBytes at most.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::desktop {

// The profile text (sections "Desktop" and "colors") for that monitor ("" for the first: only
// the line for all monitors then); nullopt when no line names a picture for it.
std::optional<std::string> profileFromHyprpaper(std::string_view text, const std::string& monitor,
                                                const std::string& home);

// The running session's: the file read for real, the monitor by its Wayland name.
std::optional<std::string> hyprpaperProfile(const std::string& monitor);
// The file looked at.
std::string hyprpaperConfigPath();

}  // namespace platform::desktop
