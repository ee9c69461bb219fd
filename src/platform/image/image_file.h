// Picture files: loading BMP (our own decoder), PNG (libpng) and JPEG
// (libjpeg-turbo) into a Bitmap, and writing PNG files of frames and screenshots.
// Files of other formats (GIF, TIFF, WebP, HEIF/AVIF, SVG, PNM, TGA) are read by GdkPixbuf, the
// desktop's own picture library, after their header (platform/image/picture_header.h) has
// shown that what they declare fits the limits: no loader is handed a file that declares more,
// a GIF is decoded up to its first image only, and formats whose header we do not read are
// refused as unknown.
//
// Only regular files are read (platform::os::readRegularFile: a FIFO never blocks, a link to a
// device is refused), at most 1 GiB. The format is picked by the file's content, never its name. Sizes are
// checked against the limits from the file's header before any pixel memory is taken (every format).
// Transparent PNG pixels are composed over black; 16-bit PNG channels (sRGB unless the file says otherwise)
// and CMYK JPEGs are reduced to 8-bit RGB. A JPEG cut short decodes with its missing part grey, as picture
// viewers show it. The PNG writer favours speed (zlib level 1 by default, no filtering) since the frame sink
// calls it once per frame.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/bmp_decoder.h"
#include "platform/surface/pixel_format.h"

namespace platform::gdi {

enum class ImageFormat { Unknown, Bmp, Png, Jpeg };

enum class ImageError {
  None,
  CannotOpen,     // missing or unreadable file
  NotAFile,       // a directory, FIFO, device or socket: never read
  UnknownFormat,  // no signature we know
  TooLarge,       // over the limits, or a file too big to read
  Corrupt,        // the decoder refused the data (see the message)
  OutOfMemory,
};

struct ImageResult {
  ImageError error = ImageError::None;
  std::string message;  // what went wrong ("is a directory", "PNG: ..."), without the path
  explicit operator bool() const { return error == ImageError::None; }
};

ImageFormat detectImageFormat(std::span<const uint8_t> data);

// The limits are the BMP decoder's (width, height, pixel count). decodeImage reads
// BMP, PNG and JPEG; loadImageFile also any other format GdkPixbuf knows.
ImageResult decodeImage(std::span<const uint8_t> data, Bitmap& out, const BmpLimits& limits = {});
ImageResult loadImageFile(const std::string& path, Bitmap& out, const BmpLimits& limits = {});
// What loadImageFile does with the bytes of a file: every format it knows.
ImageResult decodePicture(std::span<const uint8_t> data, Bitmap& out, const BmpLimits& limits = {});

// A screen grabber that shows a picture file (an offscreen run's desktop).
ScreenGrabber pictureFileGrabber(std::string path);

struct PngOptions {
  int compressionLevel = 1;  // zlib 0..9
  bool alpha = false;        // write RGBA from A8R8G8B8 / A1R5G5B5 / A4R4G4B4 pixels
};

// PNG of the pixels (any drawable format), 8-bit RGB unless alpha is asked for.
bool encodePng(const PixelBuffer& pixels, std::vector<uint8_t>& out, const PngOptions& options = {});
// reason (when given) gets the system's word on a failed write ("No space left on device").
bool writePng(const std::string& path, const PixelBuffer& pixels, const PngOptions& options = {},
              std::string* reason = nullptr);
bool writePng(const std::string& path, const Bitmap& bitmap, const PngOptions& options = {});

}  // namespace platform::gdi
