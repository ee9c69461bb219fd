// Where the frame decoration draws: the texel mask of a keyed texture, the mapping of a quad
// parallel to the screen, the rectangles that hold every pixel a picture can show in, and
// the part of the view an opaque picture may leave uncovered.
#include "scene/decoration_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/surface/surface.h"

namespace {

using platform::gpu::ClipRect;
using scene::QuadMapping;
using scene::TexelMask;

TexelMask maskOf(int w, int h, const std::vector<uint8_t>& texels) {
  TexelMask m;
  m.width = w;
  m.height = h;
  m.texels = texels;
  return m;
}

// The texel the point sampler takes at pixel (x, y): the one under the sample point, a
// sixty-fourth of a pixel on from the integer position; -1 where the quad does not cover it.
int sampledTexel(const TexelMask& m, const QuadMapping& q, int x, int y) {
  const double sx = x + 1.0 / 64, sy = y + 1.0 / 64;
  if (sx < q.left || sx > q.right || sy < q.top || sy > q.bottom) return -1;
  const double u = q.uLeft + (sx - q.left) / (q.right - q.left) * (q.uRight - q.uLeft);
  const double v = q.vTop + (sy - q.top) / (q.bottom - q.top) * (q.vBottom - q.vTop);
  const int tx = std::clamp(int(std::floor(u * m.width)), 0, m.width - 1);
  const int ty = std::clamp(int(std::floor(v * m.height)), 0, m.height - 1);
  return ty * m.width + tx;
}

int rectsHolding(const std::vector<ClipRect>& rects, int x, int y) {
  int n = 0;
  for (const ClipRect& r : rects) n += x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  return n;
}

struct Case {
  const char* name;
  int texW, texH;
  ClipRect view;
  QuadMapping quad;
};

// Magnified, reduced, offset inside the view, partly outside it, mirrored.
const Case kCases[] = {
    {"magnified", 24, 16, {0, 0, 200, 120}, {0, 0, 200, 120, 0, 1, 0, 1}},
    {"reduced", 64, 48, {0, 0, 40, 30}, {0, 0, 40, 30, 0, 1, 0, 1}},
    {"inside", 16, 16, {0, 0, 90, 70}, {10.3, 7.6, 71.1, 55.2, 0, 1, 0, 1}},
    {"beyond", 16, 9, {20, 10, 60, 50}, {-5.5, -3.25, 77.75, 52.5, 0, 1, 0, 1}},
    {"mirrored", 20, 12, {0, 0, 80, 48}, {0, 0, 80, 48, 1, 0, 1, 0}},
};

TEST(DecorationClip, RectanglesHoldEveryPixelThatShowsOnceAndStayInTheView) {
  std::mt19937 random(7);
  for (const scene::Coverage coverage : {scene::Coverage::Centre, scene::Coverage::WholePixel})
    for (const Case& c : kCases)
      for (int density : {0, 3, 30, 100}) {
        std::vector<uint8_t> texels(size_t(c.texW) * c.texH);
        for (uint8_t& t : texels) t = int(random() % 100) < density ? TexelMask::kDrawn : 0;
        const TexelMask mask = maskOf(c.texW, c.texH, texels);
        const std::vector<ClipRect> rects = scene::visibleRects(mask, c.quad, c.view, coverage);
        const std::string what = std::string(c.name) + ", " + std::to_string(density) + "% drawn";
        for (const ClipRect& r : rects) {
          EXPECT_GT(r.width, 0) << what;
          EXPECT_GT(r.height, 0) << what;
          EXPECT_GE(r.x, c.view.x) << what;
          EXPECT_GE(r.y, c.view.y) << what;
          EXPECT_LE(r.x + r.width, c.view.x + c.view.width) << what;
          EXPECT_LE(r.y + r.height, c.view.y + c.view.height) << what;
        }
        int shown = 0;
        for (int y = c.view.y; y < c.view.y + c.view.height; ++y)
          for (int x = c.view.x; x < c.view.x + c.view.width; ++x) {
            const int n = rectsHolding(rects, x, y);
            ASSERT_LE(n, 1) << what << ": pixel " << x << "," << y << " in two rectangles";
            const int t = sampledTexel(mask, c.quad, x, y);
            if (t >= 0 && texels[size_t(t)]) {
              ++shown;
              ASSERT_EQ(n, 1) << what << ": pixel " << x << "," << y << " shows but is left out";
            }
          }
        if (density == 0) {
          EXPECT_TRUE(rects.empty()) << what;
        }
        if (density == 100) {
          EXPECT_GT(shown, 0) << what;
        }
      }
}

TEST(DecorationClip, AKeyedMiddleIsLeftOutAndWholeRowsJoin) {
  // A 16 x 16 picture over 160 x 160 pixels: a border of two texels (20 pixels) is drawn.
  std::vector<uint8_t> texels(256, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (x < 2 || x >= 14 || y < 2 || y >= 14) texels[size_t(y) * 16 + x] = TexelMask::kDrawn;
  const QuadMapping quad{0, 0, 160, 160, 0, 1, 0, 1};
  const std::vector<ClipRect> rects = scene::visibleRects(maskOf(16, 16, texels), quad, {0, 0, 160, 160});
  int64_t area = 0;
  for (const ClipRect& r : rects) area += int64_t(r.width) * r.height;
  // The border is 160 x 160 - 120 x 120 = 11200 pixels; bands of 16 rows and a margin add some.
  EXPECT_GE(area, 11200);
  EXPECT_LE(area, 11200 + 4000);
  EXPECT_EQ(rectsHolding(rects, 80, 80), 0);
  // The top band and the next one are whole rows: one rectangle, 32 rows high.
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(rects[0].x, 0);
  EXPECT_EQ(rects[0].y, 0);
  EXPECT_EQ(rects[0].width, 160);
  EXPECT_EQ(rects[0].height, 32);
  // Without a key the whole view is one rectangle.
  TexelMask all = maskOf(16, 16, std::vector<uint8_t>(256, TexelMask::kDrawn));
  all.allDrawn = true;
  const std::vector<ClipRect> whole = scene::visibleRects(all, quad, {0, 0, 160, 160});
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].width, 160);
  EXPECT_EQ(whole[0].height, 160);
}

TEST(DecorationClip, AnOpaqueBorderLeavesOnlyItsMiddleUncovered) {
  constexpr uint8_t kSolid = TexelMask::kDrawn | TexelMask::kOpaque;
  // Drawn border of two texels around a keyed middle, 16 x 16 texels over 160 x 160 pixels.
  std::vector<uint8_t> border(256, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (x < 2 || x >= 14 || y < 2 || y >= 14) border[size_t(y) * 16 + x] = kSolid;
  std::vector<uint8_t> translucent = border;
  for (uint8_t& t : translucent) t &= TexelMask::kDrawn;
  const QuadMapping quad{0, 0, 160, 160, 0, 1, 0, 1};
  const ClipRect view{0, 0, 160, 160};
  using scene::Coverage;
  struct Row {
    const char* name;
    std::vector<uint8_t> texels;
    bool opaqueOnly;
    ClipRect want;
    Coverage coverage = Coverage::Centre;
  } rows[] = {
      // Pixels 20..139 sample the middle, and pixel 140 may still pick texel 13.
      {"border", border, true, {20, 20, 121, 121}},
      {"translucent border, alpha ignored", translucent, false, {20, 20, 121, 121}},
      {"translucent border", translucent, true, view},
      {"all drawn", std::vector<uint8_t>(256, kSolid), true, {0, 0, 0, 0}},
      {"all key", std::vector<uint8_t>(256, 0), true, view},
      // Samples of the first row and column lie before the quad's edge at 0, so every row has
      // a pixel left open, and so does every column.
      {"border, multisampled", border, true, view, Coverage::WholePixel},
  };
  for (const Row& r : rows) {
    const ClipRect got =
        scene::uncoveredBounds(maskOf(16, 16, r.texels), quad, view, r.opaqueOnly, r.coverage);
    EXPECT_EQ(got.x, r.want.x) << r.name;
    EXPECT_EQ(got.y, r.want.y) << r.name;
    EXPECT_EQ(got.width, r.want.width) << r.name;
    EXPECT_EQ(got.height, r.want.height) << r.name;
  }
  // A quad short of the view's edge covers nothing there.
  const ClipRect inset = scene::uncoveredBounds(maskOf(16, 16, std::vector<uint8_t>(256, kSolid)),
                                                {0, 0, 150, 160, 0, 1, 0, 1}, view, true);
  EXPECT_EQ(inset.x, 150);
  EXPECT_EQ(inset.width, 10);
  EXPECT_EQ(inset.height, 160);
}

TEST(DecorationClip, MapsOnlyQuadsParallelToTheScreen) {
  // Corners of a 2 x 2 square at z = 0; the transform scales x and y by 0.5 (w = 1) into a
  // view of 100 x 60 at (10, 20): the quad spans the view.
  const zu4D::D3DVERTEX corners[4] = {{-2, -2, 0, 0, 0, -1, 0, 1},
                                      {-2, 2, 0, 0, 0, -1, 0, 0},
                                      {2, -2, 0, 0, 0, -1, 1, 1},
                                      {2, 2, 0, 0, 0, -1, 1, 0}};
  zu4D::D3DMATRIX m = zu4D::Identity();
  m.m[0][0] = m.m[1][1] = 0.5f;
  const int32_t viewport[4] = {10, 20, 110, 80};
  const std::optional<QuadMapping> q = scene::mapQuad(corners, m, viewport);
  ASSERT_TRUE(q);
  EXPECT_NEAR(q->left, 10, 1e-9);
  EXPECT_NEAR(q->right, 110, 1e-9);
  EXPECT_NEAR(q->top, 20, 1e-9);
  EXPECT_NEAR(q->bottom, 80, 1e-9);
  EXPECT_EQ(q->uLeft, 0);
  EXPECT_EQ(q->uRight, 1);
  EXPECT_EQ(q->vTop, 0);
  EXPECT_EQ(q->vBottom, 1);

  zu4D::D3DMATRIX tilted = m;  // w grows with x: the quad leans away
  tilted.m[0][3] = 0.1f;
  EXPECT_FALSE(scene::mapQuad(corners, tilted, viewport));
  zu4D::D3DMATRIX turned = zu4D::Identity();  // a quarter turn: u runs along y
  turned.m[0][0] = 0;
  turned.m[0][1] = 0.5f;
  turned.m[1][0] = -0.5f;
  turned.m[1][1] = 0;
  EXPECT_FALSE(scene::mapQuad(corners, turned, viewport));
  zu4D::D3DMATRIX behind = m;
  behind.m[3][3] = -1;
  EXPECT_FALSE(scene::mapQuad(corners, behind, viewport));
}

TEST(DecorationClip, CullingIsTheWindingSeenOnTheScreen) {
  // Corner 1 is the top left, 3 the top right, 0 the bottom left (y up in the world, down on
  // the screen): 1, 3, 0 turns clockwise as seen.
  const zu4D::D3DVERTEX corners[4] = {{-2, -2, 0, 0, 0, -1, 0, 1},
                                      {-2, 2, 0, 0, 0, -1, 0, 0},
                                      {2, -2, 0, 0, 0, -1, 1, 1},
                                      {2, 2, 0, 0, 0, -1, 1, 0}};
  const zu4D::D3DMATRIX m = zu4D::Identity();
  using platform::gpu::CULL_CCW;
  using platform::gpu::CULL_CW;
  using platform::gpu::CULL_NONE;
  struct Row {
    std::vector<uint16_t> indices;
    uint32_t cull;
    bool survives;
  } rows[] = {
      {{1, 3, 0, 3, 2, 0}, CULL_CCW, true}, {{1, 0, 3}, CULL_CCW, false}, {{1, 0, 3}, CULL_CW, true},
      {{1, 3, 0}, CULL_CW, false},          {{1, 0, 3}, CULL_NONE, true}, {{1, 1, 0}, CULL_CCW, false},
      {{1, 3, 7}, CULL_CCW, false},  // an index past the corners
  };
  for (const Row& r : rows)
    EXPECT_EQ(scene::survivesCulling(corners, r.indices.data(), uint32_t(r.indices.size()), m, r.cull),
              r.survives)
        << r.indices[0] << r.indices[1] << r.indices[2] << " cull " << r.cull;
}

TEST(DecorationClip, TexelMaskFollowsTheKeyInEachFormat) {
  using platform::PixelFormat;
  using platform::surface::Memory;
  struct Row {
    PixelFormat format;
    uint32_t key, keyed, nearKey, translucent;  // texels: the key, one colour bit off, alpha not full
  } rows[] = {
      {PixelFormat::R5G6B5, 0x0000, 0x0000, 0x0020, 0},
      {PixelFormat::X8R8G8B8, 0x000000, 0x7F000000, 0x00000100, 0},
      {PixelFormat::A8R8G8B8, 0x000000, 0xFF000000, 0xFF010000, 0x80FFFFFF},
      {PixelFormat::A1R5G5B5, 0x7C00, 0x7C00, 0x8001, 0x7FFF},
  };
  for (const Row& r : rows) {
    auto s = platform::surface::Surface::create(4, 1, r.format, Memory::SystemMemory);
    ASSERT_TRUE(s);
    platform::PixelBuffer pb;
    ASSERT_EQ(s->lock(nullptr, 0, &pb), platform::surface::Result::Ok);
    const int bytes = platform::bytesPerPixel(r.format);
    const uint32_t values[4] = {r.keyed, r.nearKey, r.translucent, r.nearKey};
    for (int x = 0; x < 4; ++x)
      std::memcpy(static_cast<uint8_t*>(pb.bits) + x * bytes, &values[x], size_t(bytes));
    ASSERT_EQ(s->unlock(), platform::surface::Result::Ok);
    s->setColorKey(r.key);
    const std::optional<TexelMask> m = scene::texelMask(*s);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->texels.size(), 4u);
    const bool alpha = platform::pixelFormatInfo(r.format).alphaMask != 0;
    EXPECT_EQ(m->texels[0], 0) << int(r.format);
    EXPECT_EQ(m->texels[1], TexelMask::kDrawn | TexelMask::kOpaque) << int(r.format);
    if (alpha && r.translucent) {
      EXPECT_EQ(m->texels[2], TexelMask::kDrawn) << int(r.format);
    }
    // Without a key every texel is drawn.
    s->setColorKey(std::nullopt);
    const std::optional<TexelMask> all = scene::texelMask(*s);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->allDrawn);
    EXPECT_NE(all->texels[0] & TexelMask::kDrawn, 0) << int(r.format);
  }
}

}  // namespace
