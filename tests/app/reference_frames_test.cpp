// Reference frames: the real program renders one frame of each scene mode offscreen, and
// the frame is compared with a picture kept in tests/app/reference/, so that a rendering
// change shows as a failing picture.
//
// Each row gives the INI the program finds beside itself, the size, the seed and the
// frame number. The comparison allows a small difference per channel (Mesa's llvmpipe
// may round differently on another machine) and counts the pixels beyond it; a row
// fails when more than a handful of pixels differ. On failure the frame as rendered and
// a diff picture (differing pixels in red, the rest dimmed) are written to
// reference-frames/ beside the test executable (build/<type>/tests/), and the message
// names both files.
//
// After an intended rendering change, regenerate the pictures with
//   tools/update_reference_frames.sh
// then look at each changed picture before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/image/image_file.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::gdi::Bitmap;

struct Row {
  const char* name;
  const char* ini;  // the whole vyrel2.ini
  int width, height;
  int seed;
  int frame;                // 0-based, kFrameMs apart: the snow has faded in fully from frame 20 on
  bool blackFlake = false;  // a black "vyrel_L.bmp" beside the program: the plain flakes vanish
};

// Each frame moves the virtual clock on by this much, so that the two-second fade-in is over
// after a few frames and a row renders in a fraction of a second.
constexpr int kFrameMs = 100;

// Rows other than the defaults thin the flakes out so that their shapes stay apart
// at this size.
const Row kRows[] = {
    {"snow", "", 192, 108, 1, 24},
    {"snow_fading_in", "", 192, 108, 2, 8},
    // The user's flake bitmap all black (its key colour): only the crystals (ten of the
    // hundred objects) show, as hexagonal plates, large on black.
    {"crystals", "[Vyrel2]\nDESKTOPBRIGHTNESS=0\nFRAME=0\nSNOWSIZE=9\n", 192, 108, 3, 24, true},
    {"petals", "[Vyrel2]\nSAKURA=1\nSNOWNUM=3\n", 192, 108, 4, 24},
    {"confetti", "[Vyrel2]\nSNOWNUM=3\n[vyrel2]\nCONFETTI=1\n", 192, 108, 5, 24},
    {"handpainted", "[Vyrel2]\nHANDPAINTED=1\nSNOWNUM=2\nSNOWSIZE=9\n", 192, 108, 6, 24},
    {"wireframe", "[Vyrel2]\nWIREFRAME=1\nSNOWNUM=2\n", 192, 108, 7, 24},
    {"stereo", "[Vyrel2]\nSTEREOEYE_CROSS=1\nSNOWNUM=3\n", 192, 108, 8, 24},
};

// Per channel, the difference still taken as equal, and how many pixels may go beyond it.
// On the machines seen so far (AVX2 and 128-bit llvmpipe, one or many threads, Release
// and sanitizer builds) the frames are identical to the byte.
constexpr int kChannelTolerance = 2;
constexpr int kPixelsAllowedOver = 4;

std::string referencePath(const Row& row) {
  return std::string(VYREL2_SOURCE_DIR) + "/tests/app/reference/" + row.name + ".png";
}

bool updating() {
  const char* v = std::getenv("VYREL2_UPDATE_REFERENCE_FRAMES");
  return v && std::string(v) == "1";
}

int channel(uint32_t xrgb, int shift) { return int((xrgb >> shift) & 0xFF); }

int largestChannelDifference(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {0, 8, 16}) d = std::max(d, std::abs(channel(a, shift) - channel(b, shift)));
  return d;
}

// Differing pixels in red (brighter for larger differences), the rest the reference at a
// quarter of its brightness.
Bitmap diffPicture(const Bitmap& expected, const Bitmap& actual) {
  Bitmap out(expected.width(), expected.height());
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      const uint32_t e = expected.pixel(x, y);
      const int d = largestChannelDifference(e, actual.pixel(x, y));
      if (d > kChannelTolerance) {
        out.setPixel(x, y, uint32_t(std::min(255, 160 + d)) << 16);
      } else {
        const int grey = (channel(e, 16) + channel(e, 8) + channel(e, 0)) / 12;
        out.setPixel(x, y, uint32_t(grey) << 16 | uint32_t(grey) << 8 | uint32_t(grey));
      }
    }
  return out;
}

// gtest names the row in its messages by this rather than by its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ReferenceFrames : public testing::TestWithParam<Row> {};

TEST_P(ReferenceFrames, MatchTheirPicture) {
  const Row& row = GetParam();
  TempDir dir;
  // The program reads vyrel2.ini from the directory it was started from (a link keeps it there).
  fs::create_symlink(VYREL2_EXE, dir.file("vyrel2.scr"));
  if (*row.ini) dir.write("vyrel2.ini", row.ini);
  if (row.blackFlake) {
    ASSERT_TRUE(platform::gdi::writeBmp24(dir.file("vyrel_L.bmp"), Bitmap(8, 8)));
  }
  const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
  ProgramResult r =
      runProgramFile(dir.file("vyrel2.scr"),
                     {"/s", "--offscreen", size, "--frames", std::to_string(row.frame + 1), "--frame-ms",
                      std::to_string(kFrameMs), "--out", dir.file("out"), "--seed", std::to_string(row.seed)},
                     dir.path(), {"DISPLAY="}, 120);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  char frameName[32];
  std::snprintf(frameName, sizeof frameName, "out/frame-%05d.png", row.frame);
  Bitmap actual;
  ASSERT_TRUE(platform::gdi::loadImageFile(dir.file(frameName), actual)) << frameName;

  if (updating()) {
    ASSERT_TRUE(platform::gdi::writePng(referencePath(row), actual)) << referencePath(row);
    std::printf("wrote %s\n", referencePath(row).c_str());
    return;
  }

  Bitmap expected;
  platform::gdi::ImageResult loaded = platform::gdi::loadImageFile(referencePath(row), expected);
  ASSERT_TRUE(loaded) << referencePath(row) << ": " << loaded.message
                      << " (tools/update_reference_frames.sh makes it)";
  ASSERT_EQ(actual.width(), expected.width());
  ASSERT_EQ(actual.height(), expected.height());

  int over = 0, largest = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      const int d = largestChannelDifference(expected.pixel(x, y), actual.pixel(x, y));
      largest = std::max(largest, d);
      over += d > kChannelTolerance;
    }
  // Beside the test executable, wherever it was started from; a pass clears a past failure's.
  const fs::path failed = fs::read_symlink("/proc/self/exe").parent_path() / "reference-frames";
  const std::string actualPath = (failed / (std::string(row.name) + "-actual.png")).string();
  const std::string diffPath = (failed / (std::string(row.name) + "-diff.png")).string();
  std::error_code ignored;
  fs::remove(actualPath, ignored);
  fs::remove(diffPath, ignored);
  if (over <= kPixelsAllowedOver) return;

  fs::create_directories(failed);
  platform::gdi::writePng(actualPath, actual);
  platform::gdi::writePng(diffPath, diffPicture(expected, actual));
  ADD_FAILURE() << row.name << ": " << over << " pixels differ by more than " << kChannelTolerance
                << " in a channel (largest difference " << largest << ", at most " << kPixelsAllowedOver
                << " allowed)\n  reference: " << referencePath(row) << "\n  rendered:  " << actualPath
                << "\n  diff:      " << diffPath
                << "\nAfter an intended change: tools/update_reference_frames.sh";
}

INSTANTIATE_TEST_SUITE_P(Modes, ReferenceFrames, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
