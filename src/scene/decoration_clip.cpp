#include "scene/decoration_clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/surface/pixel_format.h"
#include "platform/surface/surface.h"

namespace scene {

namespace {

using platform::gpu::ClipRect;

// The device samples at a pixel centre a sixty-fourth of a pixel right of and below the
// integer position. Which texel a sample picks is taken from a quarter of a pixel either
// side, far more than rounding moves it; whether the quad covers a sample, from a
// hundred-and-twenty-eighth either side: the rasteriser snaps corners to 1/256 of a pixel,
// and the decoration's edges lie on the view's, a sixty-fourth away from the samples.
constexpr double kSampleOffset = 1.0 / 64.0;
constexpr double kMargin = 0.25;
constexpr double kCoverMargin = 1.0 / 128.0;

// Per pixel column (or row) of the view: whether the quad may cover it, and the texels
// the point sampler may pick there.
struct Span {
  bool covered = false;
  int first = 0, last = -1;
};

// How far from its centre a pixel's samples may lie.
double reach(Coverage coverage) { return kCoverMargin + (coverage == Coverage::WholePixel ? 0.5 : 0.0); }

std::vector<Span> spans(int from, int count, double edge0, double edge1, double t0, double t1, int texels,
                        Coverage coverage) {
  std::vector<Span> out(size_t(std::max(count, 0)));
  const double length = edge1 - edge0, r = reach(coverage);
  for (int i = 0; i < count; ++i) {
    const double s = double(from + i) + kSampleOffset;
    Span& span = out[size_t(i)];
    if (s + r < edge0 || s - r > edge1 || length <= 0) continue;
    const double a = t0 + (s - kMargin - edge0) / length * (t1 - t0);
    const double b = t0 + (s + kMargin - edge0) / length * (t1 - t0);
    const auto texel = [&](double t) {
      return int(std::clamp(std::floor(t * texels), 0.0, double(texels - 1)));
    };
    span.covered = true;
    span.first = texel(std::min(a, b));
    span.last = texel(std::max(a, b));
  }
  return out;
}

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

std::optional<TexelMask> texelMask(platform::surface::Surface& texture) {
  TexelMask mask;
  mask.width = texture.width();
  mask.height = texture.height();
  const platform::PixelFormatInfo info = platform::pixelFormatInfo(texture.format());
  const int bytes = info.bitsPerPixel / 8;
  if (texture.isCompressed() || bytes < 2) {
    // Nothing to read the alpha from: every texel drawn, none known to be opaque.
    mask.allDrawn = true;
    mask.texels.assign(size_t(mask.width) * size_t(mask.height), TexelMask::kDrawn);
    return mask;
  }
  platform::PixelBuffer pixels;
  if (texture.lock(nullptr, platform::surface::LockReadOnly, &pixels) != platform::surface::Result::Ok)
    return std::nullopt;
  // The key test compares the colour channels only; a format without alpha reads opaque.
  const uint32_t colour = info.redMask | info.greenMask | info.blueMask, alpha = info.alphaMask;
  const std::optional<uint32_t> key = texture.colorKey();
  mask.allDrawn = !key;
  mask.texels.assign(size_t(mask.width) * size_t(mask.height), 0);
  for (int y = 0; y < mask.height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(pixels.bits) + size_t(y) * size_t(pixels.pitch);
    uint8_t* out = mask.texels.data() + size_t(y) * size_t(mask.width);
    for (int x = 0; x < mask.width; ++x) {
      uint32_t p = 0;
      std::memcpy(&p, row + size_t(x) * size_t(bytes), size_t(bytes));
      const bool drawn = !key || (p & colour) != (*key & colour);
      out[x] =
          uint8_t((drawn ? TexelMask::kDrawn : 0) | (drawn && (p & alpha) == alpha ? TexelMask::kOpaque : 0));
    }
  }
  texture.unlock();
  return mask;
}

bool survivesCulling(const zu4D::D3DVERTEX corners[4], const uint16_t* indices, uint32_t count,
                     const zu4D::D3DMATRIX& m, uint32_t cullMode) {
  if (cullMode != platform::gpu::CULL_CW && cullMode != platform::gpu::CULL_CCW) return true;
  if (!indices || count < 3) return false;
  double sx[4], sy[4];
  for (int i = 0; i < 4; ++i) {
    const zu4D::D3DVERTEX& v = corners[i];
    double c[4];
    for (int j = 0; j < 4; ++j)
      c[j] = double(v.x) * m.m[0][j] + double(v.y) * m.m[1][j] + double(v.z) * m.m[2][j] + m.m[3][j];
    if (c[3] <= 1e-6) return false;
    sx[i] = c[0] / c[3];
    sy[i] = -c[1] / c[3];  // down the screen
  }
  for (uint32_t t = 0; t + 2 < count; t += 3) {
    const uint16_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    if (a > 3 || b > 3 || c > 3) return false;
    // Positive: clockwise as seen, y running down.
    const double turn = (sx[b] - sx[a]) * (sy[c] - sy[a]) - (sy[b] - sy[a]) * (sx[c] - sx[a]);
    if (cullMode == platform::gpu::CULL_CCW ? turn <= 0 : turn >= 0) return false;
  }
  return true;
}

std::optional<QuadMapping> mapQuad(const zu4D::D3DVERTEX corners[4], const zu4D::D3DMATRIX& m,
                                   const int32_t viewport[4]) {
  double sx[4], sy[4], w[4];
  const double vw = viewport[2] - viewport[0], vh = viewport[3] - viewport[1];
  for (int i = 0; i < 4; ++i) {
    const zu4D::D3DVERTEX& v = corners[i];
    double c[4];
    for (int j = 0; j < 4; ++j)
      c[j] = double(v.x) * m.m[0][j] + double(v.y) * m.m[1][j] + double(v.z) * m.m[2][j] + m.m[3][j];
    if (c[3] <= 1e-6) return std::nullopt;
    w[i] = c[3];
    sx[i] = viewport[0] + (c[0] / c[3] + 1) * 0.5 * vw;
    sy[i] = viewport[1] + (1 - c[1] / c[3]) * 0.5 * vh;
  }
  QuadMapping q;
  q.left = *std::min_element(sx, sx + 4);
  q.right = *std::max_element(sx, sx + 4);
  q.top = *std::min_element(sy, sy + 4);
  q.bottom = *std::max_element(sy, sy + 4);
  if (q.right - q.left < 1e-3 || q.bottom - q.top < 1e-3) return std::nullopt;
  // Parallel to the screen (one depth), corners at the rectangle's corners, u along x and
  // v along y only.
  constexpr double kPixels = 1e-3, kTexture = 1e-6;
  bool haveLeft = false, haveRight = false, haveTop = false, haveBottom = false;
  for (int i = 0; i < 4; ++i) {
    if (!near(w[i], w[0], 1e-6 * std::fabs(w[0]))) return std::nullopt;
    const bool atLeft = near(sx[i], q.left, kPixels), atRight = near(sx[i], q.right, kPixels);
    const bool atTop = near(sy[i], q.top, kPixels), atBottom = near(sy[i], q.bottom, kPixels);
    if (atLeft == atRight || atTop == atBottom) return std::nullopt;
    const double u = corners[i].tu, v = corners[i].tv;
    double& uEdge = atLeft ? q.uLeft : q.uRight;
    bool& uSeen = atLeft ? haveLeft : haveRight;
    if (uSeen && !near(uEdge, u, kTexture)) return std::nullopt;
    uEdge = u;
    uSeen = true;
    double& vEdge = atTop ? q.vTop : q.vBottom;
    bool& vSeen = atTop ? haveTop : haveBottom;
    if (vSeen && !near(vEdge, v, kTexture)) return std::nullopt;
    vEdge = v;
    vSeen = true;
  }
  if (!haveLeft || !haveRight || !haveTop || !haveBottom) return std::nullopt;
  return q;
}

std::vector<ClipRect> visibleRects(const TexelMask& mask, const QuadMapping& quad, const ClipRect& view,
                                   Coverage coverage) {
  std::vector<ClipRect> rects;
  if (mask.width <= 0 || mask.height <= 0 || view.width <= 0 || view.height <= 0) return rects;
  const std::vector<Span> columns =
      spans(view.x, view.width, quad.left, quad.right, quad.uLeft, quad.uRight, mask.width, coverage);
  const std::vector<Span> rows =
      spans(view.y, view.height, quad.top, quad.bottom, quad.vTop, quad.vBottom, mask.height, coverage);

  std::vector<uint8_t> any(size_t(mask.width));
  std::vector<int> before(size_t(mask.width) + 1);  // drawn columns left of each texel column
  std::vector<std::pair<int, int>> runs, previous;
  size_t previousFirst = 0;
  int previousEnd = -1;
  const int end = view.y + view.height;
  for (int y = view.y; y < end;) {
    // Bands on multiples of their height, as the renderer's tiles are laid.
    const int next = std::min(end, (y / kBandHeight + 1) * kBandHeight);
    int first = mask.height, last = -1;
    for (int r = y; r < next; ++r) {
      const Span& s = rows[size_t(r - view.y)];
      if (!s.covered) continue;
      first = std::min(first, s.first);
      last = std::max(last, s.last);
    }
    runs.clear();
    if (first <= last) {
      if (mask.allDrawn) {
        std::fill(any.begin(), any.end(), 1);
      } else {
        std::fill(any.begin(), any.end(), 0);
        for (int r = first; r <= last; ++r) {
          const uint8_t* row = mask.texels.data() + size_t(r) * size_t(mask.width);
          for (int x = 0; x < mask.width; ++x) any[size_t(x)] |= row[x] & TexelMask::kDrawn;
        }
      }
      for (int x = 0; x < mask.width; ++x) before[size_t(x) + 1] = before[size_t(x)] + any[size_t(x)];
      for (int i = 0; i < view.width; ++i) {
        const Span& s = columns[size_t(i)];
        if (!s.covered || before[size_t(s.last) + 1] == before[size_t(s.first)]) continue;
        const int x = view.x + i;
        if (!runs.empty() && x - runs.back().second <= kJoinGap)
          runs.back().second = x + 1;
        else
          runs.emplace_back(x, x + 1);
      }
    }
    if (!runs.empty() && runs == previous && previousEnd == y) {
      // The same columns as the band above: its rectangles grow instead.
      for (size_t k = previousFirst; k < rects.size(); ++k) rects[k].height += next - y;
    } else {
      previousFirst = rects.size();
      for (const auto& [from, to] : runs) rects.push_back({from, y, to - from, next - y});
      previous = runs;
    }
    previousEnd = next;
    y = next;
  }
  return rects;
}

ClipRect uncoveredBounds(const TexelMask& mask, const QuadMapping& quad, const ClipRect& view,
                         bool opaqueOnly, Coverage coverage) {
  if (mask.width <= 0 || mask.height <= 0 || view.width <= 0 || view.height <= 0) return view;
  const uint8_t need = opaqueOnly ? TexelMask::kDrawn | TexelMask::kOpaque : TexelMask::kDrawn;
  // Texels short of `need` above and left of each texel: a rectangle of candidates is all
  // good when it holds none.
  const size_t stride = size_t(mask.width) + 1;
  std::vector<int32_t> bad(stride * (size_t(mask.height) + 1), 0);
  for (int y = 0; y < mask.height; ++y) {
    int32_t run = 0;
    for (int x = 0; x < mask.width; ++x) {
      run += (mask.texels[size_t(y) * size_t(mask.width) + size_t(x)] & need) != need;
      bad[(size_t(y) + 1) * stride + size_t(x) + 1] = bad[size_t(y) * stride + size_t(x) + 1] + run;
    }
  }
  const auto allGood = [&](const Span& c, const Span& r) {
    const size_t x0 = size_t(c.first), x1 = size_t(c.last) + 1, y0 = size_t(r.first), y1 = size_t(r.last) + 1;
    return bad[y1 * stride + x1] - bad[y0 * stride + x1] - bad[y1 * stride + x0] + bad[y0 * stride + x0] == 0;
  };
  // Surely inside the quad: every sample of the pixel lies within its edges.
  const double r = reach(coverage);
  const auto inside = [&](int from, int count, double edge0, double edge1, double t0, double t1, int texels) {
    std::vector<Span> s = spans(from, count, edge0, edge1, t0, t1, texels, coverage);
    for (int i = 0; i < count; ++i) {
      const double p = double(from + i) + kSampleOffset;
      if (p - r < edge0 || p + r > edge1) s[size_t(i)].covered = false;
    }
    return s;
  };
  const std::vector<Span> columns =
      inside(view.x, view.width, quad.left, quad.right, quad.uLeft, quad.uRight, mask.width);
  const std::vector<Span> rows =
      inside(view.y, view.height, quad.top, quad.bottom, quad.vTop, quad.vBottom, mask.height);
  const auto covered = [&](int i, const Span& r) {
    const Span& c = columns[size_t(i)];
    return c.covered && allGood(c, r);
  };
  int left = view.width, right = -1, top = view.height, bottom = -1;
  for (int j = 0; j < view.height; ++j) {
    const Span& r = rows[size_t(j)];
    int a = 0, b = view.width - 1;
    if (r.covered) {
      // From both ends inwards: the frame's pictures cover a border, so both scans stop soon.
      while (a < view.width && covered(a, r)) ++a;
      if (a == view.width) continue;  // the whole row is covered
      while (b > a && covered(b, r)) --b;
    }
    left = std::min(left, a);
    right = std::max(right, b);
    top = std::min(top, j);
    bottom = std::max(bottom, j);
  }
  if (right < 0) return {view.x, view.y, 0, 0};
  return {view.x + left, view.y + top, right - left + 1, bottom - top + 1};
}

}  // namespace scene
