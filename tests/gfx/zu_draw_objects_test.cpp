/*
 * Exercises the object table: bitmaps are loaded from files beside the program or from built-in
 * resources into numbered entries, then read back through Object and ObjectSurface. Entries 0..3
 * are in use once Screen has run, so a test calls Screen first and gets its own entries from 4 up
 * to 23. ObjectsTest points the program path into a temporary directory, where writeBmp and
 * dir_.write place the files that a load should find. Failures return 0 and print the text of the
 * error box to stderr, which the tests capture. Later tests cover colour keys, texture sizes and
 * the restoring of lost surfaces.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gfx/draw/zu_draw.h"
#include "gfx/system/zu_system.h"
#include "platform/image/bmp_decoder.h"
#include "platform/os/os.h"
#include "support/temp_dir.h"
#include "zu_draw_fixture.h"

namespace {

using platform::PixelFormat;
using zudrawtest::DisplayTest;

// Runs the test with the program directory in a temporary directory.
class ObjectsTest : public DisplayTest {
 protected:
  // The program path belongs to the whole process, so the old one is saved before it is replaced.
  void SetUp() override {
    DisplayTest::SetUp();
    savedProgram_ = platform::os::programPath();
    dir_.write("vyrel2.scr", "");  // a path that names no file is not taken
    platform::os::setProgramPath(dir_.file("vyrel2.scr").c_str());
  }
  // The path is put back here, while dir_ still exists; the directory goes later, when the fixture
  // object is destroyed.
  void TearDown() override {
    DisplayTest::TearDown();
    platform::os::setProgramPath(savedProgram_.c_str());
  }
  // f gives 0x00RRGGBB colours. The name is used as it stands, without an added extension, and a
  // subdirectory in it must exist already.
  void writeBmp(const std::string& name, int w, int h, uint32_t (*f)(int, int)) {
    platform::gdi::Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.setPixel(x, y, f(x, y));
    ASSERT_TRUE(platform::gdi::writeBmp24(dir_.file(name), b));
  }

  TempDir dir_;
  std::string savedProgram_;
};

// A colour for each quarter of a 100x60 bitmap: red top left, blue top right, green bottom left,
// white bottom right. The borders lie at x = 50 and y = 30, so a stretch or a flip shows in the
// corners.
uint32_t quarters(int x, int y) {
  return x < 50 ? (y < 30 ? 0xFF0000 : 0x00FF00) : (y < 30 ? 0x0000FF : 0xFFFFFF);
}
uint32_t magenta(int, int) { return 0xFF00FF; }

TEST_F(ObjectsTest, ProgramDirHasATrailingSeparator) {
  EXPECT_EQ(std::string(zuSystem::GetProgramDir()), dir_.path() + "/");
}

TEST_F(ObjectsTest, ResourceLoadsIntoTheFirstFreeEntry) {
  ASSERT_EQ(zuDraw::Screen(32, 32), 1);
  const int k = zuDraw::LoadObject("TEXT", 2);
  ASSERT_EQ(k, 4);
  const zuDraw::DrawObject& e = zuDraw::Object(k);
  EXPECT_STREQ(e.name, "TEXT");
  EXPECT_EQ(e.width, 6);
  // 128 character cells of 12 rows.
  EXPECT_EQ(e.height, 1536);
  EXPECT_EQ(e.loadMode, 2);
  EXPECT_EQ(e.surface->memory(), platform::surface::Memory::VideoMemory);
  // The key is the black that the fixture sets with SetKeyColor(0).
  EXPECT_EQ(e.surface->colorKey(), 0u);
  // Cell background is navy.
  EXPECT_EQ(pixelsOf(e.surface.get())[0], 0x000080u);
  // Entry 4 is taken, so this one gets 5. Mode 1 puts the surface in system memory, where mode 2
  // above gave video memory.
  EXPECT_EQ(zuDraw::LoadObject("logo", 1), 5);  // names without regard to case
  EXPECT_EQ(zuDraw::Object(5).surface->memory(), platform::surface::Memory::SystemMemory);
}

TEST_F(ObjectsTest, AFileBesideTheProgramWinsOverTheResource) {
  // 10x7 cannot be mistaken for the built-in TEXT, which is 6x1536.
  writeBmp("TEXT", 10, 7, magenta);
  ASSERT_EQ(zuDraw::Screen(32, 32), 1);
  const int k = zuDraw::LoadObject("TEXT", 2);
  ASSERT_GE(k, 4);
  EXPECT_EQ(zuDraw::Object(k).width, 10);
  EXPECT_EQ(zuDraw::Object(k).height, 7);
  EXPECT_EQ(pixelsOf(zuDraw::ObjectSurface(k))[0], 0xFF00FFu);
}

TEST_F(ObjectsTest, BackslashPathsOpenWithSlashes) {
  ASSERT_EQ(zuDraw::Screen(32, 32), 1);
  std::filesystem::create_directories(dir_.file("Frame/Frame1"));
  writeBmp("Frame/Frame1/Frame.bmp", 3, 3, magenta);
  const int k = zuDraw::LoadObject("Frame\\Frame1\\Frame.bmp", 2);
  ASSERT_GE(k, 4);
  EXPECT_EQ(zuDraw::Object(k).width, 3);
}

TEST_F(ObjectsTest, UnreadableBitmapGivesTheErrorBox) {
  // The text begins with the BMP signature, so the load has to fail on what comes after it.
  dir_.write("BROKEN", "BM this is not a bitmap");
  ASSERT_EQ(zuDraw::Screen(32, 32), 1);
  for (const char* name : {"NO_SUCH_PICTURE", "BROKEN"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(zuDraw::LoadObject(name, 2), 0) << name;
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "エラー発生: zuDraw::LoadObject : BMPファイルを読み込めません"),
              std::string::npos)
        << name;
  }
  // The failed loads keep their entries taken, without a surface.
  EXPECT_STREQ(zuDraw::Object(4).name, "NO_SUCH_PICTURE");
  EXPECT_EQ(zuDraw::Object(4).surface, nullptr);
  // Entries 4 and 5 are held by the two failed names, so the next load gets 6.
  EXPECT_EQ(zuDraw::LoadObject("TEXT", 2), 6);
}

// Files beside the program are found in any case, part by part; the exact name wins, and
// among names that differ only in case the first in byte order.
TEST(ProgramFiles, AreFoundWithoutRegardToCase) {
  struct Case {
    std::vector<std::string> files;  // created empty; the last of a path is a file
    const char* asked;
    const char* found;  // relative to the program directory; "" for none
  } cases[] = {
      {{"vyrel_L.bmp"}, "vyrel_L.bmp", "vyrel_L.bmp"},
      {{"VYREL_L.BMP"}, "vyrel_L.bmp", "VYREL_L.BMP"},
      {{"vyrel_l.bmp"}, "vyrel_L.bmp", "vyrel_l.bmp"},
      {{"vyrel_l.bmp", "VYREL_L.BMP", "vyrel_L.bmp"}, "vyrel_L.bmp", "vyrel_L.bmp"},  // exact wins
      {{"vyrel_l.bmp", "VYREL_L.BMP"}, "vyrel_L.bmp", "VYREL_L.BMP"},                 // byte order
      {{"vyrel_L.bmp.bak", "xvyrel_L.bmp"}, "vyrel_L.bmp", ""},
      {{"frame/FRAME1/frame.BMP"}, "Frame\\Frame1\\Frame.bmp", "frame/FRAME1/frame.BMP"},
      {{"FRAME/Frame1/Frame2.bmp", "Frame/Frame1/x"}, "Frame\\Frame1\\Frame2.bmp", ""},  // exact part first
      {{"Frame/Frame1/Frame.bmp"}, "Frame/Frame1/Frame.bmp", "Frame/Frame1/Frame.bmp"},
      {{}, "TEXT", ""},
  };
  // This is a plain TEST without the fixture, so it saves and restores the program path itself.
  const std::string saved = platform::os::programPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // A new directory for each case, so that files of an earlier case cannot match.
    TempDir dir;
    dir.write("vyrel2.scr", "");
    for (const std::string& f : c.files) {
      std::filesystem::create_directories(std::filesystem::path(dir.file(f)).parent_path());
      // Some cases hold names that differ only in case, so the temporary directory must be on a
      // case-sensitive file system.
      dir.write(f, "");
    }
    platform::os::setProgramPath(dir.file("vyrel2.scr").c_str());
    // The search settles on one name for each part and does not go back. With
    // FRAME/Frame1/Frame2.bmp and Frame/Frame1/x on disk, the exact Frame is entered, Frame2.bmp
    // is not in it, and the result is empty although FRAME has the file. In the byte order case
    // 'V' (0x56) sorts before 'v' (0x76), so VYREL_L.BMP is found.
    EXPECT_EQ(zuSystem::FindProgramFile(c.asked), *c.found ? dir.file(c.found) : "");
  }
  platform::os::setProgramPath(saved.c_str());
}

TEST_F(ObjectsTest, AFileInAnotherCaseIsLoaded) {
  writeBmp("MY_PICTURE.BMP", 5, 3, magenta);
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  const int k = zuDraw::LoadObject("my_Picture.bmp", 2);
  ASSERT_GE(k, 4);
  EXPECT_EQ(zuDraw::Object(k).width, 5);
  // The entry keeps the name as it was asked for, not as the disk spells it.
  EXPECT_STREQ(zuDraw::Object(k).name, "my_Picture.bmp");
}

// A user's file that cannot be read is named in one line, and the built-in bitmap of the
// name stands in for it where there is one.
TEST_F(ObjectsTest, AnUnreadableFileIsNamedAndTheBuiltInOneTakesItsPlace) {
  std::string bmp;
  {
    // Written only to get the bytes of a good bitmap, which the cases below cut short at two
    // places.
    writeBmp("GOOD", 4, 4, magenta);
    bmp = dir_.read("GOOD");
  }
  // The explicit length is needed because the data has zero bytes; without it the string would end
  // at the first one.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 25);
  struct Case {
    const char* what;
    std::string bytes;
    // Both the file's name and the name asked for; TEXT and text also match a built-in bitmap,
    // MINE.bmp does not.
    const char* name;
    bool builtIn;
  } cases[] = {
      {"empty", "", "TEXT", true},
      {"truncated", bmp.substr(0, 40), "text", true},
      {"a PNG", png, "TEXT", true},
      {"cut in its pixels", bmp.substr(0, bmp.size() - 20), "MINE.bmp", false},
  };
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write(c.name, c.bytes);
    testing::internal::CaptureStderr();
    const int k = zuDraw::LoadObject(c.name, 2);
    const std::string err = testing::internal::GetCapturedStderr();
    // Compared whole, so a second message, for instance from the built-in bitmap, would fail the
    // test too.
    EXPECT_EQ(err,
              "エラー発生: zuDraw::LoadObject : BMPファイルを読み込めません: " + dir_.file(c.name) + "\n");
    if (c.builtIn) {
      ASSERT_GE(k, 4);
      EXPECT_EQ(zuDraw::Object(k).width, 6);  // the built-in font strip
      EXPECT_EQ(zuDraw::Object(k).height, 1536);
    } else {
      EXPECT_EQ(k, 0);
    }
    // Removed so that the next case finds just its own file; a leftover TEXT could also be matched
    // in another case.
    std::filesystem::remove(dir_.file(c.name));
  }
  // Neither a file nor a resource: the place looked at is named.
  testing::internal::CaptureStderr();
  EXPECT_EQ(zuDraw::LoadObject("LOGO_L", 2), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "エラー発生: zuDraw::LoadObject : BMPファイルを読み込めません: " + dir_.file("LOGO_L") + "\n");
}

// The box shows 255 bytes: a long path loses its start, never the file's name.
TEST_F(ObjectsTest, ALongPathKeepsItsFileNameInTheBox) {
  // Built from many short parts, as a file system limits the length of a single name. Each round
  // adds 25 characters to the first one: after nine rounds there are 226, after ten 251, and the
  // loop ends. With the temporary directory in front and /Broken.bmp behind, the path alone is
  // longer than the box's 255 bytes.
  std::string deep = "d";
  while (deep.size() < 240) deep += "/directory_of_some_length";
  std::filesystem::create_directories(dir_.file(deep));
  dir_.write(deep + "/vyrel2.scr", "");
  dir_.write(deep + "/Broken.bmp", "BM");
  platform::os::setProgramPath(dir_.file(deep + "/vyrel2.scr").c_str());
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(zuDraw::LoadObject("Broken.bmp", 2), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // The 255 bytes count the message without the prefix and the line end that stderr adds.
  EXPECT_LE(err.size(), std::string("エラー発生: \n").size() + 255);
  EXPECT_NE(err.find("BMPファイルを読み込めません: ..."), std::string::npos) << err;
  EXPECT_NE(err.find("/directory_of_some_length/Broken.bmp\n"), std::string::npos) << err;
}

TEST_F(ObjectsTest, NameLengthLimitIsThirtyCharacters) {
  const std::string thirty(30, 'A'), thirtyOne(31, 'A');
  writeBmp(thirty, 2, 2, magenta);
  // The file for the long name exists as well, so the refusal below can only come from the length
  // and not from a missing file.
  writeBmp(thirtyOne, 2, 2, magenta);
  ASSERT_EQ(zuDraw::Screen(32, 32), 1);
  EXPECT_EQ(zuDraw::LoadObject(thirty.c_str(), 2), 4);
  EXPECT_STREQ(zuDraw::Object(4).name, thirty.c_str());
  // The first turn tries LoadObject, the second SwapObject on entry 4; each must put its own name
  // in the message.
  for (int which = 0; which < 2; ++which) {
    testing::internal::CaptureStderr();
    const int r =
        which == 0 ? zuDraw::LoadObject(thirtyOne.c_str(), 2) : zuDraw::SwapObject(thirtyOne.c_str(), 4, 2);
    EXPECT_EQ(r, 0);
    const std::string fn = which == 0 ? "zuDraw::LoadObject" : "zuDraw::SwapObject";
    EXPECT_NE(testing::internal::GetCapturedStderr().find(fn + " : ファイル名またはリソース名が長すぎます"),
              std::string::npos);
  }
  EXPECT_EQ(zuDraw::Object(5).name[0], 0);  // the refused name took no entry
}

TEST_F(ObjectsTest, TableExhaustion) {
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  // Fills the table: 20 entries, handed out in order.
  for (int i = 4; i < 24; ++i) ASSERT_EQ(zuDraw::CreateObject(2, 2, 2), i);
  for (int which = 0; which < 2; ++which) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(which == 0 ? zuDraw::LoadObject("TEXT", 2) : zuDraw::CreateObject(2, 2, 2), 0);
    const std::string fn = which == 0 ? "zuDraw::LoadObject" : "zuDraw::CreateObject";
    EXPECT_NE(testing::internal::GetCapturedStderr().find(fn + " : オブジェクト数が多過ぎます"),
              std::string::npos);
  }
  // An entry in the middle of the full table shows that a new object takes the first free place
  // and is not just added at the end.
  zuDraw::ReleaseObject(9);
  EXPECT_EQ(zuDraw::Object(9).name[0], 0);
  EXPECT_EQ(zuDraw::CreateObject(2, 2, 2), 9);
}

TEST_F(ObjectsTest, ReleaseObjectOnAFreeEntryChangesNothing) {
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(zuDraw::LoadObject("NOTHING_HERE", 2), 0);
  testing::internal::GetCapturedStderr();
  zuDraw::ReleaseObject(4);  // taken by name, no surface: left alone
  EXPECT_STREQ(zuDraw::Object(4).name, "NOTHING_HERE");
  zuDraw::ReleaseObject(7);
  EXPECT_EQ(zuDraw::Object(7).name[0], 0);
  // Entry 7 was never filled in this test; 2 is the load mode that an empty entry shows.
  EXPECT_EQ(zuDraw::Object(7).loadMode, 2);
}

// A colour as the caller gives it and as the surface stores it. A COLORREF has red in its low
// byte, so rgb(0x12, 0x34, 0x56) is 0x563412, while the 32-bit pixel is 0x123456. With 16 bits the
// pixel is 5-6-5, and full red becomes 0xF800.
struct MatchCase {
  int colorBits;
  uint32_t color;  // COLORREF
  uint32_t native;
};

TEST_F(ObjectsTest, MatchColorGivesTheNativeValueAndKeepsThePixel) {
  const MatchCase cases[] = {
      {16, platform::gdi::rgb(255, 0, 0), 0xF800},   {16, platform::gdi::rgb(0, 255, 0), 0x07E0},
      {16, platform::gdi::rgb(0, 0, 0), 0x0000},     {16, platform::gdi::rgb(255, 0, 255), 0xF81F},
      {32, platform::gdi::rgb(255, 0, 0), 0xFF0000}, {32, platform::gdi::rgb(0x12, 0x34, 0x56), 0x123456},
      {32, platform::gdi::rgb(0, 0, 0), 0},
  };
  for (const MatchCase& c : cases) {
    // The colour depth asked for takes effect in full screen; a windowed display here has 32-bit
    // pixels even though the fixture asks for 16.
    zuDraw::SetFullScreen(1);
    zuDraw::SetColorBits(c.colorBits, 0, 0);
    ASSERT_EQ(zuDraw::Screen(8, 8), 1);
    const int k = zuDraw::CreateObject(3, 2, 2);
    // The first pixel differs from the rest, so a change to it, or a copy of a neighbour over it,
    // would show in the comparison.
    paint(zuDraw::ObjectSurface(k),
          [](int x, int y) -> uint32_t { return x == 0 && y == 0 ? 0x808000 : 0x0000F8; });
    // Read back after painting, so that any rounding to 16 bits is already in the expected values.
    const auto before = pixelsOf(zuDraw::ObjectSurface(k));
    EXPECT_EQ(zuDraw::MatchColor(zuDraw::ObjectSurface(k), c.color), c.native)
        << c.colorBits << " " << c.color;
    EXPECT_EQ(pixelsOf(zuDraw::ObjectSurface(k)), before);
    zuDraw::SetColorKey(zuDraw::ObjectSurface(k), c.color);
    EXPECT_EQ(zuDraw::ObjectSurface(k)->colorKey(), c.native);
    // Without a surface the result is all ones, which none of the native values in the table
    // equals.
    EXPECT_EQ(zuDraw::MatchColor(nullptr, c.color), 0xFFFFFFFFu);
    // Ends this display as TearDown does, so that the next turn sets one up with its own colour
    // depth.
    zuDraw::Release();
    zuSystem::ReleaseSound();
  }
}

TEST_F(ObjectsTest, KeyColorIsGivenToNewSurfacesAndKeyedCopiesSkipIt) {
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  // Set before CreateObject, since a surface gets the key that is current when it is made.
  zuDraw::SetKeyColor(platform::gdi::rgb(255, 0, 255));
  const int k = zuDraw::CreateObject(4, 1, 2);
  EXPECT_EQ(zuDraw::Object(k).keyColor, platform::gdi::rgb(255, 0, 255));
  // The entry holds the COLORREF and the surface the native pixel; for magenta both are the same
  // number.
  EXPECT_EQ(zuDraw::ObjectSurface(k)->colorKey(), 0xFF00FFu);
  paint(zuDraw::ObjectSurface(k), [](int x, int) -> uint32_t { return x % 2 ? 0xFF00FF : 0x00FF00; });
  // Black underneath, so that a pixel the keyed copy skips reads as 0.
  zuDraw::Clear();
  // The keyed copy skips the key colour; PutObject copies every pixel.
  zuDraw::BackBuffer()->bltFast(0, 0, *zuDraw::ObjectSurface(k), nullptr, true);
  // Goes into row 1, below the keyed copy in row 0, so that both can be read from one screen.
  zuDraw::PutObject(0, 1, k, 0, 0, 4, 1);
  const auto px = screen();
  EXPECT_EQ(at(px, 0, 0), 0x00FF00u);
  EXPECT_EQ(at(px, 1, 0), 0u);
  EXPECT_EQ(at(px, 1, 1), 0xFF00FFu);
}

TEST_F(ObjectsTest, TextureRulesStretchTheBitmapOverThePowerOfTwoSquare) {
  writeBmp("PICTURE", 100, 60, quarters);
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  // A reference to the library's own rules: a change here counts from the next load on.
  zuDraw::TextureCaps& caps = zuDraw::TextureCapabilities();
  caps.powerOfTwo = 1;
  caps.squareOnly = 1;
  const int k = zuDraw::LoadObject("PICTURE", 3);
  ASSERT_GE(k, 4);
  // 100x60 rounds up to 128x64, and the square rule then raises the height to 128.
  EXPECT_EQ(zuDraw::Object(k).width, 128);
  EXPECT_EQ(zuDraw::Object(k).height, 128);
  const auto px = pixelsOf(zuDraw::ObjectSurface(k));
  EXPECT_EQ(px[0], 0xFF0000u);
  // Pixels are indexed as y * 128 + x, so this is the top right corner and 127 * 128 the bottom
  // left one.
  EXPECT_EQ(px[127], 0x0000FFu);
  EXPECT_EQ(px[127 * 128], 0x00FF00u);
  EXPECT_EQ(px[127 * 128 + 127], 0xFFFFFFu);
  EXPECT_EQ(px[63 * 128 + 63], 0xFF0000u);  // 63 * 100 / 128 = 49, 63 * 60 / 128 = 29
  // The maximum wins over the rounding; our device (no rules) keeps the bitmap's size.
  caps.maxWidth = 64;
  const int k2 = zuDraw::LoadObject("PICTURE", 3);
  EXPECT_EQ(zuDraw::Object(k2).width, 64);
  EXPECT_EQ(zuDraw::Object(k2).height, 64);
  caps = {};
  const int k3 = zuDraw::LoadObject("PICTURE", 3);
  EXPECT_EQ(zuDraw::Object(k3).width, 100);
  EXPECT_EQ(zuDraw::Object(k3).height, 60);
}

TEST_F(ObjectsTest, SwapObjectReloadsIntoTheSameEntry) {
  writeBmp("OTHER", 5, 4, magenta);
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  const int k = zuDraw::LoadObject("TEXT", 2);
  EXPECT_EQ(zuDraw::SwapObject("OTHER", k, 1), 1);
  EXPECT_STREQ(zuDraw::Object(k).name, "OTHER");
  EXPECT_EQ(zuDraw::Object(k).width, 5);
  // The mode 1 given to SwapObject does not replace the 2 that the entry was loaded with.
  EXPECT_EQ(zuDraw::Object(k).loadMode, 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(zuDraw::SwapObject("MISSING", k, 2), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("zuDraw::SwapObject : BMPファイルを読み込めません"),
            std::string::npos);
}

// At namespace scope so that the hook's lambda can set it without a capture; -1 means that no
// texture was reported.
int reloadedTexture = -1;

TEST_F(ObjectsTest, RestoreReloadsNamedEntriesAndLeavesCreatedOnesEmpty) {
  writeBmp("PICTURE", 100, 60, quarters);
  ASSERT_EQ(zuDraw::Screen(16, 16), 1);
  reloadedTexture = -1;
  zuDraw::Hooks hooks;
  hooks.textureReloaded = [](int index) { reloadedTexture = index; };
  zuDraw::SetHooks(hooks);
  // Loaded before the power of two rule is set; as mode 2 it must come back 100 wide even with the
  // rule in force.
  const int loaded = zuDraw::LoadObject("PICTURE", 2);
  zuDraw::TextureCapabilities().powerOfTwo = 1;
  const int texture = zuDraw::LoadObject("PICTURE", 3);
  const int made = zuDraw::CreateObject(4, 4, 2);
  // Both surfaces turn magenta before the loss, so red or black afterwards proves that the content
  // was replaced.
  paint(zuDraw::ObjectSurface(made), magenta);
  // Draw over the loaded one, so the reload can be seen.
  paint(zuDraw::ObjectSurface(loaded), magenta);
  platform::surface::loseAllSurfaces();
  EXPECT_TRUE(zuDraw::BackBuffer()->isLost());
  // The next copy finds the loss and restores everything.
  zuDraw::PutObject(0, 0, made, 0, 0, 4, 4);
  EXPECT_FALSE(zuDraw::BackBuffer()->isLost());
  // The first four entries are set up by Screen, not by this test, and must be restored as well.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(zuDraw::ObjectSurface(i)->isLost());
  // Red is the bitmap's top left quarter, read again from the file, which therefore has to stay
  // beside the program.
  EXPECT_EQ(pixelsOf(zuDraw::ObjectSurface(loaded))[0], 0xFF0000u);
  // A created object has no file to come from; its surface is made again and is black, and its
  // name stays the "*" of created entries.
  for (uint32_t p : pixelsOf(zuDraw::ObjectSurface(made))) ASSERT_EQ(p, 0u);
  EXPECT_STREQ(zuDraw::Object(made).name, "*");
  // A texture comes back a texture.
  EXPECT_EQ(zuDraw::ObjectSurface(texture)->memory(), platform::surface::Memory::VideoMemory);
  EXPECT_EQ(reloadedTexture, texture);
  // The reload applies the texture rules again: 100 rounds up to 128.
  EXPECT_EQ(zuDraw::Object(texture).width, 128);
  EXPECT_EQ(zuDraw::Object(loaded).width, 100);
}

}  // namespace
