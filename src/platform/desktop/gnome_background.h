// GNOME's background description files: an XML file that GNOME's picture-uri may name
// instead of a picture (Debian's desktop-base does so by default). It holds one picture
// (`<static>` with a `<file>`), one picture offered in several sizes (`<file>` with
// `<size width= height=>` alternatives), or a slideshow: an optional `<starttime>` and a
// cycle of `<static>` pictures and `<transition>`s, each with its `<duration>` in seconds.
//
// Resolving picks the picture showing at a given moment: the cycle runs from the start
// time (local time; without one, from the Unix epoch) and repeats; during a transition the
// picture it comes from shows for the first half and the one it goes to for the second
// (the composition draws one picture, not GNOME's cross-fade). Of several sizes the one
// nearest the display wins (the smallest sum of the width and height differences; the
// first on a tie). Relative file names are taken from the XML file's directory.
//
// Limits: files up to 1 MiB, read only when they are regular files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::desktop {

struct SizedPicture {
  int width = 0;  // 0: no size given
  int height = 0;
  std::string path;
};

struct BackgroundSlide {
  double duration = 0;                 // seconds
  bool transition = false;             // a transition from `pictures` to `toPictures`
  std::vector<SizedPicture> pictures;  // a static's picture(s), or a transition's "from"
  std::vector<SizedPicture> toPictures;
};

struct BackgroundXml {
  bool hasStart = false;
  int64_t start = 0;  // seconds since the epoch
  std::vector<BackgroundSlide> slides;
};

// Parses the text of a background XML; nullopt with *error set when it is not one.
std::optional<BackgroundXml> parseBackgroundXml(std::string_view text, std::string* error);

// The picture showing at `now` (seconds since the epoch) on a width x height display;
// empty when the description names none.
std::string pictureAt(const BackgroundXml& xml, int width, int height, int64_t now);

// True when the file at `path` is a background XML rather than a picture (its name ends
// in ".xml", any case).
bool isBackgroundXml(const std::string& path);

// The picture of a wallpaper package (Plasma's: a folder whose contents/images holds one
// picture per size, named "<width>x<height>.<ext>") nearest the display, by the same rule as
// the sizes of an XML's <file>; empty when it holds none.
std::string wallpaperPackagePicture(const std::string& path, int width, int height);

// `path` as the picture to load: a background XML resolved for now (relative names from
// its directory), a wallpaper package's folder resolved to its picture, any other path as it
// is. Empty with *error set when an XML cannot be read or names no picture, or a folder holds
// no picture.
std::string resolvePicture(const std::string& path, int width, int height, int64_t now, std::string* error);

}  // namespace platform::desktop
