// User bitmaps beside the program, through the program itself offscreen: found in any case,
// and one that cannot be read (empty, cut short, a PNG under a .bmp name) named in one line
// of its own while the built-in bitmap takes its place, so the frames are those of a run
// without the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/bmp_decoder.h"
#include "platform/image/image_file.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::string frame;  // the frame's PNG bytes
  std::string err;
};

// What the program printed, without the sanitizers' note on the leak suppressions they used.
std::string ours(const std::string& err) {
  const size_t note = err.find("-----------------------------------------------------\nSuppressions used:");
  return note == std::string::npos ? err : err.substr(0, note);
}

// The 25th frame of the program in `dir` (an INI and bitmaps already there; the snow has
// faded in), always from the same seed.
Outcome run(const TempDir& dir) {
  if (!fs::exists(dir.file("vyrel2.scr"))) fs::create_symlink(VYREL2_EXE, dir.file("vyrel2.scr"));
  fs::remove_all(dir.file("out"));
  const ProgramResult r = runProgramFile(dir.file("vyrel2.scr"),
                                         {"/s", "--offscreen", "160x90", "--frames", "25", "--frame-ms",
                                          "100", "--out", dir.file("out"), "--seed", "9"},
                                         dir.path(), {"DISPLAY="}, 120);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return {dir.read("out/frame-00024.png"), ours(r.err)};
}

std::string bmpBytes(uint32_t colour) {
  TempDir scratch;
  platform::gdi::Bitmap b(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) b.setPixel(x, y, colour);
  EXPECT_TRUE(platform::gdi::writeBmp24(scratch.file("b.bmp"), b));
  return scratch.read("b.bmp");
}

std::string pngBytes() {
  TempDir scratch;
  platform::gdi::Bitmap b(8, 8);
  EXPECT_TRUE(platform::gdi::writePng(scratch.file("p.png"), b));
  return scratch.read("p.png");
}

TEST(UserBitmaps, AnUnreadableOneIsNamedAndTheBuiltInOneDrawn) {
  const std::string white = bmpBytes(0xFFFFFF);
  struct Case {
    const char* what;
    const char* ini;
    const char* file;  // beside the program
    std::string bytes;
  } cases[] = {
      {"empty flake", "", "vyrel_L.bmp", ""},
      {"flake cut short", "", "vyrel_L.bmp", white.substr(0, 60)},
      {"a PNG as the flake", "", "VYREL_L.BMP", pngBytes()},
      {"a PNG as the frame's second picture", "", "Frame/Frame1/Frame2.bmp", pngBytes()},
      {"confetti cut short", "[vyrel2]\nCONFETTI=1\n", "confetti.bmp", white.substr(0, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (*c.ini) dir.write("vyrel2.ini", c.ini);
    const Outcome without = run(dir);
    EXPECT_EQ(without.err, "");
    fs::create_directories(fs::path(dir.file(c.file)).parent_path());
    dir.write(c.file, c.bytes);
    const Outcome with = run(dir);
    EXPECT_EQ(with.err,
              "エラー発生: zuDraw::LoadObject : BMPファイルを読み込めません: " + dir.file(c.file) + "\n");
    EXPECT_TRUE(with.frame == without.frame) << "the built-in bitmap is drawn";
  }
}

TEST(UserBitmaps, AreFoundInAnyCase) {
  // Large flakes on black: a flake bitmap of solid white shows plainly, whatever the name's case.
  const char* ini = "[Vyrel2]\nDESKTOPBRIGHTNESS=0\nFRAME=0\nSNOWSIZE=9\n";
  const std::string white = bmpBytes(0xFFFFFF);
  TempDir plain, exact, upper;
  for (const TempDir* d : {&plain, &exact, &upper}) d->write("vyrel2.ini", ini);
  exact.write("vyrel_L.bmp", white);
  upper.write("VYREL_L.BMP", white);
  const Outcome none = run(plain), e = run(exact), u = run(upper);
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(u.err, "");
  EXPECT_TRUE(u.frame == e.frame) << "the same flakes under either name";
  EXPECT_FALSE(e.frame == none.frame) << "the file's flakes, not the built-in ones";
}

}  // namespace
