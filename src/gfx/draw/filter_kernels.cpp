/*
 * Blends, dims, greys and softens rectangles of 16-bit or 32-bit pixels held in plain memory
 * buffers. An entry point first checks its buffers, then cuts the requested area to them, and only
 * then forms pixel pointers, so the inner loops carry no bounds tests. The layout, and for blend
 * and brightness also the form, picks the loop; the fast 32-bit loops sit behind filter_detail.
 * The weight tables are the state shared between calls: the entry points only read them, so they
 * must be prepared before a monochrome call, and the processor check must have run before
 * FilterFormFor is asked.
 */
#include "gfx/draw/filter_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace zuDraw {

// Starts with every flag at 0, so the first Ensure call does the work and later ones return at
// once.
FilterTables filterTables;

// ---- tables ----------------------------------------------------------------

void RunMmxCheck(FilterTables& tables) {
  // A processor without MMX would take the plain forms. x86-64 always has SSE2
  // (and MMX), and elsewhere the portable fast path computes the same figures,
  // so there is nothing to ask the processor.
  tables.mmxAvailable = 1;
  tables.mmxCheckDone = 1;
}

// Truncating each product keeps the sum in a byte: at 255 the weights are 76, 150 and 28, so white
// becomes 254 and Monochrome32 can take its unclamped path. A direct call replaces weights set by
// FillMonochromeWeights; going through EnsureFilterTables does not, once the built flag is set.
void InitFilterTables(FilterTables& tables) {
  for (int i = 0; i < 256; ++i) {
    tables.redWeights[i] = uint8_t(std::trunc(i * 0.30));
    tables.greenWeights[i] = uint8_t(std::trunc(i * 0.59));
    tables.blueWeights[i] = uint8_t(std::trunc(i * 0.11));
  }
  tables.tablesBuilt = 1;
  if (!tables.mmxCheckDone) RunMmxCheck(tables);
}

void InitFilterTables() { InitFilterTables(filterTables); }

namespace {

// The product is held to 0..255 before the cast, because converting an out-of-range double to
// uint8_t is undefined. For example 255 x 0.45 x 1.5 = 172.125 gives 172.
uint8_t weight(int v, double w, double b) {
  const double x = std::trunc(v * w * b);
  return uint8_t(std::clamp(x, 0.0, 255.0));
}

}  // namespace

// The three weights add up to 1.00, so b = 1 tops out at 58 + 114 + 81 = 253. A larger b can pass
// a byte in the sum although each entry fits: b = 1.5 gives 87 + 172 + 122 = 381, and the
// monochrome kernels then hold the grey at its top.
void FillMonochromeWeights(FilterTables& tables, double b) {
  EnsureFilterTables(tables);
  for (int v = 0; v < 256; ++v) {
    tables.redWeights[v] = weight(v, 0.23, b);
    tables.greenWeights[v] = weight(v, 0.45, b);
    tables.blueWeights[v] = weight(v, 0.32, b);
  }
}

void EnsureFilterTables(FilterTables& tables) {
  if (!tables.tablesBuilt) InitFilterTables(tables);
}

void EnsureMmxCheck(FilterTables& tables) {
  if (!tables.mmxCheckDone) RunMmxCheck(tables);
}

// ---- frames ----------------------------------------------------------------

namespace {

// Saturates instead of wrapping, so a frame far outside the clip rectangle keeps the sign of its
// width and height, which Empty() tests.
int toInt(int64_t v) {
  return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

FilterFrame ClipFilterFrame(int dx, int dy, int sx, int sy, int sx2, int sy2, int clipLeft, int clipTop,
                            int clipRight, int clipBottom) {
  // 64-bit working values keep differences such as sx2 - sx and sums such as x + w from
  // overflowing with extreme int arguments.
  int64_t x = dx, y = dy, u = sx, v = sy;
  int64_t w = int64_t(sx2) - sx, h = int64_t(sy2) - sy;
  // Example: dx = -10, source 0..100, clip 0..50. The right cut takes w from 100 to 60; the left
  // cut below then moves u to 10 and x to 0 and leaves w = 50, so target 0..50 comes from source
  // 10..60.
  if (x + w > clipRight) w -= x + w - clipRight;
  if (y + h > clipBottom) h -= y + h - clipBottom;
  if (x < clipLeft) {
    u += clipLeft - x;
    w -= clipLeft - x;
    x = clipLeft;
  }
  if (y < clipTop) {
    v += clipTop - y;
    h -= clipTop - y;
    y = clipTop;
  }
  // A rectangle wholly outside the clip comes out with a negative width or height, and this is
  // passed on rather than raised to 0 because Empty() looks for it.
  return {toInt(x), toInt(y), toInt(u), toInt(v), toInt(w), toInt(h)};
}

namespace {

// Cuts one axis: source start s, target start d, length n, against source
// extent sn and target extent dn.
void fitAxis(int64_t& s, int64_t& d, int64_t& n, int64_t sn, int64_t dn) {
  // A negative start on one side pushes the other side forward by the same amount, so pixel pairs
  // stay matched: s = -3, d = 5, n = 10 becomes s = 0, d = 8, n = 7.
  if (s < 0) {
    d -= s;
    n += s;
    s = 0;
  }
  // Runs after the source cut, which may have raised d. Here s only grows, so it cannot turn
  // negative again.
  if (d < 0) {
    s -= d;
    n += d;
    d = 0;
  }
  // The room left is negative when a start lies beyond its extent; the next line turns that into
  // an empty length.
  n = std::min({n, sn - s, dn - d});
  if (n < 0) n = 0;
}

}  // namespace

FilterFrame FitFrameToBuffers(const FilterFrame& frame, const platform::PixelBuffer& source,
                              const platform::PixelBuffer& target) {
  int64_t sx = frame.sx, dx = frame.dx, w = frame.w;
  int64_t sy = frame.sy, dy = frame.dy, h = frame.h;
  fitAxis(sx, dx, w, std::max(source.width, 0), std::max(target.width, 0));
  fitAxis(sy, dy, h, std::max(source.height, 0), std::max(target.height, 0));
  // If either axis is empty the whole frame becomes zero, which is why the entry points need to
  // test only r.w.
  if (w == 0 || h == 0) return {0, 0, 0, 0, 0, 0};
  // The narrowing casts lose nothing: with w and h above 0, each start lies inside an extent that
  // was itself an int.
  return {int(dx), int(dy), int(sx), int(sy), int(w), int(h)};
}

FilterLayout FilterLayoutFor(int colorBits) {
  return colorBits >= 24 ? FilterLayout::Bits32 : FilterLayout::Bits16;
}

// Tables on which the check has not run still hold 0 and would select Plain, so EnsureMmxCheck or
// EnsureFilterTables has to come first.
FilterForm FilterFormFor(const FilterTables& tables) {
  return tables.mmxAvailable ? FilterForm::Fast : FilterForm::Plain;
}

// The scale is 32767, not 32768, so that a factor of 1 still fits the signed 16-bit lanes of the
// SSE2 loops. A factor of 0.5 gives 16383.
int FixedWeight(float f) {
  if (!(f >= 0.0f)) f = 0.0f;  // also NaN
  if (f > 1.0f) f = 1.0f;
  return int(32767.0 * double(f));
}

namespace {

// Written as a negated comparison so that NaN also ends up as 0. With f in 0..1 the counterpart 1
// - f is in range too, and the plain forms' casts to a byte stay defined.
float clampFactor(float f) {
  if (!(f >= 0.0f)) return 0.0f;
  return f > 1.0f ? 1.0f : f;
}

int bytesFor(FilterLayout layout) { return layout == FilterLayout::Bits32 ? 4 : 2; }

// Requiring the pitch to cover a row also turns down negative pitches, since the width is at least
// 0. The product is taken in 64 bits so that a huge width cannot wrap and pass.
bool usable(const platform::PixelBuffer& b, FilterLayout layout) {
  return b.bits != nullptr && b.width >= 0 && b.height >= 0 &&
         int64_t(b.pitch) >= int64_t(b.width) * bytesFor(layout);
}

// Both offsets are widened before multiplying, so large buffers do not overflow int. The
// coordinates must already be cut to the buffer.
uint8_t* pixelAt(const platform::PixelBuffer& b, int x, int y, FilterLayout layout) {
  return static_cast<uint8_t*>(b.bits) + std::ptrdiff_t(y) * b.pitch + std::ptrdiff_t(x) * bytesFor(layout);
}

// The fixed-point product of the fast forms: the high half of (2c + 1) x F.
inline uint32_t fixedScale(uint32_t c, int F) { return ((2 * c + 1) * uint32_t(F)) >> 16; }

// Channel c of a 16-bit pixel and its rebuilding, by the display's shifts.
struct Channels16 {
  // The maximum serves both as the mask after shifting down and as the ceiling when rebuilding, so
  // it has to be a run of ones such as 31 or 63.
  uint32_t shift[3], max[3];
  explicit Channels16(const ScreenPixelFormat& f)
      : shift{f.redShift, f.greenShift, f.blueShift}, max{f.redMax, f.greenMax, f.blueMax} {}
  uint32_t get(uint32_t p, int c) const { return (p >> shift[c]) & max[c]; }
  // The value is capped before it is shifted; otherwise an excess would spill into the
  // neighbouring channel.
  uint32_t put(uint32_t v, int c) const { return (std::min(v, max[c]) << shift[c]) & 0xFFFF; }
};

// ---- blend -------------------------------------------------------------------

void blend32Plain(const uint8_t* s, int sp, uint8_t* t, int tp, int w, int h, float f) {
  const float g = 1.0f - f;
  for (int y = 0; y < h; ++y, s += sp, t += tp)
    for (int x = 0; x < w; ++x) {
      const uint8_t* a = s + 4 * x;
      uint8_t* b = t + 4 * x;
      // Both products are added before truncating: source 200 over target 100 at f = 0.25 gives 50
      // + 75 = 125.
      for (int c = 0; c < 3; ++c) b[c] = uint8_t(std::trunc(double(a[c]) * f + double(b[c]) * g));
      // The fourth byte is taken from the source unblended, whereas the fast form writes 0 there.
      b[3] = a[3];
    }
}

void blend16(const uint8_t* s, int sp, uint8_t* t, int tp, int w, int h, float f, FilterForm form,
             const Channels16& ch) {
  const float g = 1.0f - f;
  const int F = FixedWeight(f), G = FixedWeight(g);
  for (int y = 0; y < h; ++y, s += sp, t += tp) {
    const uint16_t* a = reinterpret_cast<const uint16_t*>(s);
    uint16_t* b = reinterpret_cast<uint16_t*>(t);
    for (int x = 0; x < w; ++x) {
      uint32_t out = 0;
      for (int c = 0; c < 3; ++c) {
        const uint32_t cs = ch.get(a[x], c), ct = ch.get(b[x], c);
        // The + 1 inside fixedScale makes up for the 32767 scale: at full weight every channel
        // value comes back unchanged, where 2c alone would lose 1. The fast form truncates its two
        // products separately, so 1 over 1 at f = 0.5 gives 0 + 0 = 0, while the plain form gives
        // 1.
        const uint32_t v = form == FilterForm::Fast ? std::min(255u, fixedScale(cs, F) + fixedScale(ct, G))
                                                    : uint32_t(std::trunc(double(cs) * f + double(ct) * g));
        out |= ch.put(v, c);
      }
      // Stored only after all three channels have been read, since the old target pixel is an
      // input. Bits outside the channels become 0.
      b[x] = uint16_t(out);
    }
  }
}

// ---- brightness --------------------------------------------------------------

void brightness32Plain(const uint8_t* s, int sp, uint8_t* t, int tp, int w, int h, float f) {
  for (int y = 0; y < h; ++y, s += sp, t += tp)
    for (int x = 0; x < w; ++x) {
      const uint8_t* a = s + 4 * x;
      uint32_t whole;
      std::memcpy(&whole, a, 4);
      // The test covers all four bytes, so a black pixel whose fourth byte is set is still
      // written.
      if (whole == 0) continue;
      uint8_t* b = t + 4 * x;
      for (int c = 0; c < 3; ++c) b[c] = uint8_t(std::trunc(double(a[c]) * f));
      b[3] = a[3];
    }
}

// The two forms treat a zero source pixel differently: the plain form stores black, the fast form
// keeps whatever the target held.
void brightness16(const uint8_t* s, int sp, uint8_t* t, int tp, int w, int h, float f, FilterForm form,
                  const Channels16& ch) {
  const int F = FixedWeight(f);
  for (int y = 0; y < h; ++y, s += sp, t += tp) {
    const uint16_t* a = reinterpret_cast<const uint16_t*>(s);
    uint16_t* b = reinterpret_cast<uint16_t*>(t);
    for (int x = 0; x < w; ++x) {
      // Only the fast form skips zero pixels here.
      if (form == FilterForm::Fast && a[x] == 0) continue;
      uint32_t out = 0;
      for (int c = 0; c < 3; ++c) {
        const uint32_t cs = ch.get(a[x], c);
        const uint32_t v = form == FilterForm::Fast ? std::min(255u, fixedScale(cs, F))
                                                    : uint32_t(std::trunc(double(cs) * f));
        out |= ch.put(v, c);
      }
      b[x] = uint16_t(out);
    }
  }
}

// ---- monochrome --------------------------------------------------------------

void monochrome16(const uint8_t* s, int sp, uint8_t* t, int tp, int w, int h, const ScreenPixelFormat& f,
                  const PixelSplitTable& split, const FilterTables& tables) {
  for (int y = 0; y < h; ++y, s += sp, t += tp) {
    const uint16_t* a = reinterpret_cast<const uint16_t*>(s);
    uint16_t* b = reinterpret_cast<uint16_t*>(t);
    for (int x = 0; x < w; ++x) {
      // A zero pixel keeps the target's old value rather than turning it black.
      if (a[x] == 0) continue;
      const PixelSplit& e = split[a[x]];
      // The same grey goes into three five-bit fields, so 31 is the ceiling that keeps them apart.
      // With the default weights, channels of 31 give 9 + 18 + 3 = 30.
      const uint32_t grey = std::min<uint32_t>(
          31, tables.redWeights[e.red] + tables.greenWeights[e.green] + tables.blueWeights[e.blue]);
      b[x] = uint16_t(grey << f.red5Shift | grey << f.green5Shift | grey << f.blue5Shift);
    }
  }
}

// ---- shade -------------------------------------------------------------------

// Cuts a shade area to the buffer; false when fewer than 3 x 3 pixels remain.
bool shadeArea(const platform::PixelBuffer& b, int& left, int& top, int& width, int& height) {
  // Works on edges rather than sizes: left = -2 with width 6 becomes 0..4, so width 4. The
  // untouched border is then that of the cut area, not of the requested one.
  int64_t l = left, t = top, r = int64_t(left) + width, btm = int64_t(top) + height;
  l = std::max<int64_t>(l, 0);
  t = std::max<int64_t>(t, 0);
  r = std::min<int64_t>(r, b.width);
  btm = std::min<int64_t>(btm, b.height);
  // Below three pixels on an axis no pixel has neighbours on both sides. The arguments are changed
  // only when the area is usable.
  if (r - l < 3 || btm - t < 3) return false;
  left = int(l), top = int(t), width = int(r - l), height = int(btm - t);
  return true;
}

void shade32Generic(uint8_t* area, int pitch, int w, int h, const ScreenPixelFormat& f) {
  const uint32_t shift[3] = {f.redShift, f.greenShift, f.blueShift};
  const uint32_t max[3] = {f.redMax, f.greenMax, f.blueMax};
  const uint32_t shift5[3] = {f.red5Shift, f.green5Shift, f.blue5Shift};
  // Rows must run downwards and pixels left to right, because each result feeds the next. With 0
  // at the left border and 100 in the other neighbours, a row runs 75, 93, 98.
  for (int y = 1; y < h - 1; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(area + std::ptrdiff_t(y) * pitch);
    const uint32_t* up = reinterpret_cast<const uint32_t*>(area + std::ptrdiff_t(y - 1) * pitch);
    const uint32_t* down = reinterpret_cast<const uint32_t*>(area + std::ptrdiff_t(y + 1) * pitch);
    for (int x = 1; x < w - 1; ++x) {
      uint32_t out = 0;
      for (int c = 0; c < 3; ++c) {
        // The sum is 64-bit because a channel maximum may be up to 32 bits wide and four of them
        // are added.
        const uint64_t sum = uint64_t((row[x - 1] >> shift[c]) & max[c]) +
                             ((row[x + 1] >> shift[c]) & max[c]) + ((up[x] >> shift[c]) & max[c]) +
                             ((down[x] >> shift[c]) & max[c]);
        out |= uint32_t(sum / 4) << shift5[c];
      }
      row[x] = out;
    }
  }
}

void shade16(uint8_t* area, int pitch, int w, int h, const ScreenPixelFormat& f,
             const PixelSplitTable& split) {
  for (int y = 1; y < h - 1; ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(area + std::ptrdiff_t(y) * pitch);
    const uint16_t* up = reinterpret_cast<const uint16_t*>(area + std::ptrdiff_t(y - 1) * pitch);
    const uint16_t* down = reinterpret_cast<const uint16_t*>(area + std::ptrdiff_t(y + 1) * pitch);
    for (int x = 1; x < w - 1; ++x) {
      // The neighbours are split afresh at each step, since row[x - 1] was rewritten a step
      // earlier. The pixel's own old value plays no part in its mean.
      const PixelSplit& l = split[row[x - 1]];
      const PixelSplit& r = split[row[x + 1]];
      const PixelSplit& u = split[up[x]];
      const PixelSplit& d = split[down[x]];
      const uint32_t red = (uint32_t(l.red) + r.red + u.red + d.red) / 4;
      const uint32_t green = (uint32_t(l.green) + r.green + u.green + d.green) / 4;
      const uint32_t blue = (uint32_t(l.blue) + r.blue + u.blue + d.blue) / 4;
      // The means go back as five-bit fields, which relies on the split table giving channels of
      // at most 31.
      row[x] = uint16_t(red << f.red5Shift | green << f.green5Shift | blue << f.blue5Shift);
    }
  }
}

// True when the three channels are exactly bytes 0, 1 and 2 in some order.
bool byteChannels(const ScreenPixelFormat& f) {
  const uint32_t all = f.redMask | f.greenMask | f.blueMask;
  auto isByte = [](uint32_t m) { return m == 0xFF || m == 0xFF00 || m == 0xFF0000; };
  // The union test rules out duplicates: if two channels shared a byte, one of the three bytes
  // would be missing from it.
  return all == 0xFFFFFF && isByte(f.redMask) && isByte(f.greenMask) && isByte(f.blueMask);
}

}  // namespace

// ---- entry points ------------------------------------------------------------

bool BlendPixels(const platform::PixelBuffer& source, const platform::PixelBuffer& target,
                 const FilterFrame& frame, float f, FilterLayout layout, FilterForm form,
                 const ScreenPixelFormat& format) {
  // Has to come before any pointer is formed, as the frame cut checks neither the pixel pointer
  // nor the pitch.
  if (!usable(source, layout) || !usable(target, layout)) return false;
  const FilterFrame r = FitFrameToBuffers(frame, source, target);
  // Nothing left to draw counts as success; false is kept for unusable buffers.
  if (r.w == 0) return true;
  f = clampFactor(f);
  const uint8_t* s = pixelAt(source, r.sx, r.sy, layout);
  uint8_t* t = pixelAt(target, r.dx, r.dy, layout);
  if (layout == FilterLayout::Bits16)
    blend16(s, source.pitch, t, target.pitch, r.w, r.h, f, form, Channels16(format));
  else if (form == FilterForm::Fast)
    filter_detail::Blend32Fast(s, source.pitch, t, target.pitch, r.w, r.h, FixedWeight(f),
                               FixedWeight(1.0f - f));
  else
    blend32Plain(s, source.pitch, t, target.pitch, r.w, r.h, f);
  return true;
}

bool BrightnessPixels(const platform::PixelBuffer& source, const platform::PixelBuffer& target,
                      const FilterFrame& frame, float f, FilterLayout layout, FilterForm form,
                      const ScreenPixelFormat& format) {
  if (!usable(source, layout) || !usable(target, layout)) return false;
  const FilterFrame r = FitFrameToBuffers(frame, source, target);
  if (r.w == 0) return true;
  // Must precede FixedWeight and the plain loop, whose cast to a byte needs a product of at most
  // 255.
  f = clampFactor(f);
  const uint8_t* s = pixelAt(source, r.sx, r.sy, layout);
  uint8_t* t = pixelAt(target, r.dx, r.dy, layout);
  if (layout == FilterLayout::Bits16)
    brightness16(s, source.pitch, t, target.pitch, r.w, r.h, f, form, Channels16(format));
  else if (form == FilterForm::Fast)
    filter_detail::Brightness32Fast(s, source.pitch, t, target.pitch, r.w, r.h, FixedWeight(f));
  else
    brightness32Plain(s, source.pitch, t, target.pitch, r.w, r.h, f);
  return true;
}

// The tables are read as they stand and not built here; weights still at zero would turn each
// non-zero source pixel black. The split table is used only in the 16-bit layout.
bool MonochromePixels(const platform::PixelBuffer& source, const platform::PixelBuffer& target,
                      const FilterFrame& frame, FilterLayout layout, const ScreenPixelFormat& format,
                      const PixelSplitTable& split, const FilterTables& tables) {
  if (!usable(source, layout) || !usable(target, layout)) return false;
  const FilterFrame r = FitFrameToBuffers(frame, source, target);
  if (r.w == 0) return true;
  const uint8_t* s = pixelAt(source, r.sx, r.sy, layout);
  uint8_t* t = pixelAt(target, r.dx, r.dy, layout);
  if (layout == FilterLayout::Bits16) {
    monochrome16(s, source.pitch, t, target.pitch, r.w, r.h, format, split, tables);
  } else {
    // Red is byte 2 when the red mask says so, else byte 0.
    const bool redHigh = format.redMask == 0xFF0000;
    // Monochrome32 knows bytes, not colours, so the channel order is settled here once by swapping
    // the red and blue tables. Green is taken as byte 1 in both orders.
    const uint8_t* const byteWeights[3] = {redHigh ? tables.blueWeights : tables.redWeights,
                                           tables.greenWeights,
                                           redHigh ? tables.redWeights : tables.blueWeights};
    filter_detail::Monochrome32(s, source.pitch, t, target.pitch, r.w, r.h, byteWeights);
  }
  return true;
}

bool ShadePixels32(const platform::PixelBuffer& target, int left, int top, int width, int height,
                   const ScreenPixelFormat& format) {
  if (!usable(target, FilterLayout::Bits32)) return false;
  if (!shadeArea(target, left, top, width, height)) return true;
  uint8_t* area = pixelAt(target, left, top, FilterLayout::Bits32);
  // Each channel is averaged in the same way, so the byte kernel need not know which byte is red;
  // it only needs the channels to fill bytes 0, 1 and 2.
  if (byteChannels(format))
    filter_detail::Shade32Bytes(area, target.pitch, width, height);
  else
    shade32Generic(area, target.pitch, width, height, format);
  return true;
}

bool ShadePixels16(const platform::PixelBuffer& target, int left, int top, int width, int height,
                   const ScreenPixelFormat& format, const PixelSplitTable& split) {
  if (!usable(target, FilterLayout::Bits16)) return false;
  // This call also rewrites left, top, width and height, so the pointer and loop bounds below use
  // the cut area. An area that is too small is reported as done.
  if (!shadeArea(target, left, top, width, height)) return true;
  shade16(pixelAt(target, left, top, FilterLayout::Bits16), target.pitch, width, height, format, split);
  return true;
}

}  // namespace zuDraw
