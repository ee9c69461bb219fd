/*
 * Checks the resources built into the program: lookups by name and type must hit or miss as
 * listed, and the bytes behind the bitmaps, the string and the pictures must have the expected
 * format and look. The bitmap tests go through bitmap(), which finds the entry and parses it with
 * parseBmp, and then read single pixels from the view. The font tests mostly add cell(), which
 * cuts one glyph out of the strip. The PNG pictures are not decoded; only their leading header
 * bytes are compared. No test prepares anything for another.
 */
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "bmp_view.h"

namespace {

using resources::findResource;
using resources::ResourceType;

// A missing or malformed bitmap is recorded as a failure and comes back as an empty view, because
// ASSERT works only in functions that return void. A caller that reads fixed coordinates must
// therefore ASSERT the size first; loops bounded by the view's own size just do nothing.
BmpView bitmap(std::string_view name) {
  const resources::Resource* r = findResource(name, ResourceType::Bitmap);
  EXPECT_NE(r, nullptr) << name;
  if (!r) return {};
  std::string error;
  auto v = parseBmp(r->bytes(), &error);
  EXPECT_TRUE(v.has_value()) << name << ": " << error;
  return v.value_or(BmpView{});
}

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kBlack{0, 0, 0};

struct Needed {
  const char* name;
  ResourceType type;
};

TEST(Resources, EveryNameTheProgramLoadsIsBuiltIn) {
  const Needed needed[] = {
      {"VYREL_L", ResourceType::Bitmap},
      {"VYREL_SEDGE", ResourceType::Bitmap},
      {"VYREL_MEDGE", ResourceType::Bitmap},
      {"BRIGHTTEX", ResourceType::Bitmap},
      {"SAKURA2", ResourceType::Bitmap},
      {"SAKURAM2", ResourceType::Bitmap},
      {"SAKURAEDGE2", ResourceType::Bitmap},
      {"SAKURAMEDGE2", ResourceType::Bitmap},
      {"CONFETTI", ResourceType::Bitmap},
      {"LOGO", ResourceType::Bitmap},
      {"TEXT", ResourceType::Bitmap},
      {"Frame\\Frame1\\Frame.bmp", ResourceType::Bitmap},
      {"Frame\\Frame1\\Frame2.bmp", ResourceType::Bitmap},
      {"MAIN", ResourceType::Icon},
      {"SAMPLE_DESKTOP", ResourceType::Image},
      {"1", ResourceType::String},
  };
  for (const Needed& n : needed) {
    const resources::Resource* r = findResource(n.name, n.type);
    ASSERT_NE(r, nullptr) << n.name;
    // The lookup ignores case, so a hit alone does not pin down how the table itself spells the
    // name.
    EXPECT_EQ(r->name, n.name);
    EXPECT_FALSE(r->bytes().empty()) << n.name;
  }
}

TEST(Resources, NamesIgnoreCaseAndSlashDirection) {
  const resources::Resource* frame = findResource("Frame\\Frame1\\Frame.bmp", ResourceType::Bitmap);
  ASSERT_NE(frame, nullptr);
  const char* spellings[] = {"frame/frame1/frame.bmp", "FRAME\\FRAME1\\FRAME.BMP", "Frame/Frame1\\Frame.bmp"};
  // Compares pointers: another spelling must reach the very same entry, not an equal copy.
  for (const char* s : spellings) EXPECT_EQ(findResource(s, ResourceType::Bitmap), frame) << s;
  EXPECT_EQ(findResource("sakura2", ResourceType::Bitmap), findResource("SAKURA2", ResourceType::Bitmap));
  EXPECT_EQ(findResource("Vyrel_SEdge", ResourceType::Bitmap),
            findResource("VYREL_SEDGE", ResourceType::Bitmap));
  // Frame2.bmp differs from Frame.bmp by one character, so a lookup that stopped at a common
  // prefix would show up here.
  EXPECT_NE(findResource("Frame\\Frame1\\Frame2.bmp", ResourceType::Bitmap), frame);
}

TEST(Resources, LookupsThatMustMiss) {
  // Near misses: the empty name, a cut-off name, a trailing space, a doubled letter, a directory
  // alone and an added extension. LOGO_L must miss although LOGO exists; the flake field's
  // fallback in logo mode depends on that.
  const char* misses[] = {"", "VYREL", "VYREL_L ", "VYREL_LL", "LOGO_L", "Frame\\Frame1", "vyrel_L.bmp"};
  for (const char* s : misses) EXPECT_EQ(findResource(s, ResourceType::Bitmap), nullptr) << s;
  // The type is part of the key.
  EXPECT_EQ(findResource("VYREL_L", ResourceType::Icon), nullptr);
  EXPECT_EQ(findResource("MAIN", ResourceType::Bitmap), nullptr);
}

TEST(Resources, NoTwoResourcesShareANameAndType) {
  auto all = resources::allResources();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Starting at i + 1 visits each pair once and never compares an entry with itself. Since
    // findResource returns a single entry, one of two duplicates could not be reached by name.
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      EXPECT_FALSE(all[i].type == all[j].type && resources::sameName(all[i].name, all[j].name))
          << all[i].name << " / " << all[j].name;
    }
  }
}

TEST(Resources, DescriptionString) {
  EXPECT_EQ(resources::loadString(1), "vyrel2 (2.0)");
  EXPECT_EQ(resources::loadString(2), "");
  // Text resources end in a NUL byte just past their bytes, for C callers.
  const resources::Resource* r = findResource("1", ResourceType::String);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(*r->end, 0);
}

// Expected header values of one bitmap; bits is the number of bits per pixel.
struct Shape {
  const char* name;
  int width, height, bits;
};

TEST(Resources, BitmapsAreWellFormedAtTheirSizeAndDepth) {
  const Shape shapes[] = {
      {"VYREL_L", 8, 8, 8},
      {"VYREL_SEDGE", 32, 32, 8},
      {"VYREL_MEDGE", 64, 64, 8},
      {"BRIGHTTEX", 8, 8, 24},
      {"SAKURA2", 128, 128, 24},
      {"SAKURAM2", 64, 64, 24},
      {"SAKURAEDGE2", 128, 128, 24},
      {"SAKURAMEDGE2", 64, 64, 24},
      {"CONFETTI", 32, 32, 24},
      {"LOGO", 88, 24, 24},
      {"TEXT", 6, 1536, 4},
      {"Frame\\Frame1\\Frame.bmp", 1024, 576, 8},
      {"Frame\\Frame1\\Frame2.bmp", 1024, 576, 24},
  };
  for (const Shape& s : shapes) {
    BmpView v = bitmap(s.name);
    EXPECT_EQ(v.width, s.width) << s.name;
    EXPECT_EQ(v.height, s.height) << s.name;
    EXPECT_EQ(v.bits, s.bits) << s.name;
  }
  // Every bitmap in the table is covered above.
  int count = 0;
  // Equal counts are enough because the names in shapes are distinct and each was looked up above.
  // A bitmap added to the table fails here until it gets its own row.
  for (const auto& r : resources::allResources()) count += r.type == ResourceType::Bitmap;
  EXPECT_EQ(count, static_cast<int>(std::size(shapes)));
}

TEST(Resources, SoftFlakeHasItsExactGreyLevels) {
  const std::uint8_t rows[8][8] = {
      {0x00, 0x00, 0x04, 0x04, 0x05, 0x05, 0x00, 0x00}, {0x00, 0x09, 0x2C, 0x4A, 0x4D, 0x38, 0x10, 0x00},
      {0x04, 0x2C, 0x6D, 0xAA, 0xAE, 0x83, 0x3D, 0x07}, {0x0C, 0x52, 0xAA, 0xE5, 0xEA, 0xB7, 0x60, 0x13},
      {0x0D, 0x4D, 0x9D, 0xEA, 0xD8, 0xA9, 0x63, 0x15}, {0x05, 0x32, 0x76, 0xB7, 0xA9, 0x80, 0x44, 0x09},
      {0x00, 0x10, 0x3D, 0x60, 0x63, 0x44, 0x16, 0x00}, {0x00, 0x00, 0x07, 0x13, 0x15, 0x09, 0x00, 0x00},
  };
  BmpView v = bitmap("VYREL_L");
  ASSERT_EQ(v.width, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      std::uint8_t g = rows[y][x];
      // Compares colours rather than palette indices, so reordering the palette does no harm. The
      // parentheses keep the macro from splitting its arguments at the commas inside the braces.
      EXPECT_EQ(v.rgb(x, y), (Rgb{g, g, g})) << "at " << x << "," << y;
    }
  }
}

TEST(Resources, GlintRampIsOneWhiteColumnThenDarkGrey) {
  BmpView v = bitmap("BRIGHTTEX");
  ASSERT_EQ(v.width, 8);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(v.rgb(0, y), (Rgb{255, 255, 255}));
    for (int x = 1; x < 8; ++x) EXPECT_EQ(v.rgb(x, y), (Rgb{64, 64, 64})) << x << "," << y;
  }
}

// Font strip: which of cell c's pixels are glyph (white) pixels.
struct Cell {
  // Row first, then column, all false until cell() fills it: ink[11][5] is the bottom right pixel.
  bool ink[12][6] = {};
  bool empty() const {
    for (const auto& row : ink)
      for (bool b : row)
        if (b) return false;
    return true;
  }
};

// Cells are stacked downwards, 12 rows each: 'A' is code 65 and starts at row 780, and 128 codes
// fill the 1536 rows. Nothing checks code, so it must lie in 0 to 127.
Cell cell(const BmpView& v, int code) {
  Cell c;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 6; ++x) c.ink[y][x] = v.index(x, 12 * code + y) == 15;
  return c;
}

TEST(Resources, FontStripIsWhiteOnNavyInTheStandardPalette) {
  BmpView v = bitmap("TEXT");
  ASSERT_EQ(v.height, 1536);
  ASSERT_EQ(v.palette.size(), 16u);
  EXPECT_EQ(v.palette[4], (Rgb{0, 0, 128}));
  EXPECT_EQ(v.palette[15], (Rgb{255, 255, 255}));
  for (int y = 0; y < v.height; ++y) {
    for (int x = 0; x < v.width; ++x) {
      int i = v.index(x, y);
      // With only these two entries in use, cell() can treat whatever is not 15 as background.
      ASSERT_TRUE(i == 4 || i == 15) << "pixel " << x << "," << y << " is entry " << i;
    }
  }
}

TEST(Resources, FontGlyphAStandsInRows780To789) {
  BmpView v = bitmap("TEXT");
  ASSERT_EQ(v.height, 1536);
  // Starts outside the strip on both sides. If the cell has no white pixel, bottom - top stays at
  // -2001 and the last check fails, though the two before it pass.
  int top = 2000, bottom = -1;
  for (int y = 0; y < v.height; ++y) {
    for (int x = 0; x < v.width; ++x) {
      if (y >= 780 && y < 792 && v.index(x, y) == 15) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        EXPECT_LT(x, 5) << "column 5 separates glyphs";
      }
    }
  }
  EXPECT_GE(top, 780);
  EXPECT_LE(bottom, 789) << "A has no descender";
  EXPECT_GE(bottom - top, 6) << "A is a capital, not a dot";
}

TEST(Resources, FontCellsHoldWhatTheOverlayExpects) {
  BmpView v = bitmap("TEXT");
  ASSERT_EQ(v.height, 1536);
  // Codes that must draw nothing: some control codes, the space and 127.
  for (int c : {0, 9, 10, 13, 28, 29, 30, 31, 32, 127}) EXPECT_TRUE(cell(v, c).empty()) << "code " << c;
  for (int c = 33; c <= 126; ++c) {
    Cell g = cell(v, c);
    EXPECT_FALSE(g.empty()) << "code " << c;
    for (int y = 0; y < 12; ++y) {
      // The underscore may run into column 5, which the other printable glyphs leave free as the
      // gap to their neighbour.
      if (c != '_') {
        EXPECT_FALSE(g.ink[y][5]) << "code " << c << " row " << y;
      }
    }
    // Only descenders reach rows 10 and 11.
    bool low = g.ink[10][0] || g.ink[10][1] || g.ink[10][2] || g.ink[10][3] || g.ink[10][4] || g.ink[11][0] ||
               g.ink[11][1] || g.ink[11][2] || g.ink[11][3] || g.ink[11][4];
    // Capitals and digits have to end at row 9. Lower case and punctuation are not held to this,
    // and column 5 was already checked above.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      EXPECT_FALSE(low) << static_cast<char>(c);
    }
  }
  for (int c : {'g', 'j', 'p', 'q', 'y'}) {
    Cell g = cell(v, c);
    EXPECT_TRUE(g.ink[10][0] || g.ink[10][1] || g.ink[10][2] || g.ink[10][3] || g.ink[10][4])
        << static_cast<char>(c) << " has a descender";
  }
  // These codes lie below the space but have pictures of their own, so they must not be blank.
  for (int c : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15, 20, 27}) EXPECT_FALSE(cell(v, c).empty()) << c;
  // Line pieces join their neighbours: the horizontal bar reaches both cell edges.
  Cell bar = cell(v, 5);
  int row = -1;
  // A row counts only if both edge columns are white in it; one edge in one row and the other edge
  // elsewhere would leave a step between neighbours.
  for (int y = 0; y < 12; ++y)
    if (bar.ink[y][0] && bar.ink[y][5]) row = y;
  EXPECT_NE(row, -1);
  // Distinct glyphs for look-alikes.
  auto same = [&](int a, int b) {
    // Compares all 72 pixels of the two cells; one differing pixel is enough to tell them apart.
    Cell x = cell(v, a), y = cell(v, b);
    for (int r = 0; r < 12; ++r)
      for (int k = 0; k < 6; ++k)
        if (x.ink[r][k] != y.ink[r][k]) return false;
    return true;
  };
  EXPECT_FALSE(same('0', 'O'));
  EXPECT_FALSE(same('1', 'l'));
  EXPECT_FALSE(same('l', 'I'));
}

// The scene keys black out and draws the rest opaque.
TEST(Resources, SpritesAreShapesOnBlack) {
  for (const char* name :
       {"VYREL_SEDGE", "VYREL_MEDGE", "SAKURA2", "SAKURAM2", "SAKURAEDGE2", "SAKURAMEDGE2", "CONFETTI"}) {
    BmpView v = bitmap(name);
    ASSERT_GT(v.width, 0) << name;
    int lit = 0;
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x) lit += v.rgb(x, y) != kBlack;
    // Two opposite corners stand in for the background; if they were lit, the square outline of
    // the sprite would show.
    EXPECT_EQ(v.rgb(0, 0), kBlack) << name;
    EXPECT_EQ(v.rgb(v.width - 1, v.height - 1), kBlack) << name;
    // More than an eighth of the square has to be lit, for 64 x 64 more than 512 pixels, so a
    // nearly blank sprite fails.
    EXPECT_GT(lit, v.width * v.height / 8) << name;
  }
}

TEST(Resources, PetalsLeaveATenthFreeAtTheLeftAndBottom) {
  for (const char* name : {"SAKURA2", "SAKURAM2", "SAKURAEDGE2", "SAKURAMEDGE2"}) {
    BmpView v = bitmap(name);
    ASSERT_GT(v.width, 0) << name;
    // Rounds down: 128 gives 12, so columns 0 to 11 and rows 116 to 127 must be black. The flake
    // field uses tu = 0.1 with the built-in petal, which relies on this margin.
    int margin = v.width / 10;
    for (int y = 0; y < v.height; ++y) {
      for (int x = 0; x < v.width; ++x) {
        if (x < margin || y >= v.height - margin) {
          ASSERT_EQ(v.rgb(x, y), kBlack) << name << " at " << x << "," << y;
        }
      }
    }
    // The petal lies on the diagonal: the middle of the square is petal.
    auto mid = v.rgb(v.width / 2 + margin / 2, v.height / 2 - margin / 2);
    // For 128 x 128 this is pixel (70, 58), the centre moved half a margin away from the empty
    // left and bottom strips.
    EXPECT_GT(mid[0], 200) << name;
    EXPECT_GT(mid[0], mid[1]) << name << " is pink, red above green";
  }
}

TEST(Resources, HardEdgedSpritesHaveNoDarkFringe) {
  // Drawn opaque, a dim edge pixel would show as a dark rim.
  for (const char* name : {"SAKURA2", "SAKURAM2", "CONFETTI"}) {
    BmpView v = bitmap(name);
    for (int y = 0; y < v.height; ++y) {
      for (int x = 0; x < v.width; ++x) {
        Rgb c = v.rgb(x, y);
        // Only the brightest channel has to reach 0x80, so a strong single colour such as (0x80,
        // 0, 0) passes while a grey of 0x40 fails.
        if (c != kBlack) {
          ASSERT_GE(std::max({c[0], c[1], c[2]}), 0x80) << name << " at " << x << "," << y;
        }
      }
    }
  }
}

// Black is the key colour, and 16-bit screens keep 5, 6 and 5 bits of the channels. (7, 3, 7)
// would turn into 0 and vanish with the glass, while (8, 0, 0) keeps a red of 1.
TEST(Resources, WindowSashSurvivesSixteenBitKeying) {
  BmpView v = bitmap("Frame\\Frame1\\Frame2.bmp");
  ASSERT_EQ(v.width, 1024);
  int frame = 0;
  for (int y = 0; y < v.height; ++y) {
    for (int x = 0; x < v.width; ++x) {
      Rgb c = v.rgb(x, y);
      if (c == kBlack) continue;
      ++frame;
      // In RGB565 this pixel must not become the key (0).
      ASSERT_TRUE(c[0] >= 8 || c[1] >= 4 || c[2] >= 8) << x << "," << y;
    }
  }
  EXPECT_NE(v.rgb(0, 0), kBlack) << "the sash covers the edges";
  EXPECT_EQ(v.rgb(512, 288), kBlack) << "the glass is keyed out";
  // At 1024 x 576 the sash must stay below 147456 pixels, which leaves more than three quarters as
  // glass.
  EXPECT_LT(frame, v.width * v.height / 4);
}

TEST(Resources, FrostLeavesTheMiddleOfTheGlassClear) {
  BmpView v = bitmap("Frame\\Frame1\\Frame.bmp");
  ASSERT_EQ(v.width, 1024);
  // The clear block is centred: 300 columns remain on its left and right, 200 rows above and
  // below.
  for (int y = 200; y < 376; ++y)
    for (int x = 300; x < 724; ++x) ASSERT_EQ(v.rgb(x, y), kBlack) << x << "," << y;
  EXPECT_NE(v.rgb(40, 40), kBlack) << "frost in the corner";
}

// PNG stores its numbers with the high byte first, unlike BMP. The first byte is widened before
// the shift, because as an int a value of 0x80 or more would land in the sign bit. The caller
// makes sure that o + 3 is in range.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t o) {
  return static_cast<std::uint32_t>(b[o]) << 24 | b[o + 1] << 16 | b[o + 2] << 8 | b[o + 3];
}

// Expected header values of one PNG; colour type 6 is RGB with alpha, 2 is plain RGB.
struct PngShape {
  const char* name;
  ResourceType type;
  std::uint32_t width, height;
  int colourType;
};

TEST(Resources, PicturesArePngFilesOfTheirSize) {
  const PngShape shapes[] = {{"MAIN", ResourceType::Icon, 64, 64, 6},
                             {"SAMPLE_DESKTOP", ResourceType::Image, 1920, 1080, 2}};
  for (const PngShape& s : shapes) {
    const resources::Resource* r = findResource(s.name, s.type);
    ASSERT_NE(r, nullptr) << s.name;
    auto b = r->bytes();
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 for the length, 4 for the
    // type, 13 of data and 4 for the checksum. The fixed offsets below stay inside them.
    ASSERT_GT(b.size(), 33u);
    const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(sig, sig + 8, b.begin())) << s.name;
    // The chunk type follows the signature and the length at offset 12. The data starts at 16 with
    // width, height, bit depth and colour type.
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
    EXPECT_EQ(be32(b, 16), s.width) << s.name;
    EXPECT_EQ(be32(b, 20), s.height) << s.name;
    EXPECT_EQ(b[24], 8) << s.name;
    EXPECT_EQ(b[25], s.colourType) << s.name;
  }
}

}  // namespace
