// What a picture file says about itself before any pixel of it is decoded: its kind, the size it
// declares and how many pictures (frames) it holds. The picture library's loaders allocate
// what a file declares, and a few bytes can declare gigabytes (a GIF whose logical screen is
// 65535 x 65535 around one 1 x 1 frame), so every file handed to them is read here first and
// refused while it is still cheap.
//
// Kinds read here, each by its signature: GIF, TIFF, WebP, HEIF/AVIF (ISO base media files),
// SVG, PNM and TGA. For GIF, WebP and HEIF/AVIF the size and frame count come from our own
// bounded walk of the file's blocks, chunks or boxes; TIFF, SVG, PNM and TGA are sized by their
// loader, which reports the size before it allocates anything (the caller stops it there). Each
// kind is read by its own loader, asked for by name, never by GdkPixbuf's guess.
// Every offset and length is checked against the data; a damaged header gives `sized` false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::gdi {

enum class PictureKind { Unknown, Gif, Tiff, WebP, Isobmff, Svg, Pnm, Tga };

struct PictureHeader {
  PictureKind kind = PictureKind::Unknown;
  bool sized = false;  // width and height were read from the file (GIF, WebP, HEIF/AVIF)
  uint64_t width = 0;  // the largest picture or canvas the file declares
  uint64_t height = 0;
  uint64_t frames = 1;  // pictures of an animation, each at the declared size
  // GIF: the bytes up to the end of the first image (0 when there is none whole); only that one
  // is shown, so the rest of an animation is never decoded.
  size_t firstFrameEnd = 0;
};

PictureHeader readPictureHeader(std::span<const uint8_t> data);

// The names of GdkPixbuf's loaders for a kind, to ask for in this order ("gif", "tiff", ...;
// HEIF/AVIF: libheif's "heif/avif", else libavif's "avif" or an older "heif"). Empty for Unknown.
std::vector<const char*> loaderNames(PictureKind kind);

}  // namespace platform::gdi
