// A strict reader of uncompressed BMP file images, for checking the built-in bitmaps
// independently of the program's own decoder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Holds no copy of the pixels: file points into the caller's bytes, which must outlive the view.
// The accessors check neither x nor y. A default view has size 0, so loops bounded by width and
// height skip it.
struct BmpView {
  int width = 0;
  int height = 0;  // always positive; bottomUp says how rows are stored
  bool bottomUp = true;
  int bits = 0;
  std::vector<std::array<std::uint8_t, 3>> palette;  // RGB
  std::span<const std::uint8_t> file;
  std::size_t pixelOffset = 0;
  std::size_t stride = 0;

  // Palette index (1, 4, 8 bits) of pixel (x, y), y = 0 the top row.
  int index(int x, int y) const {
    const std::uint8_t* row = rowAt(y);
    switch (bits) {
      case 8:
        return row[x];
      case 4:
        // The left pixel of a pair sits in the high nibble: x = 5 reads the low nibble of byte 2.
        return (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 15;
      case 1:
        // The leftmost pixel is the top bit: x = 10 reads bit 5 of byte 1.
        return (row[x / 8] >> (7 - x % 8)) & 1;
      default:
        return -1;
    }
  }

  // BMP stores blue first, so 24-bit bytes are swapped here. An index of -1 becomes a huge size_t
  // and makes at() throw.
  std::array<std::uint8_t, 3> rgb(int x, int y) const {
    if (bits == 24) {
      const std::uint8_t* p = rowAt(y) + 3 * x;
      return {p[2], p[1], p[0]};
    }
    return palette.at(static_cast<std::size_t>(index(x, y)));
  }

  const std::uint8_t* rowAt(int y) const {
    // With height 8 and bottom-up storage, y = 0 is stored row 7.
    int stored = bottomUp ? height - 1 - y : y;
    return file.data() + pixelOffset + stride * static_cast<std::size_t>(stored);
  }
};

// Parses the headers; the error text says what is wrong when it fails.
inline std::optional<BmpView> parseBmp(std::span<const std::uint8_t> f, std::string* error) {
  // Little-endian reads without a bounds check; the 54-byte test below must come before the first
  // of them.
  auto u16 = [&](std::size_t o) { return static_cast<std::uint32_t>(f[o] | f[o + 1] << 8); };
  auto u32 = [&](std::size_t o) { return u16(o) | u16(o + 2) << 16; };
  auto fail = [&](const char* what) {
    *error = what;
    return std::optional<BmpView>();
  };
  if (f.size() < 54) return fail("shorter than the two headers");
  if (f[0] != 'B' || f[1] != 'M') return fail("no BM signature");
  if (u32(2) != f.size()) return fail("file size field differs from the size");
  if (u32(14) != 40) return fail("info header is not BITMAPINFOHEADER");
  BmpView v;
  v.file = f;
  v.width = static_cast<std::int32_t>(u32(18));
  auto h = static_cast<std::int32_t>(u32(22));
  v.bottomUp = h > 0;
  v.height = h > 0 ? h : -h;
  if (u16(26) != 1) return fail("planes is not 1");
  v.bits = static_cast<int>(u16(28));
  if (u32(30) != 0) return fail("compressed");
  if (v.width <= 0 || v.height <= 0) return fail("empty size");
  if (v.bits != 1 && v.bits != 4 && v.bits != 8 && v.bits != 24) return fail("unexpected depth");
  std::size_t colours = 0;
  if (v.bits <= 8) {
    // A count of 0 means the full palette, 16 entries at 4 bits.
    colours = u32(46) ? u32(46) : (1u << v.bits);
    if (colours > (1u << v.bits)) return fail("palette larger than the depth allows");
  }
  v.pixelOffset = u32(10);
  if (54 + 4 * colours > v.pixelOffset) return fail("palette overlaps the pixels");
  for (std::size_t i = 0; i < colours; ++i) {
    std::size_t o = 54 + 4 * i;
    v.palette.push_back({f[o + 2], f[o + 1], f[o]});
  }
  // Rows are padded to 4-byte units: 6 pixels at 4 bits are 24 bits, (24 + 31) / 32 = 1 unit, so 4
  // bytes.
  v.stride = ((static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.bits) + 31) / 32) * 4;
  if (v.pixelOffset + v.stride * static_cast<std::size_t>(v.height) > f.size()) {
    return fail("pixels run past the end");
  }
  // Reads pixel bytes, so it has to follow the bounds check above. Once it passes, a palette
  // lookup inside the picture cannot throw.
  if (v.bits <= 8) {
    for (int y = 0; y < v.height; ++y) {
      for (int x = 0; x < v.width; ++x) {
        if (static_cast<std::size_t>(v.index(x, y)) >= colours) return fail("index beyond the palette");
      }
    }
  }
  return v;
}
