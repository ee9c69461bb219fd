/*
 * Turns picture bytes into a Bitmap and pixel buffers into PNG data. loadImageFile reads a file
 * whole and passes it to decodePicture, which sends PNG, JPEG and BMP to decodeImage and the rest
 * through a header check to a GdkPixbuf loader. The PNG, JPEG and GdkPixbuf decoders fill a local
 * Bitmap with 0x00RRGGBB words and move it out at the end, so a failure leaves the caller's bitmap
 * as it was. encodePng and writePng meet in encodePngTo and differ in the sink they give it.
 * libjpeg and the libpng writer report errors by longjmp, so their state sits in job objects
 * outside runJpeg and runPng.
 */
#include "platform/image/image_file.h"

// clang-format off
#include <cstdio>
#include <csetjmp>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>
#include <png.h>
// clang-format on

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "platform/gdi/pixels.h"
#include "platform/image/exif.h"
#include "platform/image/picture_header.h"
#include "platform/os/os.h"

namespace platform::gdi {
namespace {

constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;

// The sides are tested first, so the product is formed just for sides already within maxDimension,
// and in 64 bits. A side of 0 passes, which is why callers test for it themselves.
bool withinLimits(uint64_t w, uint64_t h, const BmpLimits& limits) {
  return w <= uint64_t(limits.maxDimension) && h <= uint64_t(limits.maxDimension) &&
         w * h <= uint64_t(limits.maxPixels);
}

ImageResult fail(ImageError e, std::string message) { return {e, std::move(message)}; }

// Turns the two exceptions into false so that each decoder can release its library's state on an
// ordinary failure path. When the constructor throws, bm has not been assigned and keeps its old
// content.
bool allocate(Bitmap& bm, int w, int h, int depth) {
  try {
    bm = Bitmap(w, h, depth);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// ---- PNG (the simplified reading interface) ----

ImageResult decodePng(std::span<const uint8_t> data, Bitmap& out, const BmpLimits& limits) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  // The simplified interface wants the structure zeroed and its version set before the first call.
  // A failed begin releases libpng's state by itself and leaves the reason in image.message.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
    return fail(ImageError::Corrupt, std::string("PNG: ") + image.message);
  if (image.width == 0 || image.height == 0 || !withinLimits(image.width, image.height, limits)) {
    // Once the begin has succeeded, image owns libpng state, so a return before
    // png_image_finish_read has to free it.
    png_image_free(&image);
    return fail(ImageError::TooLarge, "PNG: picture too large");
  }
  // Must be taken before image.format is overwritten below, while it still describes the file:
  // RGBA has 4 channels and gives 32, plain grey gives 8, and a palette picture counts as 8.
  const int depth =
      (image.format & PNG_FORMAT_FLAG_COLORMAP) ? 8 : int(PNG_IMAGE_PIXEL_CHANNELS(image.format)) * 8;
  image.format = PNG_FORMAT_BGRA;  // memory order of 0xAARRGGBB words
  // 16-bit files without gamma information are sRGB like every other picture here.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  Bitmap bm;
  if (!allocate(bm, int(image.width), int(image.height), depth)) {
    png_image_free(&image);
    return fail(ImageError::OutOfMemory, "PNG: out of memory");
  }
  // The row stride counts components, here one byte each, so it is width * 4; a positive stride
  // puts the top row first. The call releases libpng's state whether it succeeds or fails, hence
  // no png_image_free after it.
  if (!png_image_finish_read(&image, nullptr, bm.pixels().data(), int(image.width) * 4, nullptr))
    return fail(ImageError::Corrupt, std::string("PNG: ") + image.message);
  for (uint32_t& p : bm.pixels()) {
    uint32_t a = p >> 24;
    if (a == 255) {
      // Opaque pixels just lose the alpha byte. The branch below would give the same colours, with
      // three multiplications and divisions more: a red of 255 at alpha 128 becomes 255 * 128 /
      // 255 = 128.
      p &= 0xFFFFFF;
    } else {  // over black
      uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
      p = r << 16 | g << 8 | b;
    }
  }
  out = std::move(bm);
  return {};
}

// ---- JPEG ----

struct JpegError {
  // Has to stay the first member: libjpeg knows just this part, and jpegErrorExit casts its
  // address back to the whole JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The text is formatted into the JpegError
// before the jump, since runJpeg builds its result from it after landing.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  cinfo->err->format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}  // warnings (e.g. a premature end) are not fatal

// The picture turned upright for its EXIF orientation, as picture viewers show it.
Bitmap orientedBitmap(const Bitmap& in, int orientation) {
  const int w = in.width(), h = in.height();
  // Orientations 5 to 8 exchange the axes, so the result is h wide and w high. The loop walks the
  // result and looks up the source of each pixel. For a 4 x 3 picture with orientation 6 the
  // result is 3 x 4: its pixel (0, 0) comes from (0, 2), the stored bottom left, and (2, 0) from
  // (0, 0). Values outside 2..8 copy the picture unchanged.
  const bool swap = orientation >= 5;
  Bitmap out(swap ? h : w, swap ? w : h, in.bitDepth());
  for (int y = 0; y < out.height(); ++y) {
    uint32_t* row = out.row(y);
    for (int x = 0; x < out.width(); ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;  // mirrored
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;  // upside down
        case 4:
          sy = h - 1 - y;
          break;  // mirrored upside down
        case 5:
          sx = y;
          sy = x;
          break;  // transposed
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;  // turned a quarter to the left
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;  // transversed
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;  // turned a quarter to the right
        default:
          break;
      }
      row[x] = in.pixel(sx, sy);
    }
  }
  return out;
}

// All that runJpeg needs, kept outside its frame so that a longjmp skips no destructor and leaves
// no changed local behind. data, limits and out are borrowed from decodeJpeg and must outlive the
// run.
struct JpegJob {
  std::span<const uint8_t> data;
  const BmpLimits* limits;
  Bitmap* out;
  ImageResult result;
  JpegError err;
  jpeg_decompress_struct cinfo;
  std::vector<uint8_t> cmyk;
  int orientation = 1;
};

// Nothing with a destructor lives in this frame: libjpeg leaves it by longjmp.
void runJpeg(JpegJob& job) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  // jpeg_std_error fills the whole manager with defaults, so the two handlers are replaced after
  // it.
  cinfo.err = jpeg_std_error(&job.err.mgr);
  job.err.mgr.error_exit = jpegErrorExit;
  job.err.mgr.emit_message = jpegQuiet;
  // Set before the first libjpeg call that can fail. Every later error lands here, with the
  // message already in job.err, and the partly filled bitmap is dropped by decodeJpeg.
  if (setjmp(job.err.jump)) {
    job.result = fail(ImageError::Corrupt, std::string("JPEG: ") + job.err.message);
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, job.data.data(), static_cast<unsigned long>(job.data.size()));
  // Asked for before jpeg_read_header, which otherwise skips APP1 segments without keeping them.
  // The length 0xFFFF keeps a segment whole.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  // A file may carry several APP1 segments, XMP among them. One without an orientation gives 1, so
  // the search goes on until a segment gives something else.
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && job.orientation == 1)
      job.orientation = exifOrientation(m->data, m->data_length);
  // The size is known from the header here, and jpeg_start_decompress, which takes the working
  // memory, has not run yet.
  if (!withinLimits(cinfo.image_width, cinfo.image_height, *job.limits) || cinfo.image_width == 0 ||
      cinfo.image_height == 0) {
    job.result = fail(ImageError::TooLarge, "JPEG: picture too large");
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  // libjpeg turns YCCK into CMYK but neither into RGB, so both come out as four ink bytes and are
  // mixed below. Other pictures come out as B, G, R and a filler byte, the layout of the bitmap's
  // words.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  jpeg_start_decompress(&cinfo);
  const int w = int(cinfo.output_width), h = int(cinfo.output_height);
  if (!allocate(*job.out, w, h, cinfo.output_components == 1 ? 8 : 24)) {
    job.result = fail(ImageError::OutOfMemory, "JPEG: out of memory");
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  // One scratch line of inks, four bytes per pixel. It belongs to the job because a vector in this
  // frame would be skipped by the longjmp.
  if (cmyk) job.cmyk.resize(size_t(w) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Fetched before the read, because jpeg_read_scanlines advances output_scanline. Without CMYK
    // the library writes straight into this row.
    uint32_t* row = job.out->row(int(cinfo.output_scanline));
    JSAMPROW line = cmyk ? job.cmyk.data() : reinterpret_cast<JSAMPROW>(row);
    jpeg_read_scanlines(&cinfo, &line, 1);
    if (cmyk) {
      // Adobe files store the inks inverted.
      bool inverted = cinfo.saw_Adobe_marker;
      for (int x = 0; x < w; ++x) {
        uint32_t c = line[4 * x], m = line[4 * x + 1], y = line[4 * x + 2], k = line[4 * x + 3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        row[x] = (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
      }
    } else {
      // The filler byte of JCS_EXT_BGRX has no defined value; clearing it gives the same
      // 0x00RRGGBB words as the PNG decoder.
      for (int x = 0; x < w; ++x) row[x] &= 0xFFFFFF;
    }
  }
  // This can still raise an error, which jumps back to the setjmp branch and makes the whole
  // decode Corrupt.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

ImageResult decodeJpeg(std::span<const uint8_t> data, Bitmap& out, const BmpLimits& limits) {
  // make_unique zeroes the job, cinfo included, so jpeg_destroy_decompress finds no memory manager
  // to release if libjpeg fails before it has set one up.
  auto job = std::make_unique<JpegJob>();
  job->data = data;
  job->limits = &limits;
  Bitmap bm;
  job->out = &bm;
  runJpeg(*job);
  if (!job->result) return job->result;
  // Turning needs a second bitmap while the first is still alive. The limits need no second check:
  // exchanging the sides changes neither the larger side nor the pixel count.
  if (job->orientation != 1) {
    try {
      bm = orientedBitmap(bm, job->orientation);
    } catch (const std::bad_alloc&) {
      return fail(ImageError::OutOfMemory, "JPEG: out of memory");
    }
  }
  out = std::move(bm);
  return job->result;
}

// ---- anything else the desktop's own picture library reads (GIF, TIFF, WebP, ...) ----

struct PixbufProbe {
  // The probe is handed to onSizePrepared by address and sits in decodeWithPixbuf's frame, which
  // outlives the loader's writes. tooLarge carries the refusal back, as the loader's own error
  // would not tell it from a damaged file.
  const BmpLimits* limits;
  bool tooLarge = false;
};

// The loader of the kind the header names, never one GdkPixbuf would guess from the content:
// a file that looks like one format to us and another to it must not reach a loader whose
// header we do not check first.
GdkPixbufLoader* loaderFor(PictureKind kind) {
  // The first installed loader wins. A missing one is no error yet, so its GError is not asked
  // for; null means none of the names worked. The caller owns the loader and must unref it.
  for (const char* name : loaderNames(kind)) {
    if (GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(name, nullptr)) return loader;
  }
  return nullptr;
}

// The loader reports the declared size before it allocates anything: a size of 0 x 0 makes it
// stop right there, so a refused picture is never decoded (a size of 1 x 1 would only scale
// it down after decoding it whole).
void onSizePrepared(GdkPixbufLoader* loader, int w, int h, gpointer data) {
  auto* probe = static_cast<PixbufProbe*>(data);
  if (w <= 0 || h <= 0 || !withinLimits(uint64_t(w), uint64_t(h), *probe->limits)) {
    probe->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// The picture library's own warnings about a bad file (its loaders g_warning or check their
// arguments out loud) would reach the user as library text; the decode says what went wrong.
void keepQuiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The header's word on the file, before any loader sees it: what it declares must fit the
// limits, frames of an animation included (only a GIF's first frame is ever decoded).
ImageResult checkHeader(const PictureHeader& h, const BmpLimits& limits) {
  if (h.kind == PictureKind::Unknown)
    return fail(ImageError::UnknownFormat, "not a picture file of a known format");
  // Tested before the limits, because withinLimits lets a side of 0 pass.
  if (h.sized && (h.width == 0 || h.height == 0)) return fail(ImageError::Corrupt, "the picture has no size");
  if (h.sized && !withinLimits(h.width, h.height, limits))
    return fail(ImageError::TooLarge, "picture too large");
  // An animation counts with all its frames: 100 frames of 1000 x 1000 are 100 million pixels. The
  // frame count is compared alone first, which bounds the product by maxPixels squared, since
  // width * height has already passed the same limit.
  if (h.kind != PictureKind::Gif && h.sized && h.frames > 1 &&
      (h.frames > uint64_t(limits.maxPixels) || h.frames * h.width * h.height > uint64_t(limits.maxPixels)))
    return fail(ImageError::TooLarge, "animation too large (" + std::to_string(h.frames) + " frames)");
  // These loaders decode before they report a size: without ours the file is not read.
  if ((h.kind == PictureKind::WebP || h.kind == PictureKind::Isobmff) && !h.sized)
    return fail(ImageError::Corrupt, "no picture size in the file");
  return {};
}

ImageResult decodeWithPixbuf(std::span<const uint8_t> data, Bitmap& out, const BmpLimits& limits) {
  // An empty buffer is no picture, and the loader would complain of it in words of its own.
  if (data.empty()) return fail(ImageError::Corrupt, "the file is empty");
  const PictureHeader header = readPictureHeader(data);
  // ImageResult converts to true on success, so !refused means that the header check did refuse.
  if (ImageResult refused = checkHeader(header, limits); !refused) return refused;
  // A GIF ends after its first image: the picture shown is that one.
  std::vector<uint8_t> firstFrame;
  if (header.kind == PictureKind::Gif && header.firstFrameEnd > 0) {
    // The copy lives in the outer scope because data is pointed at it until the loader is closed.
    // With firstFrameEnd 0 no complete first image was found, and the loader gets the data as it
    // came.
    firstFrame.assign(data.begin(), data.begin() + ptrdiff_t(header.firstFrameEnd));
    firstFrame.push_back(0x3B);
    data = firstFrame;
  }
  // Installed before the loader is made, so that its first messages are caught too. The handler is
  // registered for the whole process, so each return from here on removes it.
  const guint quiet = g_log_set_handler(
      "GdkPixbuf", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
      keepQuiet, nullptr);
  GdkPixbufLoader* loader = loaderFor(header.kind);
  if (loader == nullptr) {
    g_log_remove_handler("GdkPixbuf", quiet);
    return fail(ImageError::UnknownFormat, "no loader for this kind of picture is installed");
  }
  PixbufProbe probe{&limits};
  // Connected before the first write, since the signal is emitted while the data is being written.
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &probe);
  GError* err = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &err);
  // A loader has to be closed even after a failed write, so the call stands left of the &&. In
  // that case it gets no error pointer: err is already set, and GLib does not allow setting it
  // twice.
  ok = gdk_pixbuf_loader_close(loader, ok ? &err : nullptr) && ok;
  ImageResult result;
  // Borrowed from the loader, with no reference taken, so the pixels must be copied before the
  // unref below.
  GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // Checked first, because a load stopped by onSizePrepared leaves no pixbuf either and would
  // otherwise be reported as Corrupt.
  if (probe.tooLarge) {
    result = fail(ImageError::TooLarge, "picture too large");
  } else if (pb && !withinLimits(uint64_t(std::max(0, gdk_pixbuf_get_width(pb))),
                                 uint64_t(std::max(0, gdk_pixbuf_get_height(pb))), limits)) {
    // The size actually decoded is checked again, as it need not be the declared one. The clamp to
    // 0 keeps a negative int from turning into a huge unsigned number.
    result = fail(ImageError::TooLarge, "picture too large");
  } else if (pb == nullptr || gdk_pixbuf_get_bits_per_sample(pb) != 8 || gdk_pixbuf_get_n_channels(pb) < 3) {
    bool unknown =
        err != nullptr && err->domain == GDK_PIXBUF_ERROR && err->code == GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    result = fail(unknown ? ImageError::UnknownFormat : ImageError::Corrupt,
                  err != nullptr ? err->message : "unreadable picture");
  } else {
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    // Rows may be padded, so the stride can exceed w * n; each row start is computed from the
    // stride and not from where the last row ended.
    const int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const guchar* px = gdk_pixbuf_read_pixels(pb);
    Bitmap bm;
    if (!allocate(bm, w, h, alpha ? 32 : 24)) {
      result = fail(ImageError::OutOfMemory, "out of memory");
    } else {
      for (int y = 0; y < h; ++y) {
        const guchar* s = px + ptrdiff_t(y) * stride;
        uint32_t* row = bm.row(y);
        for (int x = 0; x < w; ++x, s += n) {
          // GdkPixbuf stores R, G, B and then alpha, and s[3] exists just when there is alpha. A
          // channel of 200 at alpha 128 becomes 200 * 128 / 255 = 100.
          uint32_t a = alpha ? s[3] : 255;  // over black
          row[x] = (s[0] * a / 255) << 16 | (s[1] * a / 255) << 8 | (s[2] * a / 255);
        }
      }
      out = std::move(bm);
    }
  }
  // Freed last because result takes its text from err->message above.
  if (err != nullptr) g_error_free(err);
  g_object_unref(loader);
  g_log_remove_handler("GdkPixbuf", quiet);
  return result;
}

// ---- PNG writing ----

struct PngSink {
  // One of memory and file is set, by encodePng or writePng; both are borrowed. memory is looked
  // at first.
  std::vector<uint8_t>* memory = nullptr;
  std::FILE* file = nullptr;
  bool failed = false;
  int error = 0;  // errno of the failed write
};

// A short write to a file is not raised as a libpng error. The flag is set, errno is saved before
// another call can change it, later writes are skipped, and runPng reports the failure at its end.
void pngWrite(png_structp png, png_bytep data, size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (sink->memory != nullptr)
    sink->memory->insert(sink->memory->end(), data, data + n);
  else if (!sink->failed && std::fwrite(data, 1, n, sink->file) != n) {
    sink->failed = true;
    sink->error = errno;
  }
}
// Empty but needed: given no flush function, libpng installs its own, which takes the io pointer
// for a FILE, while here it is a PngSink.
void pngFlush(png_structp) {}
// libpng's error callback must not return. The message is dropped, so the caller learns of such an
// error from job.ok staying false.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

struct PngJob {
  PixelBuffer px;
  PngOptions options;
  PngSink sink;
  std::vector<uint32_t> row;
  bool ok = false;
};

// As runJpeg: libpng leaves this frame by longjmp.
void runPng(PngJob& job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (png == nullptr) return;
  png_infop info = png_create_info_struct(png);
  // The null test comes first, so a missing info skips setjmp and shares its clean-up. png and
  // info do not change after this point, so both are still valid after a jump.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return;
  }
  const PixelBuffer& px = job.px;
  // Alpha is written when it was asked for and the format has alpha bits; otherwise the file is
  // plain RGB.
  const bool alpha = job.options.alpha && pixelFormatInfo(px.format).alphaMask != 0;
  // These two formats already have the byte order libpng is told to expect, so their rows are
  // passed from the buffer without a copy.
  const bool direct = px.format == PixelFormat::X8R8G8B8 || px.format == PixelFormat::A8R8G8B8;
  png_set_write_fn(png, &job.sink, pngWrite, pngFlush);
  int level = job.options.compressionLevel < 0   ? 0
              : job.options.compressionLevel > 9 ? 9
                                                 : job.options.compressionLevel;
  png_set_compression_level(png, level);
  // Filtering just prepares rows for better compression, so at level 0, where zlib stores them as
  // they are, it would cost time for nothing.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, level == 0 ? PNG_FILTER_NONE : PNG_FILTER_SUB);
  png_set_IHDR(png, info, png_uint_32(px.width), png_uint_32(px.height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);  // rows are 0xAARRGGBB words: B, G, R, A in memory
  // Makes libpng skip the fourth byte of each pixel. It must follow png_write_info, which sets the
  // row layout from the IHDR and would undo an earlier call.
  if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < px.height; ++y) {
    png_bytep line;
    if (direct) {
      line = static_cast<png_bytep>(detail::pixelAddress(px, 0, y));
    } else {
      detail::readSpan(px, 0, y, px.width, job.row.data());
      if (alpha) {
        PixelFormatInfo f = pixelFormatInfo(px.format);
        // For an alpha mask of 0xF000 the shift is 12 and the width 4 bits, so the raw value 0..15
        // is widened by expandChannel and moved to bits 24..31. The OR counts on readSpan leaving
        // those bits clear.
        int shift = std::countr_zero(f.alphaMask), bits = std::popcount(f.alphaMask);
        for (int x = 0; x < px.width; ++x)
          job.row[size_t(x)] |=
              detail::expandChannel((detail::loadNative(px, x, y) & f.alphaMask) >> shift, bits) << 24;
      }
      line = reinterpret_cast<png_bytep>(job.row.data());
    }
    png_write_row(png, line);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Reaching this line means libpng is content; the sink may still have recorded a failed write.
  job.ok = !job.sink.failed;
}

// The sink is copied into the job, so errno is read back from there and not from the argument.
// writeError stays untouched when the pixels are refused at once, so the caller sets it to 0
// beforehand.
bool encodePngTo(const PixelBuffer& px, const PngOptions& options, PngSink sink, int* writeError = nullptr) {
  if (!isDrawableFormat(px.format) || px.bits == nullptr || px.width <= 0 || px.height <= 0) return false;
  auto job = std::make_unique<PngJob>();
  job->px = px;
  job->options = options;
  job->sink = sink;
  job->row.resize(size_t(px.width));
  runPng(*job);
  if (writeError) *writeError = job->sink.error;
  return job->ok;
}

}  // namespace

ImageFormat detectImageFormat(std::span<const uint8_t> d) {
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (d.size() >= 8 && std::memcmp(d.data(), png, 8) == 0) return ImageFormat::Png;
  if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::Jpeg;
  if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

ImageResult decodeImage(std::span<const uint8_t> data, Bitmap& out, const BmpLimits& limits) {
  switch (detectImageFormat(data)) {
    case ImageFormat::Png:
      return decodePng(data, out, limits);
    case ImageFormat::Jpeg:
      return decodeJpeg(data, out, limits);
    case ImageFormat::Bmp: {
      BmpError e = decodeBmp(data, out, limits);
      if (e == BmpError::None) return {};
      // BMP errors other than size and memory all become Corrupt; the exact one survives in the
      // message.
      ImageError kind = e == BmpError::TooLarge      ? ImageError::TooLarge
                        : e == BmpError::OutOfMemory ? ImageError::OutOfMemory
                                                     : ImageError::Corrupt;
      return fail(kind, std::string("BMP: ") + describe(e));
    }
    case ImageFormat::Unknown:
      break;
  }
  return fail(ImageError::UnknownFormat, "not a BMP, PNG or JPEG file");
}

ImageResult loadImageFile(const std::string& path, Bitmap& out, const BmpLimits& limits) {
  std::vector<uint8_t> bytes;
  const os::ReadResult read = os::readRegularFile(path, kMaxFileBytes, bytes);
  switch (read.status) {
    case os::ReadStatus::Ok:
      break;
    case os::ReadStatus::TooLarge:
      return fail(ImageError::TooLarge, read.reason);
    case os::ReadStatus::NotAFile:
      return fail(ImageError::NotAFile, read.reason);
    default:
      return fail(ImageError::CannotOpen, read.reason);
  }
  return decodePicture(bytes, out, limits);
}

// The signature settles the path: a damaged PNG, JPEG or BMP fails in its own decoder and is not
// tried again with GdkPixbuf.
ImageResult decodePicture(std::span<const uint8_t> data, Bitmap& out, const BmpLimits& limits) {
  if (detectImageFormat(data) == ImageFormat::Unknown) return decodeWithPixbuf(data, out, limits);
  return decodeImage(data, out, limits);
}

ScreenGrabber pictureFileGrabber(std::string path) {
  // The file is read and decoded anew at each grab, under the default limits. A failure becomes a
  // plain false, without its message.
  return [path = std::move(path)](Bitmap& out) { return bool(loadImageFile(path, out)); };
}

bool encodePng(const PixelBuffer& pixels, std::vector<uint8_t>& out, const PngOptions& options) {
  // pngWrite appends, so old content has to go first. After a false return out may hold the
  // beginning of a PNG.
  out.clear();
  PngSink sink;
  sink.memory = &out;
  return encodePngTo(pixels, options, sink);
}

bool writePng(const std::string& path, const PixelBuffer& pixels, const PngOptions& options,
              std::string* reason) {
  // Opening empties an existing file before the pixels are examined, and a failure later removes
  // it.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  PngSink sink;
  sink.file = f;
  int writeError = 0;
  bool ok = encodePngTo(pixels, options, sink, &writeError);
  // Buffered bytes go out at the close: a full disk often shows only there.
  if (std::fclose(f) != 0 && ok) {
    // The close runs in any case, but its errno is taken just when all went well until then, so an
    // earlier write error is not replaced.
    ok = false;
    writeError = errno;
  }
  if (!ok) {
    // A writeError of 0 means that no system call failed: the pixels were refused or libpng gave
    // up.
    if (reason) *reason = writeError ? std::strerror(writeError) : "the picture could not be encoded";
    std::remove(path.c_str());
  }
  return ok;
}

bool writePng(const std::string& path, const Bitmap& bitmap, const PngOptions& options) {
  return writePng(path, bitmap.view(), options);
}

}  // namespace platform::gdi
