// BitBlt and StretchBlt between device contexts.
//
// StretchBlt works separably: each axis maps every destination index to a list of
// source taps with weights summing to 65536 (one tap for the picking modes), a
// horizontal pass filters the source rows it needs into a small row cache, and a
// vertical pass combines those rows. Taps outside the source's pixels are dropped
// (HALFTONE renormalises the rest), so nothing is read outside and destination
// pixels without any source are left alone.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/pixels.h"

namespace platform::gdi {
namespace {

using detail::pixelAddress;
using detail::readSpan;
using detail::writeSpan;

struct Rop {
  uint8_t code;
  bool needsSrc, needsDst;
};

Rop ropOf(uint32_t rop) {
  uint8_t c = uint8_t(rop >> 16);
  return {c, (((c >> 2) ^ c) & 0x33) != 0, (((c >> 1) ^ c) & 0x55) != 0};
}

// The ternary raster operation: bit i of the code is the result for the
// pattern, source and destination bits (i >> 2, i >> 1, i) & 1.
uint32_t applyRop(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  switch (code) {
    case 0xCC:
      return s;
    case 0xEE:
      return s | d;
    case 0x88:
      return s & d;
    case 0x66:
      return s ^ d;
    case 0x33:
      return ~s;
    case 0xF0:
      return p;
    case 0x55:
      return ~d;
    case 0x00:
      return 0;
    case 0xFF:
      return ~0u;
    default:
      break;
  }
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if ((code >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r;
}

// Writes n 0x00RRGGBB source pixels (overwritten) to the destination at (x, y)
// through the raster operation.
void writeWithRop(const PixelBuffer& dst, int x, int y, int n, uint32_t* src, const Rop& rop, uint32_t pat,
                  std::vector<uint32_t>& scratch) {
  if (rop.code != 0xCC) {
    const uint32_t* d = nullptr;
    if (rop.needsDst) {
      scratch.resize(size_t(n));
      readSpan(dst, x, y, n, scratch.data());
      d = scratch.data();
    }
    for (int i = 0; i < n; ++i) src[i] = applyRop(rop.code, pat, src[i], d != nullptr ? d[i] : 0) & 0xFFFFFF;
  }
  writeSpan(dst, x, y, n, src);
}

struct Span {
  long long begin, end;  // half-open
};

Span intersect(Span a, Span b) { return {std::max(a.begin, b.begin), std::min(a.end, b.end)}; }

// A snapshot of a source that shares memory with the destination.
struct Snapshot {
  std::vector<uint32_t> pixels;
  PixelBuffer buffer;
  explicit Snapshot(const PixelBuffer& s) : pixels(size_t(s.width) * size_t(s.height)) {
    buffer = {pixels.data(), s.width, s.height, s.width * 4, PixelFormat::X8R8G8B8};
    for (int y = 0; y < s.height; ++y)
      readSpan(s, 0, y, s.width, pixels.data() + size_t(y) * size_t(s.width));
  }
};

// ---- stretching ----

struct Tap {
  int index;        // absolute source index
  uint32_t weight;  // HALFTONE: sums to 65536 per destination index
};

struct AxisMap {
  int first = 0, last = 0;  // destination indices with a source, relative to the destination origin
  std::vector<int> start;   // per destination index (from first): its taps
  std::vector<Tap> taps;
  int srcMin = 0, srcMax = -1;  // source indices used, inclusive
};

void addTaps(AxisMap& m, std::vector<Tap>& raw, bool normalise) {
  if (normalise && !raw.empty()) {
    uint64_t sum = 0;
    for (const Tap& t : raw) sum += t.weight;
    uint32_t total = 0;
    size_t big = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      raw[i].weight = uint32_t(uint64_t(raw[i].weight) * 65536 / sum);
      total += raw[i].weight;
      if (raw[i].weight > raw[big].weight) big = i;
    }
    raw[big].weight += 65536 - total;
  }
  for (const Tap& t : raw) {
    m.srcMin = std::min(m.srcMin, t.index);
    m.srcMax = std::max(m.srcMax, t.index);
  }
  m.taps.insert(m.taps.end(), raw.begin(), raw.end());
}

// dst0/dlen: destination origin and length (dlen > 0) within [0, dstLimit);
// src0/slen likewise within [0, srcLimit).
AxisMap mapAxis(int mode, long long dst0, long long dlen, int dstLimit, long long src0, long long slen,
                int srcLimit, bool mirror) {
  AxisMap m;
  m.srcMin = srcLimit;
  Span dst = intersect({0, dlen}, {-dst0, dstLimit - dst0});
  std::vector<Tap> raw;
  bool found = false;
  for (long long d = dst.begin; d < dst.end; ++d) {
    long long dd = mirror ? dlen - 1 - d : d;
    raw.clear();
    auto add = [&](long long k, uint64_t w) {
      long long abs = src0 + k;
      if (abs >= 0 && abs < srcLimit && w > 0) raw.push_back({int(abs), uint32_t(w)});
    };
    // Source index range (relative) that can contribute, clipped to the source's pixels.
    auto clipK = [&](long long k0, long long k1) -> Span {
      return intersect({k0, k1 + 1}, {-src0, srcLimit - src0});
    };
    if (mode == HALFTONE && slen >= dlen) {
      // Box filter: destination index dd covers [dd*slen, (dd+1)*slen) in units of 1/dlen.
      long long lo = dd * slen, hi = lo + slen;
      Span k = clipK(lo / dlen, (hi - 1) / dlen);
      for (long long i = k.begin; i < k.end; ++i)
        add(i, uint64_t(std::min(hi, (i + 1) * dlen) - std::max(lo, i * dlen)));
    } else if (mode == HALFTONE) {
      // Bilinear between pixel centres, held inside the source rectangle.
      long long num = (2 * dd + 1) * slen - dlen, den = 2 * dlen;
      long long i0 = num >= 0 ? num / den : -((-num + den - 1) / den);
      long long frac = num - i0 * den;
      if (i0 < 0) i0 = 0, frac = 0;
      if (i0 >= slen - 1) i0 = slen - 1, frac = 0;
      uint64_t w1 = uint64_t(frac) * 65536 / uint64_t(den);
      add(i0, 65536 - w1);
      if (w1 > 0) add(i0 + 1, w1);
    } else if (mode != COLORONCOLOR && slen > dlen) {
      // BLACKONWHITE / WHITEONBLACK keep every eliminated pixel for the AND / OR.
      Span k = clipK(dd * slen / dlen, ((dd + 1) * slen - 1) / dlen);
      for (long long i = k.begin; i < k.end; ++i) add(i, 1);
    } else {
      add(dd * slen / dlen, 1);
    }
    if (raw.empty()) {
      if (found) break;  // the mapping is monotonic: no source from here on
      continue;
    }
    if (!found) m.first = int(d);
    found = true;
    m.last = int(d) + 1;
    m.start.push_back(int(m.taps.size()));
    addTaps(m, raw, mode == HALFTONE);
  }
  m.start.push_back(int(m.taps.size()));
  if (!found) m.first = m.last = 0;
  return m;
}

// The horizontal pass for one source row, cached by row.
class RowCache {
 public:
  RowCache(const PixelBuffer& src, const AxisMap& xm, bool filter, int mode, int slots)
      : src_(src), xm_(xm), filter_(filter), mode_(mode), width_(xm.last - xm.first) {
    line_.resize(size_t(xm.srcMax - xm.srcMin + 1));
    tags_.assign(size_t(slots), -1);
    rows_.resize(size_t(slots) * size_t(width_) * (filter ? 3 : 1));
  }

  const uint32_t* row(int sy) {
    size_t slot = size_t(sy) % tags_.size();
    uint32_t* out = rows_.data() + slot * size_t(width_) * (filter_ ? 3 : 1);
    if (tags_[slot] == sy) return out;
    tags_[slot] = sy;
    readSpan(src_, xm_.srcMin, sy, int(line_.size()), line_.data());
    const uint32_t* line = line_.data() - xm_.srcMin;
    for (int i = 0; i < width_; ++i) {
      const Tap* t = xm_.taps.data() + xm_.start[size_t(i)];
      const Tap* e = xm_.taps.data() + xm_.start[size_t(i) + 1];
      if (filter_) {
        uint32_t r = 0, g = 0, b = 0;
        for (; t != e; ++t) {
          uint32_t p = line[t->index];
          r += t->weight * ((p >> 16) & 0xFF);
          g += t->weight * ((p >> 8) & 0xFF);
          b += t->weight * (p & 0xFF);
        }
        // Keep 8 fraction bits for the vertical pass.
        out[3 * i] = (r + 128) >> 8;
        out[3 * i + 1] = (g + 128) >> 8;
        out[3 * i + 2] = (b + 128) >> 8;
      } else {
        out[i] = combine(t, e, line);
      }
    }
    return out;
  }

  uint32_t combine(const Tap* t, const Tap* e, const uint32_t* line) const {
    uint32_t v = line[t->index];
    for (++t; t != e; ++t) v = mode_ == WHITEONBLACK ? v | line[t->index] : v & line[t->index];
    return v;
  }

 private:
  const PixelBuffer& src_;
  const AxisMap& xm_;
  bool filter_;
  int mode_, width_;
  std::vector<uint32_t> line_, rows_;
  std::vector<int> tags_;
};

bool patternFill(DC& dst, long long x, long long y, long long w, long long h, const Rop& rop) {
  PixelBuffer d = dst.target();
  Span xs = intersect({x, x + w}, {0, d.width}), ys = intersect({y, y + h}, {0, d.height});
  if (xs.begin >= xs.end || ys.begin >= ys.end) return true;
  int n = int(xs.end - xs.begin);
  std::vector<uint32_t> row, scratch;
  uint32_t pat = xrgbFromColor(dst.getBrushColor());
  for (long long yy = ys.begin; yy < ys.end; ++yy) {
    row.assign(size_t(n), 0);
    writeWithRop(d, int(xs.begin), int(yy), n, row.data(), rop, pat, scratch);
  }
  return true;
}

}  // namespace

bool bitBlt(DC& dst, int x, int y, int width, int height, const DC* src, int srcX, int srcY, uint32_t rop) {
  Rop r = ropOf(rop);
  if (r.needsSrc && src == nullptr) return false;
  long long lx = x, ly = y, lw = width, lh = height, lsx = srcX, lsy = srcY;
  if (lw < 0) lx += lw, lsx += lw, lw = -lw;
  if (lh < 0) ly += lh, lsy += lh, lh = -lh;
  if (!r.needsSrc) return patternFill(dst, lx, ly, lw, lh, r);

  PixelBuffer d = dst.target(), s = src->target();
  Span xs = intersect(intersect({lx, lx + lw}, {0, d.width}), {lx - lsx, lx - lsx + s.width});
  Span ys = intersect(intersect({ly, ly + lh}, {0, d.height}), {ly - lsy, ly - lsy + s.height});
  if (xs.begin >= xs.end || ys.begin >= ys.end) return true;
  int n = int(xs.end - xs.begin);
  int sx0 = int(xs.begin - lx + lsx);
  // Overlapping copies inside one buffer run bottom-up when the source is above.
  bool backwards = s.bits == d.bits && lsy < ly;
  bool raw = r.code == 0xCC && s.format == d.format;
  int bpp = bytesPerPixel(d.format);
  std::vector<uint32_t> row(static_cast<size_t>(n)), scratch;
  uint32_t pat = xrgbFromColor(dst.getBrushColor());
  for (long long i = 0; i < ys.end - ys.begin; ++i) {
    int yy = int(backwards ? ys.end - 1 - i : ys.begin + i);
    int sy = int(yy - ly + lsy);
    if (raw) {
      std::memmove(pixelAddress(d, int(xs.begin), yy), pixelAddress(s, sx0, sy), size_t(n) * size_t(bpp));
    } else {
      readSpan(s, sx0, sy, n, row.data());
      writeWithRop(d, int(xs.begin), yy, n, row.data(), r, pat, scratch);
    }
  }
  return true;
}

bool stretchBlt(DC& dst, int x, int y, int width, int height, const DC* src, int srcX, int srcY, int srcWidth,
                int srcHeight, uint32_t rop) {
  Rop r = ropOf(rop);
  if (r.needsSrc && src == nullptr) return false;
  if (width == 0 || height == 0 || (r.needsSrc && (srcWidth == 0 || srcHeight == 0))) return true;
  long long lx = x, ly = y, lw = width, lh = height, lsx = srcX, lsy = srcY, lsw = srcWidth, lsh = srcHeight;
  bool mirrorX = (lw < 0) != (lsw < 0), mirrorY = (lh < 0) != (lsh < 0);
  if (lw < 0) lx += lw, lw = -lw;
  if (lh < 0) ly += lh, lh = -lh;
  if (lsw < 0) lsx += lsw, lsw = -lsw;
  if (lsh < 0) lsy += lsh, lsh = -lsh;
  if (!r.needsSrc) return patternFill(dst, lx, ly, lw, lh, r);
  if (lw == lsw && lh == lsh && !mirrorX && !mirrorY)
    return bitBlt(dst, int(lx), int(ly), int(lw), int(lh), src, int(lsx), int(lsy), rop);

  PixelBuffer d = dst.target(), s = src->target();
  std::unique_ptr<Snapshot> snapshot;
  if (s.bits == d.bits) {
    snapshot = std::make_unique<Snapshot>(s);
    s = snapshot->buffer;
  }
  int mode = dst.getStretchBltMode();
  bool filter = mode == HALFTONE;
  AxisMap xm = mapAxis(mode, lx, lw, d.width, lsx, lsw, s.width, mirrorX);
  AxisMap ym = mapAxis(mode, ly, lh, d.height, lsy, lsh, s.height, mirrorY);
  int n = xm.last - xm.first;
  if (n <= 0 || ym.last <= ym.first) return true;

  // Rows are used as soon as they are filtered; the cache only spares recomputing
  // the rows that neighbouring destination rows share.
  RowCache cache(s, xm, filter, mode, 3);
  std::vector<uint32_t> out(static_cast<size_t>(n)), scratch;
  // Weights sum to 65536 and rows hold channels x 256, so a sum stays below 2^32.
  std::vector<uint32_t> acc(filter ? size_t(n) * 3 : 0);
  uint32_t pat = xrgbFromColor(dst.getBrushColor());
  for (int j = 0; j < ym.last - ym.first; ++j) {
    const Tap* t = ym.taps.data() + ym.start[size_t(j)];
    const Tap* e = ym.taps.data() + ym.start[size_t(j) + 1];
    if (filter) {
      std::fill(acc.begin(), acc.end(), 0);
      for (; t != e; ++t) {
        const uint32_t* row = cache.row(t->index);
        const uint32_t w = t->weight;
        uint32_t* a = acc.data();
        for (size_t i = 0, e3 = acc.size(); i < e3; ++i) a[i] += w * row[i];
      }
      for (int i = 0; i < n; ++i) {
        auto channel = [&](int c) { return (acc[size_t(3 * i + c)] + (1u << 23)) >> 24; };
        out[size_t(i)] = channel(0) << 16 | channel(1) << 8 | channel(2);
      }
    } else {
      std::memcpy(out.data(), cache.row(t->index), size_t(n) * 4);
      for (++t; t != e; ++t) {
        const uint32_t* row = cache.row(t->index);
        for (int i = 0; i < n; ++i)
          out[size_t(i)] = mode == WHITEONBLACK ? out[size_t(i)] | row[i] : out[size_t(i)] & row[i];
      }
    }
    writeWithRop(d, int(lx + xm.first), int(ly + ym.first + j), n, out.data(), r, pat, scratch);
  }
  return true;
}

}  // namespace platform::gdi
