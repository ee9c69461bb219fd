// The saver as a native Wayland client on a private headless sway, with no X display at all:
// it shows over a copy of the desktop (the compositor's background, through screencopy) on
// every output, above the bar, its snow moves, and it ends on a key, on the pointer and on
// SIGTERM with exit code 0. Without a compositor a forced Wayland start says so.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/gdi/gdi.h"
#include "run_program.h"
#include "sway.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

std::string installCopy(const TempDir& dir, const std::string& ini) {
  std::string path = dir.file("vyrel2.scr");
  std::filesystem::copy_file(VYREL2_EXE, path);
  dir.write("vyrel2.ini", ini);
  return path;
}

struct Look {
  int blue = 0, light = 0, samples = 0;
};

// In the rectangle: the background's blue showing through, and the snow lightening it.
Look look(const platform::gdi::Bitmap& shot, int left, int top, int right, int bottom) {
  Look l;
  for (int y = top; y < bottom && y < shot.height(); y += 4)
    for (int x = left; x < right && x < shot.width(); x += 4) {
      const uint32_t p = shot.pixel(x, y);
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      ++l.samples;
      if (b > r + 40) ++l.blue;
      if (r > 0x60 && g > 0x90) ++l.light;
    }
  return l;
}

// Grabs until `wanted` holds or 40 s passed; the last picture stays in `shot`.
bool grabUntil(const HeadlessSway& sway, platform::gdi::Bitmap& shot, const std::function<bool()>& wanted,
               const std::string& keepAs) {
  const auto end = std::chrono::steady_clock::now() + 40s;
  while (std::chrono::steady_clock::now() < end) {
    if (sway.grab(shot, ::testing::TempDir() + keepAs) && wanted()) return true;
    std::this_thread::sleep_for(250ms);
  }
  return false;
}

class WaylandSaver : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessSway::Options o;
    o.width = 320;
    o.height = 240;
    o.bar = true;
    o.extraConfig = "output * bg #2050A0 solid_color";
    sway_ = std::make_unique<HeadlessSway>(o);
    if (!sway_->ok()) GTEST_SKIP() << sway_->problem();
    exe_ =
        installCopy(dir_, "[Vyrel2]\nSNOWNUM=3\nDESKTOPBRIGHTNESS=10\nBLACKANDWHITE=0\nSHADE=0\nFRAME=0\n");
    // The background is drawn a moment after the compositor starts: the saver copies it.
    platform::gdi::Bitmap shot;
    grabUntil(
        *sway_, shot, [&] { return look(shot, 0, 0, 320, 200).blue > 100; }, "wayland_desktop.png");
  }
  std::unique_ptr<RunningProgram> start(const std::vector<std::string>& args) {
    RunningProgram::Options o;
    o.workDir = dir_.path();
    o.env = sway_->env();
    o.env.push_back("LP_NUM_THREADS=2");
    return std::make_unique<RunningProgram>(exe_, args, o);
  }
  std::unique_ptr<HeadlessSway> sway_;
  TempDir dir_;
  std::string exe_;
};

TEST_F(WaylandSaver, SnowOverTheCopiedDesktopAboveTheBarThenAKeyEndsIt) {
  auto saver = start({"/s"});
  platform::gdi::Bitmap shot;
  // Blue from the copied desktop, lightened by the snow, over the whole output: snow falls
  // over the bar at the bottom too, whose own black is plain between its button and its clock.
  const bool shows = grabUntil(
      *sway_, shot,
      [&] {
        const Look above = look(shot, 0, 0, 320, 216), bar = look(shot, 40, 226, 220, 240);
        return above.blue > 150 && above.light > 20 && bar.light > 0;
      },
      "wayland_saver.png");
  ASSERT_TRUE(shows) << saver->err();
  // Falling: the next picture differs.
  platform::gdi::Bitmap later;
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(sway_->grab(later));
  EXPECT_NE(shot.pixels(), later.pixels());
  // Not a window of the tree: a layer surface above everything.
  EXPECT_EQ(sway_->msg({"-t", "get_tree"}).find("vyrel2"), std::string::npos);

  ASSERT_TRUE(sway_->type({"x"}));
  EXPECT_EQ(saver->wait(20s), 0) << saver->err();
  EXPECT_EQ(saver->err().find("X display"), std::string::npos) << saver->err();
}

TEST_F(WaylandSaver, EveryOutputIsCovered) {
  sway_->addOutput(240, 200);
  auto saver = start({"/s"});
  platform::gdi::Bitmap shot;
  const bool shows = grabUntil(
      *sway_, shot,
      [&] {
        // Above the bars, where only snow is light.
        const Look left = look(shot, 0, 12, 320, 216), right = look(shot, 320, 12, 560, 176);
        return left.light > 10 && right.light > 10;
      },
      "wayland_saver_two_outputs.png");
  EXPECT_TRUE(shows) << saver->err();
  EXPECT_EQ(shot.width(), 560);
  kill(saver->pid(), SIGTERM);
  EXPECT_EQ(saver->wait(20s), 0) << saver->err();
}

TEST_F(WaylandSaver, ThePointerEndsItAsOnX11) {
  auto saver = start({"/s"});
  platform::gdi::Bitmap shot;
  ASSERT_TRUE(grabUntil(
      *sway_, shot, [&] { return look(shot, 0, 12, 320, 216).light > 20; }, "wayland_saver_pointer.png"));
  // Moves in both directions end it (three that reach it: the first ones may come before the
  // program has heard of the new pointer device).
  for (int i = 1; i <= 60 && saver->running(); ++i) {
    ASSERT_TRUE(sway_->pointerTo(20 + 7 * (i % 30), 15 + 5 * (i % 30)));
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(saver->wait(20s), 0) << saver->err();
}

TEST_F(WaylandSaver, ACompositorThatGoesEndsItWithOneLine) {
  auto saver = start({"/s"});
  platform::gdi::Bitmap shot;
  ASSERT_TRUE(grabUntil(
      *sway_, shot, [&] { return look(shot, 0, 12, 320, 216).light > 20; }, "wayland_saver_lost.png"));
  sway_->kill();
  EXPECT_EQ(saver->wait(20s), 1) << saver->err();
  EXPECT_NE(saver->err().find("vyrel2: lost the connection to the Wayland display wayland-1"),
            std::string::npos)
      << saver->err();
}

TEST(WaylandSaverStart, AForcedWaylandWithoutACompositorSaysSo) {
  TempDir dir, runtime;
  const std::string exe = installCopy(dir, "[Vyrel2]\nSNOWNUM=1\n");
  const ProgramResult r = runProgramFile(
      exe, {"--backend", "wayland", "/s"}, dir.path(),
      {"WAYLAND_DISPLAY=wayland-nothing", "XDG_RUNTIME_DIR=" + runtime.path(), "DISPLAY="}, 60);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot use the Wayland display 'wayland-nothing'"), std::string::npos) << r.err;
  const ProgramResult bad = runProgramFile(exe, {"--backend", "mir"}, dir.path(), {}, 60);
  EXPECT_EQ(bad.exitCode, 2);
}

}  // namespace
