// sway's background as its configuration sets it: "output <name|*> bg|background <file> <mode>
// [<#colour>]" or "output <name|*> bg <#colour> solid_color", in the main file and every file
// its "include" lines name (globs, relative to the including file's folder, ~ and $HOME
// expanded), in the order sway reads them. The last line for the output's own name wins, else the
// last one for "*". Modes: stretch (stretched), fill (filled, cut evenly), fit (fitted inside
// with bars of the colour), center, tile; solid_color shows only the colour. A relative
// picture path is taken from the folder of the file that names it, as sway does.
//
// Reading goes through `files`, so nothing here touches the file system by itself. As sway, a
// file is read once however often it is included. Limits: includes 16 deep, 256 files, each
// file kMaxDesktopFileBytes at most (a longer one is passed over).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::desktop {

struct SwayFiles {
  // A file's bytes, nullopt when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> read;
  // The paths a glob pattern matches, sorted (a pattern without wildcards: itself if it exists).
  std::function<std::vector<std::string>(const std::string& pattern)> glob;
  std::string home;  // for ~ and $HOME
};

// The profile text (sections "Desktop" and "colors") of output `output` ("" for the first
// output: only "*" lines then); nullopt when no line sets a background for it.
std::optional<std::string> profileFromSwayConfig(const std::string& mainConfig, const std::string& output,
                                                 const SwayFiles& files);

// Where sway reads its configuration from, first one present: ~/.sway/config,
// $XDG_CONFIG_HOME/sway/config, ~/.i3/config, $XDG_CONFIG_HOME/i3/config, /etc/sway/config,
// /etc/i3/config; empty when none is there.
std::string swayConfigPath();

// The profile of the running sway's configuration for that output (the files read for real).
std::optional<std::string> swayProfile(const std::string& output);

}  // namespace platform::desktop
