// The movie filters: the documented cases, the gate, the lazily built tables, and every form of
// the pass against a plain in-place pass written here from the filter steps.
#include "movie/movie_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "config/settings.h"
#include "movie/movie_filter_pass.h"
#include "platform/os/os.h"

namespace {

// Packs 0x00RRGGBB. Channels are not masked, so each must be 0..255. The top byte is 0, so
// comparing a filtered pixel with rgb(...) also checks that the pass cleared that byte.
uint32_t rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// A frame with its own storage; pitch in pixels.
struct Picture {
  // Declared before px on purpose: members initialise in this order, and the size of px is
  // computed from pitch.
  int w = 0, h = 0, pitch = 0;
  std::vector<uint32_t> px;
  // extra adds padding pixels to the end of each row, and fill covers them too. With width 64 and
  // extra 3, row 1 starts at element 67.
  Picture(int width, int height, uint32_t fill = 0, int extra = 0)
      : w(width), h(height), pitch(width + extra), px(size_t(pitch) * size_t(height), fill) {}
  uint32_t& at(int x, int y) { return px[size_t(y) * size_t(pitch) + size_t(x)]; }
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(pitch) + size_t(x)]; }
  // A view into px, not a copy. MovieFrame counts its pitch in bytes, hence the factor 4. The view
  // holds only while this Picture lives and px is not reallocated.
  MovieFrame frame() { return {reinterpret_cast<uint8_t*>(px.data()), pitch * 4, w, h}; }
};

// A 4:3 display at the one depth the tests expect to be filtered; 16 and 24 bits are refused by
// the gate.
const MovieFilterDisplay kDisplay32{32, 1024, 768};

// The values are positional. The neutral set is 0, 80, 100, 100, 0, so a test switches on one step
// by changing one number.
MovieFilterSettings withSettings(int edge, int posterize, int saturation, int brightness, int sepia) {
  return {edge, posterize, saturation, brightness, sepia};
}

// Filters in place on fresh tables.
Picture filtered(Picture p, const MovieFilterSettings& s, const MovieFilterDisplay& d = kDisplay32) {
  // New tables for each call keep a result independent of the settings filtered before. The
  // picture is passed by value, so the caller's copy stays unfiltered for comparison.
  MovieFilterTables tables;
  uint32_t minMs = 0;
  const MovieFrame f = p.frame();
  // Source and target are the same frame, which makes the pass work in place. The expected 1 means
  // a pass ran, so neutral settings would fail here.
  EXPECT_EQ(applyMovieFilters(tables, minMs, s, d, f, f), 1);
  return p;
}

// In a 1 x 1 frame the pixel is its own edge reference, so this helper shows the colour steps
// only.
uint32_t onePixel(uint32_t pixel, const MovieFilterSettings& s) {
  Picture p(1, 1, pixel);
  return filtered(p, s).at(0, 0);
}

// ---- The documented cases ------------------------------------------------------------------------

struct PixelCase {
  const char* name;
  MovieFilterSettings settings;
  uint32_t in, out;
};

// Saturation 150 traced on (200, 100, 50): grey is 46 + 45 + 16 = 107. Red differs from it by 93,
// scaled to 139.5, giving 246; green by -7, scaled to -10.5, giving 96; blue by -57, scaled to
// -85.5, giving 21. The halves round down, not toward zero.
TEST(MovieFilters, DocumentedPixelCases) {
  const PixelCase cases[] = {
      {"posterise 20: 200 -> 255, 100 -> 85", withSettings(0, 20, 100, 100, 0), rgb(200, 100, 200),
       rgb(255, 85, 255)},
      {"posterise 30: 200 -> 219", withSettings(0, 30, 100, 100, 0), rgb(200, 200, 0), rgb(219, 219, 0)},
      {"saturation 150 on (200, 100, 50)", withSettings(0, 80, 150, 100, 0), rgb(200, 100, 50),
       rgb(246, 96, 21)},
      {"saturation 0 on (200, 100, 50)", withSettings(0, 80, 0, 100, 0), rgb(200, 100, 50),
       rgb(107, 107, 107)},
      {"brightness 150: T[0], T[1], T[100]", withSettings(0, 80, 100, 150, 0), rgb(0, 1, 100),
       rgb(127, 128, 177)},
      {"brightness 150: T[255]", withSettings(0, 80, 100, 150, 0), rgb(255, 255, 255), rgb(255, 255, 255)},
      {"brightness 50: T[255]", withSettings(0, 80, 100, 50, 0), rgb(255, 0, 255), rgb(127, 0, 127)},
      {"brightness 200: white", withSettings(0, 80, 100, 200, 0), rgb(0, 90, 180), rgb(255, 255, 255)},
      {"brightness 0: black", withSettings(0, 80, 100, 0, 0), rgb(255, 90, 180), rgb(0, 0, 0)},
      {"sepia on white", withSettings(0, 80, 100, 100, 100), rgb(255, 255, 255), rgb(255, 203, 152)},
      {"the top byte becomes 0", withSettings(0, 80, 100, 100, 100), 0xAB000000u | rgb(255, 255, 255),
       rgb(255, 203, 152)},
      {"brightness below 0 is black", withSettings(0, 80, 100, -30, 0), rgb(255, 128, 1), rgb(0, 0, 0)},
  };
  for (const PixelCase& c : cases) EXPECT_EQ(onePixel(c.in, c.settings), c.out) << c.name;
}

// One table set serves all four passes, so each check also needs the changed brightness to have
// rebuilt the table. The pixel itself does not matter.
TEST(MovieFilters, BrightnessTableEntries) {
  MovieFilterTables t;
  uint32_t minMs = 0;
  Picture p(1, 1);
  applyMovieFilters(t, minMs, withSettings(0, 80, 100, 150, 0), kDisplay32, p.frame(), p.frame());
  EXPECT_EQ(t.brightness[0], 127);
  EXPECT_EQ(t.brightness[1], 128);
  EXPECT_EQ(t.brightness[100], 177);
  EXPECT_EQ(t.brightness[255], 255);
  applyMovieFilters(t, minMs, withSettings(0, 80, 100, 50, 0), kDisplay32, p.frame(), p.frame());
  EXPECT_EQ(t.brightness[255], 127);
  applyMovieFilters(t, minMs, withSettings(0, 80, 100, 200, 0), kDisplay32, p.frame(), p.frame());
  EXPECT_TRUE(std::all_of(t.brightness.begin(), t.brightness.end(), [](uint8_t v) { return v == 255; }));
  applyMovieFilters(t, minMs, withSettings(0, 80, 100, 0, 0), kDisplay32, p.frame(), p.frame());
  EXPECT_TRUE(std::all_of(t.brightness.begin(), t.brightness.end(), [](uint8_t v) { return v == 0; }));
}

// A channel difference d is looked up at d + 255, which maps -255..255 to 0..510. Class 3 means
// close, 2 a moderate step and 0 a hard one. The combination takes the lowest of the three channel
// classes, with 2 turned into 1: 3 leaves the pixel, 1 lightens it, 0 makes it black.
TEST(MovieFilters, EdgeClassesAndCombinations) {
  MovieFilterTables t;
  uint32_t minMs = 0;
  Picture p(1, 1);
  applyMovieFilters(t, minMs, withSettings(100, 80, 100, 100, 0), kDisplay32, p.frame(), p.frame());
  const struct {
    int d, cls;
  } classes[] = {{0, 3},  {31, 3}, {-31, 3}, {32, 2},  {-63, 2},
                 {63, 2}, {64, 0}, {-64, 0}, {255, 0}, {-255, 0}};
  for (auto c : classes) EXPECT_EQ(t.edgeClass[c.d + 255], c.cls) << "d = " << c.d;
  EXPECT_EQ(t.edgeCombination[3][3][3], 3);
  EXPECT_EQ(t.edgeCombination[3][2][3], 1);
  EXPECT_EQ(t.edgeCombination[2][2][2], 1);
  EXPECT_EQ(t.edgeCombination[3][3][0], 0);
  EXPECT_EQ(t.edgeCombination[0][2][3], 0);
}

// The distance comes from the frame's width when its aspect is at least the display's, and from
// its height otherwise. For 1920 x 1080 on 2560 x 1080 that is 1080 / 60 = 18. For 40 x 30 the
// division gives 0, which is raised to 1 so that a pixel does not become its own reference
// everywhere.
TEST(MovieFilters, EdgeDistanceFromTheAspects) {
  EXPECT_EQ(movieEdgeDistance(320, 240, {32, 1024, 768}), 4);  // equal aspects: w / 80
  EXPECT_EQ(movieEdgeDistance(640, 360, {32, 1024, 768}), 8);  // the frame is wider: w / 80
  EXPECT_EQ(movieEdgeDistance(320, 240, {32, 1280, 720}), 4);  // the display is wider: h / 60
  EXPECT_EQ(movieEdgeDistance(1920, 1080, {32, 2560, 1080}), 18);
  EXPECT_EQ(movieEdgeDistance(40, 30, {32, 1024, 768}), 1);  // at least 1
  EXPECT_EQ(movieEdgeDistance(320, 240, {32, 0, 0}), 4);     // no display size: the frame's aspect
}

// With e = 1 the right pixel refers to the left one: 100 - 60 = 40 is class 2 in each channel,
// which lightens by (255 - 100) >> 4 = 9 to 109.
TEST(MovieFilters, GreyNextToADarkerReferenceIsLightened) {
  Picture p(2, 1);
  p.at(0, 0) = rgb(60, 60, 60);
  p.at(1, 0) = rgb(100, 100, 100);
  const Picture out = filtered(p, withSettings(100, 80, 100, 100, 0));
  EXPECT_EQ(out.at(0, 0), rgb(60, 60, 60));  // its own reference
  EXPECT_EQ(out.at(1, 0), rgb(109, 109, 109));
}

// A 320 x 240 frame on a 1024 x 768 display: e = 4.
TEST(MovieFilters, BlackColumnsGetABlackBandToTheirRight) {
  Picture p(320, 240, rgb(255, 255, 255));
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 4; ++x) p.at(x, y) = 0;
  const Picture out = filtered(p, withSettings(100, 80, 100, 100, 0));
  // Columns 4..7 refer to the black columns 0..3 and turn black. Column 8 refers to column 4,
  // which must still be read as white: if references came from filtered pixels, the band would
  // spread across the whole row.
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(out.at(x, y), 0u) << x << "," << y;
    for (int x = 8; x < 320; ++x) ASSERT_EQ(out.at(x, y), rgb(255, 255, 255)) << x << "," << y;
  }
}

TEST(MovieFilters, BlackRowsGetABlackBandBelowThem) {
  Picture p(320, 240, rgb(255, 255, 255));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 320; ++x) p.at(x, y) = 0;
  const Picture out = filtered(p, withSettings(100, 80, 100, 100, 0));
  // Rows 10..13 look up at the black rows 6..9. The reference averages the pixel to the left with
  // the one above it, so it is 127 here; the difference of 128 is still class 0 and gives black.
  // Row 14 looks at the unfiltered row 10 and stays white.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(out.at(x, y), y < 14 ? 0u : rgb(255, 255, 255)) << x << "," << y;
}

// Rows up to e take their upward reference from their own row, so a boundary just above row e
// gets a band one row shorter.
TEST(MovieFilters, RowsUpToTheEdgeDistanceLookAtTheirOwnRow) {
  Picture p(320, 240, rgb(255, 255, 255));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 320; ++x) p.at(x, y) = 0;
  const Picture out = filtered(p, withSettings(100, 80, 100, 100, 0));
  // With e = 4, row 4 would look at row 0, but an upward step needs y - e above 0, so it compares
  // with itself and stays white. Rows 5..7 see the black rows 1..3, and row 8 sees the white row
  // 4.
  for (int y = 0; y < 12; ++y)
    EXPECT_EQ(out.at(100, y), (y < 4 || (y >= 5 && y < 8)) ? 0u : rgb(255, 255, 255)) << y;
}

// ---- The gate --------------------------------------------------------------------------------------

Picture noise(int w, int h, uint32_t seed, int extra = 0) {
  // The noise fills the padding as well, so a write beyond the visible width shows up in a
  // comparison. A fixed seed makes each picture repeatable.
  Picture p(w, h, 0, extra);
  std::mt19937 rng(seed);
  for (uint32_t& v : p.px) v = rng();  // top bytes too
  return p;
}

// A refused pass must have no side effects. The whole storage is compared, including padding and
// top bytes, which a real pass would clear. Out of place, the source is not copied over either, so
// after a 0 the caller cannot take the target for the picture.
TEST(MovieFilters, NeutralSettingsAndOtherDepthsLeaveTheFrameAsItIs) {
  const struct {
    const char* name;
    MovieFilterSettings s;
    int bits;
  } cases[] = {
      {"neutral", withSettings(0, 80, 100, 100, 0), 32},
      {"16-bit display", withSettings(100, 30, 150, 60, 100), 16},
      {"24-bit display", withSettings(100, 30, 150, 60, 100), 24},
  };
  for (const auto& c : cases) {
    Picture p = noise(64, 48, 5, 3);
    const std::vector<uint32_t> before = p.px;
    Picture target = noise(64, 48, 6, 3);
    const std::vector<uint32_t> targetBefore = target.px;
    MovieFilterTables tables;
    // An arbitrary mark: a pass that builds tables would restart it at 65535.
    uint32_t minMs = 42;
    const MovieFilterDisplay d{c.bits, 1024, 768};
    EXPECT_EQ(applyMovieFilters(tables, minMs, c.s, d, p.frame(), p.frame()), 0) << c.name;
    EXPECT_EQ(applyMovieFilters(tables, minMs, c.s, d, p.frame(), target.frame()), 0) << c.name;
    EXPECT_EQ(p.px, before) << c.name;
    EXPECT_EQ(target.px, targetBefore) << c.name;
    EXPECT_FALSE(tables.builtOnce) << c.name;
    EXPECT_EQ(minMs, 42u) << c.name;
  }
}

TEST(MovieFilters, UnusableFramesAreRefused) {
  MovieFilterTables tables;
  uint32_t minMs = 0;
  const MovieFilterSettings s = withSettings(0, 80, 100, 100, 100);
  Picture a(8, 8), b(8, 7), c(8, 8);
  MovieFrame empty = a.frame();
  empty.width = 0;
  MovieFrame shortPitch = a.frame();
  // Eight pixels need 32 bytes, so a pitch of 28 would make the rows overlap.
  shortPitch.pitch = 28;
  MovieFrame otherPitch = a.frame();
  // Wide enough for a row, but it describes the same storage as a.frame() with another row step,
  // so the two views disagree about where each row lies.
  otherPitch.pitch = 36;
  EXPECT_EQ(applyMovieFilters(tables, minMs, s, kDisplay32, empty, empty), 0);
  EXPECT_EQ(applyMovieFilters(tables, minMs, s, kDisplay32, shortPitch, shortPitch), 0);
  EXPECT_EQ(applyMovieFilters(tables, minMs, s, kDisplay32, a.frame(), b.frame()), 0);
  EXPECT_EQ(applyMovieFilters(tables, minMs, s, kDisplay32, a.frame(), otherPitch), 0);
  EXPECT_EQ(applyMovieFilters(tables, minMs, s, kDisplay32, MovieFrame{}, c.frame()), 0);
  // The counter-check: the same settings with two matching frames do run, so the zeros above come
  // from the frames and not from the gate.
  EXPECT_EQ(applyMovieFilters(tables, minMs, s, kDisplay32, a.frame(), c.frame()), 1);
}

// ---- Lazily built tables -------------------------------------------------------------------------

TEST(MovieFilters, OnlyAChangedSettingRebuildsItsTableAndRestartsTheMinimum) {
  MovieFilterTables t;
  uint32_t minMs = 0;
  Picture p(4, 4, rgb(10, 20, 30));
  // The order of these counters is the order of the numbers in each after list below.
  auto builds = [&] {
    return std::vector<uint32_t>{t.builds.posterize, t.builds.saturation, t.builds.brightness,
                                 t.builds.final};
  };
  // Sets the minimum to 7 before each pass, so that afterwards 65535 means it was restarted and 7
  // means it was left alone.
  auto pass = [&](const MovieFilterSettings& s) {
    minMs = 7;
    applyMovieFilters(t, minMs, s, kDisplay32, p.frame(), p.frame());
  };

  // The first pass builds the fixed tables, and brightness and final from the start values.
  pass(withSettings(0, 80, 150, 100, 0));
  EXPECT_TRUE(t.builtOnce);
  // Posterise is at its neutral 80 and its table is not needed yet, hence the 0.
  EXPECT_EQ(builds(), (std::vector<uint32_t>{0, 1, 1, 1}));
  EXPECT_EQ(minMs, 65535u);

  // The steps run in order on the same tables, and each count includes the builds before it, so
  // inserting or moving a row changes the numbers after it. Brightness also raises the final count
  // because the final tables are made from the brightness table.
  const struct {
    const char* name;
    MovieFilterSettings s;
    std::vector<uint32_t> after;
    bool restarted;
  } steps[] = {
      {"the same settings", withSettings(0, 80, 150, 100, 0), {0, 1, 1, 1}, false},
      {"edge needs no table", withSettings(100, 80, 150, 100, 0), {0, 1, 1, 1}, false},
      {"posterise", withSettings(100, 40, 150, 100, 0), {1, 1, 1, 1}, true},
      {"saturation", withSettings(100, 40, 30, 100, 0), {1, 2, 1, 1}, true},
      {"sepia: the final tables only", withSettings(100, 40, 30, 100, 100), {1, 2, 1, 2}, true},
      {"brightness: brightness and final", withSettings(100, 40, 30, 120, 100), {1, 2, 2, 3}, true},
      {"again the same", withSettings(100, 40, 30, 120, 100), {1, 2, 2, 3}, false},
      {"neutral: no pass, nothing built", withSettings(0, 80, 100, 100, 0), {1, 2, 2, 3}, false},
      {"back to the settings built for", withSettings(0, 40, 30, 120, 100), {1, 2, 2, 3}, false},
  };
  for (const auto& s : steps) {
    pass(s.s);
    EXPECT_EQ(builds(), s.after) << s.name;
    EXPECT_EQ(minMs, s.restarted ? 65535u : 7u) << s.name;
  }
  // These are the values the tables were built for. The neutral step did not overwrite them, which
  // is why the last step could return to them without a rebuild.
  EXPECT_EQ(t.lastPosterize, 40);
  EXPECT_EQ(t.lastSaturation, 30);
  EXPECT_EQ(t.lastBrightness, 120);
  EXPECT_EQ(t.lastSepia, 100);
}

// Edge stays at 100 in each setting so that none is neutral, even at v = 100. The pass therefore
// runs and brings the tables up to date before the coverage question is asked.
TEST(MovieFilters, TheMenuValuesNeedNoPixelByPixelFallback) {
  MovieFilterTables t;
  uint32_t minMs = 0;
  Picture p(1, 1);
  for (int v = 0; v <= 200; v += 10) {
    for (const MovieFilterSettings& s :
         {withSettings(100, 80, v, 100, 0), withSettings(100, 80, 100, v, 0),
          withSettings(100, 80, 100, v, 100), withSettings(100, std::clamp(v, 10, 80), 100, 100, 0)}) {
      applyMovieFilters(t, minMs, s, kDisplay32, p.frame(), p.frame());
      EXPECT_TRUE(movieFastFormCovers(t.fast, movieFilterSteps(s, 1)))
          << s.posterize << " " << s.saturation << " " << s.brightness << " " << s.sepia;
    }
  }
}

// ---- The process-wide state ---------------------------------------------------------------------

TEST(MovieFilters, FilterMovieFrameUsesTheSettingsAndKeepsTheTimes) {
  // The settings, both times and the clock are shared by the whole process. The test starts from
  // defaults and restores them at the end; it uses EXPECT, not ASSERT, so a failed check does not
  // skip that clean-up.
  resetSettings();
  settings.Movie_SEPIA = 100;
  platform::os::enableVirtualClock(1000);
  Picture p(4, 2, rgb(255, 255, 255));
  // Start values that a pass must replace. The virtual clock stands still, so a pass takes 0 ms,
  // and both times must become 0.
  movieFilterMs = 99;
  movieFilterMinMs = 65535;
  EXPECT_EQ(filterMovieFrame(p.frame(), kDisplay32), 1);
  EXPECT_EQ(p.at(3, 1), rgb(255, 203, 152));
  EXPECT_EQ(movieFilterMs, 0u);
  EXPECT_EQ(movieFilterMinMs, 0u);

  // Out of place: the source stays as it was.
  Picture source(4, 2, rgb(255, 255, 255)), target(4, 2);
  EXPECT_EQ(filterMovieFrame(source.frame(), target.frame(), kDisplay32), 1);
  EXPECT_EQ(source.at(0, 0), rgb(255, 255, 255));
  EXPECT_EQ(target.at(0, 0), rgb(255, 203, 152));

  // Neutral: nothing filtered, still timed.
  settings.Movie_SEPIA = 0;
  // Changed from 0 so that the check below can tell a new measurement of 0 from the old one.
  movieFilterMs = 5;
  EXPECT_EQ(filterFirstMovieFrame(source.frame(), kDisplay32), 0);
  EXPECT_EQ(source.at(0, 0), rgb(255, 255, 255));
  EXPECT_EQ(movieFilterMs, 0u);
  platform::os::disableVirtualClock();
  resetSettings();
}

// ---- Every form against the plain pass -----------------------------------------------------------

// The tables and the in-place pass, bottom-right to top-left, written from the filter steps.
struct Reference {
  // E and S are indexed by a difference plus 255, and L by a value plus 255. The weights add up to
  // at most 58 + 114 + 81 = 253 and S to at most 510, so an index into L reaches no more than 763.
  uint8_t E[511], K[4][4][4], WR[256], WG[256], WB[256], P[256], L[768], T[256], FR[256], FG[256], FB[256];
  int32_t S[511];

  explicit Reference(const MovieFilterSettings& s) {
    for (int d = -255; d <= 255; ++d) {
      // Only bits 7, 6 and 5 of the difference count, with bit 5 halved. A difference of 31 gives
      // m = 0 and class 3; 32..63 give m = 16, v = 96 and class 2; from 64 on v is capped at 255,
      // giving class 0. Class 1 does not occur.
      const int a = std::abs(d), m = (a & 0xC0) + ((a & 0x20) >> 1), v = std::min(6 * m, 255);
      E[d + 255] = uint8_t((255 - v) >> 6);
    }
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b)
        for (int c = 0; c < 4; ++c) {
          const int k = std::min({a, b, c});
          K[a][b][c] = uint8_t(k == 2 ? 1 : k);
        }
    for (int i = 0; i < 256; ++i) {
      // Each weight is truncated on its own before the sum, so white has a grey of 253, not 255.
      // Rounding the sum instead would give other pixels.
      WR[i] = uint8_t(i * 0.23);
      WG[i] = uint8_t(i * 0.45);
      WB[i] = uint8_t(i * 0.32);
    }
    // Integer division and the clamp settle odd settings: 5 becomes level 1, 75 becomes 7 and 85
    // becomes 8, which is the identity. Entry 0 is never chosen.
    const int n = std::clamp(s.posterize / 10, 1, 8);
    for (int i = 0; i < 256; ++i) {
      const int table[9] = {i,
                            (i >> 7) * 255,
                            (i >> 6) * 85,
                            (i & 0xE0) + ((i & 0xE0) >> 3) + (i >> 6),
                            (i >> 4) * 17,
                            (i & 0xF8) + (i >> 5),
                            (i & 0xFC) + (i >> 6),
                            (i & 0xFE) + (i >> 7),
                            i};
      P[i] = uint8_t(table[n]);
    }
    // The division drops the last digit, so 35 acts as 30 and 5 acts as 0.
    const int k = s.saturation / 10;
    for (int d = -255; d <= 255; ++d) {
      float v = float(k * d);
      v = float(v * 0.1);
      v = std::max(-255.0f, std::min(255.0f, v));
      // The offset is added before the cast, so the sum is not negative and truncation rounds
      // down: -10.5 becomes 244, which stands for -11.
      S[d + 255] = int32_t(255.0f + v);
    }
    for (int j = 0; j < 768; ++j) L[j] = uint8_t(std::max(0, std::min(255, j - 255)));
    const int br = s.brightness;
    for (int i = 0; i < 256; ++i) {
      int v = i;
      if (br < 100) {
        v = int(float(i * br * 0.01));
      } else if (br > 100) {
        // Above 100 the curve is a lift plus a flatter slope. At 150, input 100 gives 127.5 + 50 =
        // 177.5, stored as 177. At 200 the slope is 0 and the lift is 255, so each input becomes
        // white.
        const float u = float(std::abs(200 - br) * 0.01 * i);
        v = int(std::max(0.0f, std::min(255.0f, float((br - 100) * 0.01 * 255 + u))));
      }
      // This clamp also catches a negative brightness, which makes v negative above and ends as
      // black.
      T[i] = uint8_t(std::max(0, std::min(255, v)));
    }
    // Factors in 256ths: 204 for green and 153 for blue turn 255 into 203 and 152. With sepia off,
    // 256 followed by the shift by 8 changes nothing.
    const int mr = 256, mg = s.sepia ? int(256 * 0.8) : 256, mb = s.sepia ? int(256 * 0.6) : 256;
    for (int i = 0; i < 256; ++i) {
      FR[i] = uint8_t((T[i] * mr) >> 8);
      FG[i] = uint8_t((T[i] * mg) >> 8);
      FB[i] = uint8_t((T[i] * mb) >> 8);
    }
  }

  void pass(Picture& f, const MovieFilterSettings& s, int e) const {
    std::vector<int> off(size_t(f.w));
    for (int x = 0; x < f.w; ++x) off[size_t(x)] = std::max(x - e, 0);
    // Going from the bottom right to the top left keeps the pass correct in place: references lie
    // to the left, above or on the pixel itself, so they are still unfiltered when read.
    for (int y = f.h - 1; y >= 0; --y) {
      const int up = y - e > 0 ? e : 0;
      for (int x = f.w - 1; x >= 0; --x) {
        const uint32_t p = f.at(x, y);
        int R = (p >> 16) & 0xFF, G = (p >> 8) & 0xFF, B = p & 0xFF;
        if (s.edge != 0) {
          const uint32_t q1 = f.at(off[size_t(x)], y), q2 = f.at(off[size_t(x)], y - up);
          // Both references are halved before adding so that no channel overflows into the next.
          // The mask removes the bit shifted in from the neighbouring channel, and the top byte.
          // White averages to 254, not 255.
          const uint32_t ref = ((q1 >> 1) & 0x7F7F7F) + ((q2 >> 1) & 0x7F7F7F);
          // A shortcut that does not change the result: equal upper three bits mean a difference
          // of at most 31, which is class 3 in each channel and leaves the pixel alone.
          if ((p & 0xE0E0E0) != (ref & 0xE0E0E0)) {
            const int k = K[E[R - int(ref >> 16 & 0xFF) + 255]][E[G - int(ref >> 8 & 0xFF) + 255]]
                           [E[B - int(ref & 0xFF) + 255]];
            if (k == 0) R = G = B = 0;
            if (k == 1) {
              R = R + ((255 - R) >> 4);
              G = G + ((255 - G) >> 4);
              B = B + ((255 - B) >> 4);
            }
          }
        }
        // The steps feed each other in a fixed order: edge, posterise, saturation, then brightness
        // with sepia. Swapping them would give other colours, for instance greys that are no
        // longer built from posterised values.
        if (s.posterize != 80) R = P[R], G = P[G], B = P[B];
        if (s.saturation != 100) {
          const int grey = WR[R] + WG[G] + WB[B];
          // The tables would give the same grey, since S is 255 throughout at saturation 0.
          if (s.saturation == 0) {
            R = G = B = grey;
          } else {
            R = L[grey + S[R - grey + 255]];
            G = L[grey + S[G - grey + 255]];
            B = L[grey + S[B - grey + 255]];
          }
        }
        // The final tables already contain the brightness curve, so one look-up does both steps,
        // and T is the identity when only sepia is on.
        if (s.brightness != 100 || s.sepia != 0) R = FR[R], G = FG[G], B = FB[B];
        f.at(x, y) = rgb(R, G, B);
      }
    }
  }
};

// Flat patches with noise and hard boundaries, so that every edge class occurs.
Picture patches(int w, int h, std::mt19937& rng) {
  Picture p(w, h);
  const int size = 1 + int(rng() % 9);
  // One extra cell in each direction covers a partial patch at the right and bottom: w = 10 with
  // size 4 needs columns 0..2.
  std::vector<uint32_t> base(size_t((w / size + 1) * (h / size + 1)));
  for (uint32_t& b : base) b = rng();
  const int spread = int(rng() % 80);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t b = base[size_t((y / size) * (w / size + 1) + x / size)];
      uint32_t v = b & 0xFF000000u;  // random top byte
      for (int c = 0; c < 3; ++c) {
        // Centred noise: a spread of 79 gives -39..40. With a spread of 0 the patches stay flat.
        const int n = spread ? int(rng() % uint32_t(spread + 1)) - spread / 2 : 0;
        v |= uint32_t(std::clamp(int((b >> (8 * c)) & 0xFF) + n, 0, 255)) << (8 * c);
      }
      p.at(x, y) = v;
    }
  return p;
}

template <class T>
T pick(std::mt19937& rng, std::initializer_list<T> values) {
  // Listing a value twice doubles its chance, as with the 0 for edge and sepia.
  return *(values.begin() + rng() % values.size());
}

MovieFilterSettings randomSettings(std::mt19937& rng) {
  MovieFilterSettings s;
  // Neutral settings are drawn again, because the gate would return 0 for them and the test
  // expects a pass.
  do {
    s.edge = pick(rng, {0, 0, 100, 1});
    // About two draws in three keep a step neutral, so combinations with skipped steps are common.
    // The lists here and below include values between the tens, below 0 and far too large, which
    // must follow the same clamps as the reference.
    s.posterize = rng() % 3 ? 80 : pick(rng, {10, 20, 30, 40, 50, 60, 70, 85, 5, 75});
    s.saturation = rng() % 3 ? 100 : pick(rng, {0, 10, 50, 90, 110, 150, 200, 35, -40, 2000, 5});
    s.brightness = rng() % 3 ? 100 : pick(rng, {0, 10, 30, 50, 70, 110, 120, 150, 180, 200, 255, 7, -30});
    s.sepia = pick(rng, {0, 0, 100});
  } while (movieFiltersNeutral(s));
  return s;
}

std::string describe(const MovieFilterSettings& s, int w, int h, int e) {
  return "settings " + std::to_string(s.edge) + "/" + std::to_string(s.posterize) + "/" +
         std::to_string(s.saturation) + "/" + std::to_string(s.brightness) + "/" + std::to_string(s.sepia) +
         ", frame " + std::to_string(w) + "x" + std::to_string(h) + ", e " + std::to_string(e);
}

TEST(MovieFilters, EveryFormGivesThePixelsOfThePlainPass) {
  // The fixed seed repeats the same cases on each run, so a reported failure can be reproduced.
  std::mt19937 rng(20240611);
  std::vector<int> widths;
  // Widths 1..33 give each remainder after groups of eight, including rows shorter than one group.
  for (int w = 1; w <= 33; ++w) widths.push_back(w);
  widths.push_back(640);
  widths.push_back(1920);
  MovieFilterTables tables;  // shared, as in the program: rebuilt lazily between cases
  uint32_t minMs = 0;
  using F = MovieFilterForm;
  // The threaded in-place forms are the delicate ones: a row reads rows up to e above it, so those
  // must still be unfiltered, or kept aside, wherever the work is split.
  const struct {
    const char* name;
    MovieFilterForm form;
    bool outOfPlace;
    int threads;
  } forms[] = {
      {"pixel by pixel", F::PixelByPixel, false, 1},
      {"eight pixels", F::EightPixels, false, 1},
      {"fastest", F::Fastest, false, 1},
      {"eight pixels, out of place", F::EightPixels, true, 1},
      {"fastest, out of place", F::Fastest, true, 1},
      {"fastest, four threads", F::Fastest, false, 4},
      {"eight pixels, out of place, four threads", F::EightPixels, true, 4},
      {"pixel by pixel, three threads", F::PixelByPixel, false, 3},
  };
  for (int w : widths) {
    for (int round = 0; round < (w > 33 ? 12 : 8); ++round) {
      const int h = 1 + int(rng() % (w > 33 ? 30u : 50u));
      const MovieFilterSettings s = randomSettings(rng);
      // Small frames would all have e = 1 by the aspect rule; try wide distances too.
      const int e = rng() % 2 ? movieEdgeDistance(w, h, kDisplay32) : 1 + int(rng() % 40);
      const Picture input = patches(w, h, rng);
      Picture expected = input;
      Reference(s).pass(expected, s, e);
      MovieFilterOptions options;
      // Replaces the distance from the aspect rule, so the forms use the same e as the reference.
      // It can exceed the width or height, where references fall back to column 0 or the pixel's
      // own row.
      options.edgeDistance = e;
      for (const auto& form : forms) {
        options.form = form.form;
        options.threads = form.threads;
        Picture source = input;
        if (form.outOfPlace) {
          // Out of place the two pitches may differ, unlike two views of the same storage. The
          // noise makes a pixel the pass failed to write stand out.
          Picture target = noise(w, h, rng(), 5);  // a wider pitch; the padding stays as it is
          const Picture targetBefore = target;
          ASSERT_EQ(applyMovieFilters(tables, minMs, s, kDisplay32, source.frame(), target.frame(), options),
                    1);
          // Later forms start from input again, but a caller relies on the source surviving an
          // out-of-place pass, so its whole storage is compared.
          ASSERT_EQ(source.px, input.px) << form.name;
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
              ASSERT_EQ(target.at(x, y), expected.at(x, y))
                  << form.name << ", " << describe(s, w, h, e) << ", pixel " << x << "," << y;
            for (int x = w; x < target.pitch; ++x) ASSERT_EQ(target.at(x, y), targetBefore.at(x, y));
          }
        } else {
          ASSERT_EQ(applyMovieFilters(tables, minMs, s, kDisplay32, source.frame(), source.frame(), options),
                    1);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
              ASSERT_EQ(source.at(x, y), expected.at(x, y))
                  << form.name << ", " << describe(s, w, h, e) << ", pixel " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
