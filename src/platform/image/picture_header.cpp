/*
 * Recognises a picture file by its first bytes and, for GIF, WebP and ISO media files, walks its
 * structure for the declared size and frame count. readPictureHeader picks the kind and passes one
 * PictureHeader to the matching walker, which widens it through grow. The walkers stop quietly at
 * the first length that does not fit the data and keep what they found so far. loaderNames then
 * maps the kind to the loaders to ask for.
 */
#include "platform/image/picture_header.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform::gdi {
namespace {

using Bytes = std::span<const uint8_t>;

// None of these readers checks bounds: the caller has to know that the last byte read, here at +
// 1, lies inside d.
uint32_t le16(Bytes d, size_t at) { return uint32_t(d[at] | d[at + 1] << 8); }
uint32_t le24(Bytes d, size_t at) { return le16(d, at) | uint32_t(d[at + 2]) << 16; }
uint32_t le32(Bytes d, size_t at) { return le24(d, at) | uint32_t(d[at + 3]) << 24; }
uint32_t be32(Bytes d, size_t at) {
  return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}
uint64_t be64(Bytes d, size_t at) { return uint64_t(be32(d, at)) << 32 | be32(d, at + 4); }

// The length test runs before memcmp, so short data simply does not match. A literal turned into a
// string_view ends at its first zero byte, which is why the MM pattern is passed with its length;
// it would shrink to two letters otherwise.
bool startsWith(Bytes d, std::string_view s, size_t at = 0) {
  return d.size() >= at + s.size() && std::memcmp(d.data() + at, s.data(), s.size()) == 0;
}

// Each side grows by itself, so 100 x 50 and 20 x 80 together give 100 x 80. sized becomes true
// even for a size of 0, which lets the caller tell an empty picture from an unread one.
void grow(PictureHeader& h, uint64_t w, uint64_t hgt) {
  h.width = std::max(h.width, w);
  h.height = std::max(h.height, hgt);
  h.sized = true;
}

// ---- GIF: header, logical screen, then blocks up to the trailer ----

// Skips data sub-blocks from `at`; the offset after the terminator, 0 when they run past the end.
size_t skipSubBlocks(Bytes d, size_t at) {
  // From offset 10 the bytes 02 AA BB 00 lead to 13, where the zero ends the list, and 14 is
  // returned. A found end is at least 1, so 0 is free to mean cut short.
  while (at < d.size()) {
    const size_t n = d[at];
    ++at;
    if (n == 0) return at;
    if (n > d.size() - at) return 0;
    at += n;
  }
  return 0;
}

void readGif(Bytes d, PictureHeader& h) {
  // The signature takes 6 bytes and the logical screen descriptor 7.
  if (d.size() < 13) return;
  grow(h, le16(d, 6), le16(d, 8));
  h.frames = 0;
  size_t at = 13;
  // The low three bits give the table size as a power of two: 7 means 2 << 7 = 256 colours of 3
  // bytes, 768 in all. This may pass the end of the data, which the loop condition catches.
  if (d[10] & 0x80) at += 3 * (size_t(2) << (d[10] & 7));
  while (at < d.size()) {
    const uint8_t block = d[at];
    if (block == 0x3B) break;
    if (block == 0x21) {  // extension: label, sub-blocks
      if (at + 2 > d.size()) break;
      at = skipSubBlocks(d, at + 2);
    } else if (block == 0x2C) {  // image: descriptor, local colour table, LZW size, sub-blocks
      if (at + 10 > d.size()) break;
      // Offset plus size, since an image may reach beyond the screen: one 100 wide placed at 10
      // needs 110.
      const uint64_t right = uint64_t(le16(d, at + 1)) + le16(d, at + 5);
      const uint64_t bottom = uint64_t(le16(d, at + 3)) + le16(d, at + 7);
      const uint8_t flags = d[at + 9];
      // The loader makes room for the first image as soon as it has read its descriptor.
      if (h.frames == 0) grow(h, right, bottom);
      at += 10;
      if (flags & 0x80) at += 3 * (size_t(2) << (flags & 7));
      // Room for the LZW code size byte, which the sub-blocks follow. It also catches a colour
      // table that runs past the end.
      if (at + 1 > d.size()) break;
      at = skipSubBlocks(d, at + 1);
      if (at == 0) break;
      // Reached just when the image's sub-blocks were complete, so firstFrameEnd stays 0 for a
      // first image that is cut short.
      if (++h.frames == 1) h.firstFrameEnd = at;
    } else {
      ++at;  // the loader passes over bytes that start no block, and so do we
      continue;
    }
    if (at == 0) break;
  }
  h.frames = std::max<uint64_t>(h.frames, 1);
}

// ---- WebP: RIFF chunks ----

void readWebp(Bytes d, PictureHeader& h) {
  uint64_t frames = 0;
  // The chunks begin after RIFF, the length and WEBP, 12 bytes. Each has a four-letter name and a
  // length before its payload.
  for (size_t at = 12; at + 8 <= d.size();) {
    const size_t size = le32(d, at + 4);
    const size_t payload = at + 8;
    if (size > d.size() - payload) break;
    const Bytes c = d.subspan(payload, size);
    if (startsWith(d, "VP8X", at) && size >= 10) {
      // The canvas sides are stored less one in 24 bits: the bytes 1F 03 00 are 799 and mean 800.
      grow(h, uint64_t(le24(c, 4)) + 1, uint64_t(le24(c, 7)) + 1);
    } else if (startsWith(d, "VP8 ", at) && size >= 10 && c[3] == 0x9D && c[4] == 0x01 && c[5] == 0x2A) {
      // The size follows a 3-byte frame tag and the 3-byte start code. Its upper two bits are a
      // scaling hint and are masked off.
      grow(h, le16(c, 6) & 0x3FFF, le16(c, 8) & 0x3FFF);
    } else if (startsWith(d, "VP8L", at) && size >= 5 && c[0] == 0x2F) {
      const uint32_t bits = le32(c, 1);
      grow(h, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    } else if (startsWith(d, "ANMF", at)) {
      ++frames;
    }
    // Chunks are padded to an even length: a payload of 5 bytes takes 6.
    at = payload + size + (size & 1);
  }
  h.frames = std::max<uint64_t>(frames, 1);
}

// ---- HEIF / AVIF: ISO base media boxes ----

bool isContainer(std::string_view type) {
  for (std::string_view c : {"meta", "iprp", "ipco", "moov", "trak", "mdia", "minf", "stbl"})
    if (type == c) return true;
  return false;
}

void readBoxes(Bytes d, PictureHeader& h, int depth) {
  // Boxes nest, so this bounds the recursion whatever the file claims.
  if (depth > 8) return;
  for (size_t at = 0; at + 8 <= d.size();) {
    uint64_t size = be32(d, at);
    size_t head = 8;
    // A size of 1 announces a 64-bit size after the type, and 0 a box that reaches to the end of
    // the data.
    if (size == 1) {
      if (at + 16 > d.size()) return;
      size = be64(d, at + 8);
      head = 16;
    } else if (size == 0) {
      size = d.size() - at;
    }
    // Refusing a size below the header's also keeps the loop moving, by at least 8 bytes a turn.
    if (size < head || size > d.size() - at) return;
    const std::string_view type(reinterpret_cast<const char*>(d.data() + at + 4), 4);
    const Bytes body = d.subspan(at + head, size_t(size) - head);
    if (type == "meta") {
      if (body.size() >= 4) readBoxes(body.subspan(4), h, depth + 1);  // a full box
    } else if (isContainer(type)) {
      readBoxes(body, h, depth + 1);
    } else if (type == "ispe" && body.size() >= 12) {
      grow(h, be32(body, 4), be32(body, 8));
    } else if (type == "tkhd" && !body.empty()) {
      // Version 1 stores two times and the duration in 8 bytes each instead of 4, which moves the
      // size by 12. The value 0x07800000 >> 16 is 1920.
      const size_t w = body[0] == 1 ? 88 : 76;  // 16.16 fixed point, after the version's fields
      if (body.size() >= w + 8) grow(h, be32(body, w) >> 16, be32(body, w + 4) >> 16);
    } else if (type == "stsz" && body.size() >= 12) {
      // The sample count follows the version and the common sample size. With several tracks the
      // longest one counts.
      h.frames = std::max<uint64_t>(h.frames, be32(body, 8));
    }
    at += size_t(size);
  }
}

bool isSvg(Bytes d) {
  if (startsWith(d, "\x1F\x8B")) return true;  // compressed (.svgz)
  size_t at = startsWith(d, "\xEF\xBB\xBF") ? 3 : 0;
  while (at < d.size() && (d[at] == ' ' || d[at] == '\t' || d[at] == '\r' || d[at] == '\n')) ++at;
  if (at >= d.size() || d[at] != '<') return false;
  // The tag is looked for in the first 4096 bytes, which leaves room for an XML declaration,
  // comments and a doctype before it.
  const std::string_view head(reinterpret_cast<const char*>(d.data()), std::min<size_t>(d.size(), 4096));
  return head.find("<svg") != std::string_view::npos;
}

}  // namespace

PictureHeader readPictureHeader(std::span<const uint8_t> d) {
  PictureHeader h;
  if (startsWith(d, "GIF87a") || startsWith(d, "GIF89a")) {
    h.kind = PictureKind::Gif;
    readGif(d, h);
  } else if (startsWith(d, "II*\0") || startsWith(d, std::string_view("MM\0*", 4))) {
    h.kind = PictureKind::Tiff;
  } else if (startsWith(d, "RIFF") && startsWith(d, "WEBP", 8)) {
    h.kind = PictureKind::WebP;
    readWebp(d, h);
  } else if (startsWith(d, "ftyp", 4)) {
    // The name stands at offset 4 because a box begins with its size. The walk starts at 0 and
    // passes over this first box like any other.
    h.kind = PictureKind::Isobmff;
    readBoxes(d, h, 0);
  } else if (d.size() >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' &&
             (d[2] == ' ' || d[2] == '\t' || d[2] == '\r' || d[2] == '\n')) {
    h.kind = PictureKind::Pnm;
  } else if (isSvg(d)) {
    h.kind = PictureKind::Svg;
  } else if (d.size() >= 18 && d[1] <= 1 &&
             (d[2] == 1 || d[2] == 2 || d[2] == 3 || d[2] == 9 || d[2] == 10 || d[2] == 11)) {
    // TGA has no signature at its start, so it is tried last, by its 18-byte header: a colour map
    // flag of 0 or 1 and one of six picture types.
    h.kind = PictureKind::Tga;
  }
  return h;
}

std::vector<const char*> loaderNames(PictureKind kind) {
  switch (kind) {
    case PictureKind::Gif:
      return {"gif"};
    case PictureKind::Tiff:
      return {"tiff"};
    case PictureKind::WebP:
      return {"webp"};
    case PictureKind::Isobmff:
      return {"heif/avif", "avif", "heif"};
    case PictureKind::Svg:
      return {"svg"};
    case PictureKind::Pnm:
      return {"pnm"};
    case PictureKind::Tga:
      return {"tga"};
    case PictureKind::Unknown:
      break;
  }
  // With no names loaderFor returns null, so an Unknown kind gets no loader.
  return {};
}

}  // namespace platform::gdi
