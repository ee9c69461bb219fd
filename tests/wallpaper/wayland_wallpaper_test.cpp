// The live wallpaper as a native Wayland client on a private headless sway, with no X display:
// behind every window and the bar on every output (no window of the tree), its snow moving;
// resting while a full-screen window hides it, not while another workspace shows; a second
// start brings it to the front, a key or a click sends it back; --stop reaches it without X;
// SIGTERM ends it with its section written; the picture its user's sway configuration names.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/gdi/gdi.h"
#include "platform/image/image_file.h"
#include "run_program.h"
#include "sway.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Light pixels (snow) in a rectangle; the test desktops have none of their own there.
int snowIn(const platform::gdi::Bitmap& shot, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom && y < shot.height(); y += 2)
    for (int x = left; x < right && x < shot.width(); x += 2) {
      const uint32_t p = shot.pixel(x, y);
      if (((p >> 16) & 255) > 0x60 && ((p >> 8) & 255) > 0x90 && (p & 255) > 0x90) ++n;
    }
  return n;
}

// Processor time of a process so far, in clock ticks.
long cpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

size_t filesIn(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

class WaylandWallpaper : public ::testing::Test {
 protected:
  void start(bool bar = true) {
    HeadlessSway::Options o;
    o.bar = bar;
    o.extraConfig =
        "for_window [app_id=\"foot\"] floating enable\n"
        "for_window [app_id=\"foot\"] resize set 300 200\n"
        "for_window [app_id=\"foot\"] move position 40 40\n";
    sway_ = std::make_unique<HeadlessSway>(o);
    if (!sway_->ok()) GTEST_SKIP() << sway_->problem();
    exe_ = dir_.file("vyrel2.exe");
    std::filesystem::copy_file(VYREL2_EXE, exe_);
    dir_.write("vyrel2.ini", "[Vyrel2]\nSNOWNUM=3\n[vyrel2 WallPaperMode]\nFRAME=0\nSHOWICON=1\n");
    std::filesystem::create_directories(dir_.file("out"));
  }
  std::unique_ptr<RunningProgram> run(const std::vector<std::string>& args) {
    RunningProgram::Options o;
    o.workDir = dir_.path();
    o.env = sway_->env();
    o.env.insert(o.env.end(),
                 {"LP_NUM_THREADS=2", "DBUS_SESSION_BUS_ADDRESS=", "XDG_CONFIG_HOME=" + dir_.file("config")});
    return std::make_unique<RunningProgram>(exe_, args, o);
  }
  bool grabUntil(platform::gdi::Bitmap& shot, const std::function<bool()>& wanted,
                 const std::string& keepAs) {
    const auto end = std::chrono::steady_clock::now() + 40s;
    while (std::chrono::steady_clock::now() < end) {
      if (sway_->grab(shot, ::testing::TempDir() + keepAs) && wanted()) return true;
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }
  bool footShows() {
    return sway_->msg({"-t", "get_tree"}).find("\"app_id\": \"foot\"") != std::string::npos;
  }
  void startFoot() {
    sway_->run(
        "foot -o font=monospace:size=8 -o colors.background=000000 sh -c 'echo foot; sleep 120' "
        ">/dev/null 2>&1 &");
    for (int i = 0; i < 200 && !footShows(); ++i) std::this_thread::sleep_for(50ms);
  }

  std::unique_ptr<HeadlessSway> sway_;
  TempDir dir_;
  std::string exe_;
};

TEST_F(WaylandWallpaper, BehindAWindowAndTheBarNoWindowOfItsOwnSnowFalling) {
  start();
  if (!sway_) return;
  auto wallpaper = run({"/s"});
  startFoot();
  ASSERT_TRUE(footShows());
  platform::gdi::Bitmap shot;
  // Snow right of and below the window; none inside the window (below its line of text) nor
  // on the bar between its button and its clock.
  const bool shows = grabUntil(
      shot, [&] { return snowIn(shot, 360, 0, 640, 440) > 20 && snowIn(shot, 0, 260, 640, 440) > 20; },
      "wayland_wallpaper.png");
  ASSERT_TRUE(shows) << wallpaper->err();
  EXPECT_EQ(snowIn(shot, 50, 100, 330, 230), 0) << "the window is above the wallpaper";
  EXPECT_EQ(snowIn(shot, 40, 462, 400, 480), 0) << "the bar is above the wallpaper";
  EXPECT_EQ(sway_->msg({"-t", "get_tree"}).find("vyrel2"), std::string::npos) << "no window of the tree";
  platform::gdi::Bitmap later;
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(sway_->grab(later));
  EXPECT_NE(shot.pixels(), later.pixels()) << "the snow falls";
  // sway reloaded starts its bar anew, after the wallpaper: the bar still shows.
  sway_->msg({"reload"});
  EXPECT_TRUE(grabUntil(
      shot, [&] { return snowIn(shot, 360, 0, 640, 440) > 20 && snowIn(shot, 40, 462, 400, 480) == 0; },
      "wayland_wallpaper_reloaded.png"));

  kill(wallpaper->pid(), SIGTERM);
  EXPECT_EQ(wallpaper->wait(20s), 0) << wallpaper->err();
  EXPECT_NE(dir_.read("vyrel2.ini").find("[vyrel2 WallPaperMode]"), std::string::npos);
  EXPECT_NE(dir_.read("vyrel2.ini").find("SNOWNUM="), std::string::npos) << "the section is written whole";
}

TEST_F(WaylandWallpaper, RestsWhileAFullScreenWindowHidesItNotOnAnotherWorkspace) {
  start(false);
  if (!sway_) return;
  auto wallpaper = run({"--out", dir_.file("out"), "/s"});
  startFoot();
  platform::gdi::Bitmap shot;
  ASSERT_TRUE(grabUntil(
      shot, [&] { return snowIn(shot, 360, 0, 640, 480) > 20; }, "wayland_wallpaper_rest.png"))
      << wallpaper->err();
  // A while of frames with the window floating (long enough for ten frames however loaded the
  // machine is), as long with it full screen, as long on another workspace: the frames written
  // and the processor time of each, side by side.
  struct Spell {
    size_t frames;
    long ticks;
  };
  auto spell = [&](std::chrono::milliseconds length, size_t enough) {
    const size_t f0 = filesIn(dir_.file("out"));
    const long t0 = cpuTicks(wallpaper->pid());
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < length || filesIn(dir_.file("out")) - f0 < enough) {
      if (std::chrono::steady_clock::now() - start > 30s) break;
      std::this_thread::sleep_for(100ms);
    }
    return std::make_pair(
        Spell{filesIn(dir_.file("out")) - f0, cpuTicks(wallpaper->pid()) - t0},
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
  };
  const auto [floating, length] = spell(3s, 10);
  sway_->msg({"[app_id=\"foot\"] fullscreen enable"});
  std::this_thread::sleep_for(1500ms);  // the pause is seen within a second
  const Spell fullScreen = spell(length, 0).first;
  sway_->msg({"[app_id=\"foot\"] fullscreen disable"});
  // Another workspace shows the same background: the wallpaper goes on.
  sway_->msg({"workspace", "2"});
  std::this_thread::sleep_for(500ms);
  const Spell otherWorkspace = spell(length, 0).first;
  ASSERT_GE(floating.frames, 10u);
  EXPECT_LE(fullScreen.frames, 1u) << floating.frames << " frames before";
  EXPECT_LT(fullScreen.ticks * 10, floating.ticks + 10) << fullScreen.ticks << " against " << floating.ticks;
  EXPECT_GE(otherWorkspace.frames, 3u) << floating.frames << " frames before";
  kill(wallpaper->pid(), SIGTERM);
  EXPECT_EQ(wallpaper->wait(20s), 0) << wallpaper->err();
}

TEST_F(WaylandWallpaper, EveryOutputHasItsPart) {
  start(false);
  if (!sway_) return;
  sway_->addOutput(320, 240);
  auto wallpaper = run({"/s"});
  platform::gdi::Bitmap shot;
  EXPECT_TRUE(grabUntil(
      shot, [&] { return snowIn(shot, 0, 0, 640, 480) > 20 && snowIn(shot, 640, 0, 960, 240) > 10; },
      "wayland_wallpaper_two_outputs.png"))
      << wallpaper->err();
  EXPECT_EQ(shot.width(), 960);
  kill(wallpaper->pid(), SIGTERM);
  EXPECT_EQ(wallpaper->wait(20s), 0) << wallpaper->err();
}

TEST_F(WaylandWallpaper, ASecondStartBringsItToTheFrontAKeyOrAClickSendsItBackStopEndsIt) {
  start();
  if (!sway_) return;
  auto wallpaper = run({"/s"});
  startFoot();
  platform::gdi::Bitmap shot;
  ASSERT_TRUE(grabUntil(
      shot, [&] { return snowIn(shot, 360, 0, 640, 440) > 20; }, "wayland_wallpaper_back.png"))
      << wallpaper->err();
  ASSERT_EQ(snowIn(shot, 50, 100, 330, 230), 0);

  // The second start ends at once; the first comes over every window and the bar.
  auto second = run({"/s"});
  EXPECT_EQ(second->wait(20s), 0) << second->err();
  EXPECT_TRUE(grabUntil(
      shot, [&] { return snowIn(shot, 50, 100, 330, 230) > 10 && snowIn(shot, 40, 462, 400, 480) > 0; },
      "wayland_wallpaper_front.png"))
      << wallpaper->err();
  // A key: behind the windows again at once.
  ASSERT_TRUE(sway_->type({"x"}));
  EXPECT_TRUE(grabUntil(
      shot, [&] { return snowIn(shot, 50, 100, 330, 230) == 0 && snowIn(shot, 360, 0, 640, 440) > 20; },
      "wayland_wallpaper_back_again.png"));
  // Once more to the front, and a click sends it back.
  auto third = run({"/s"});
  EXPECT_EQ(third->wait(20s), 0) << third->err();
  EXPECT_TRUE(grabUntil(
      shot, [&] { return snowIn(shot, 50, 100, 330, 230) > 10; }, "wayland_wallpaper_front_again.png"));
  ASSERT_TRUE(sway_->pointerTo(500, 300));
  ASSERT_TRUE(sway_->click(0));
  EXPECT_TRUE(grabUntil(
      shot, [&] { return snowIn(shot, 50, 100, 330, 230) == 0 && snowIn(shot, 360, 0, 640, 440) > 20; },
      "wayland_wallpaper_back_again.png"));

  const ProgramResult stop = runProgramFile(exe_, {"--stop"}, dir_.path(), sway_->env(), 60);
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(wallpaper->wait(20s), 0) << wallpaper->err();
  EXPECT_NE(dir_.read("vyrel2.ini").find("[vyrel2 WallPaperMode]"), std::string::npos);
  // Nothing runs now: --stop says so.
  const ProgramResult none = runProgramFile(exe_, {"--stop"}, dir_.path(), sway_->env(), 60);
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no live wallpaper is running"), std::string::npos) << none.err;
}

TEST_F(WaylandWallpaper, ThePictureSwaysConfigurationSetsIsUnderTheSnow) {
  // The user's sway configuration names a blue picture, which the wallpaper shows under its
  // snow; the compositor here runs with a green background of its own, so blue can only be ours.
  platform::gdi::Bitmap blue(64, 48);
  for (uint32_t& p : blue.pixels()) p = 0x2050A0;
  const std::string picture = dir_.file("blue.png");
  ASSERT_TRUE(platform::gdi::writePng(picture, blue));
  const std::string line = "output * bg " + picture + " fill\n";
  HeadlessSway::Options o;
  o.extraConfig = "output * bg #20A050 solid_color";
  sway_ = std::make_unique<HeadlessSway>(o);
  if (!sway_->ok()) GTEST_SKIP() << sway_->problem();
  exe_ = dir_.file("vyrel2.exe");
  std::filesystem::copy_file(VYREL2_EXE, exe_);
  dir_.write("vyrel2.ini", "[Vyrel2]\nSNOWNUM=3\n[vyrel2 WallPaperMode]\nFRAME=0\nDESKTOPBRIGHTNESS=10\n");
  std::filesystem::create_directories(dir_.file("home/.config/sway"));
  dir_.write("home/.config/sway/config", line);
  RunningProgram::Options ro;
  ro.workDir = dir_.path();
  ro.env = sway_->env();
  ro.env.insert(ro.env.end(), {"LP_NUM_THREADS=2", "DBUS_SESSION_BUS_ADDRESS=", "HOME=" + dir_.file("home"),
                               "XDG_CONFIG_HOME=", "XDG_CURRENT_DESKTOP=sway"});
  RunningProgram wallpaper(exe_, {"/s"}, ro);
  platform::gdi::Bitmap shot;
  auto blueAndSnow = [&] {
    int blueSeen = 0;
    for (int y = 10; y < 470; y += 8)
      for (int x = 10; x < 630; x += 8) {
        const uint32_t p = shot.pixel(x, y);
        const int r = (p >> 16) & 255, b = p & 255;
        if (b > r + 40) ++blueSeen;
      }
    return blueSeen > 1000 && snowIn(shot, 0, 0, 640, 480) > 100;
  };
  // swaybg's picture first; then the wallpaper's over it, which has snow.
  EXPECT_TRUE(grabUntil(shot, blueAndSnow, "wayland_wallpaper_sway_picture.png")) << wallpaper.err();
  kill(wallpaper.pid(), SIGTERM);
  EXPECT_EQ(wallpaper.wait(20s), 0) << wallpaper.err();
}

}  // namespace
