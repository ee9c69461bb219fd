// The scene's animation between frames (slow motion, wrapping, the frame loop) and what
// prepare sets up before the first frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "config/settings.h"
#include "scene/scene.h"

namespace {

class Animation : public ::testing::Test {
 protected:
  // The settings, the object arrays and the animation are global, so each test starts by
  // overwriting what an earlier one left.
  void SetUp() override {
    resetSettings();
    for (int i = 0; i < 100; ++i) {
      objectDepth[i] = 0.0f;
      // Half sizes this large keep offsets from wrapping unless a test shrinks them.
      objectHalfWidth[i] = objectHalfHeight[i] = 1e6f;
      objectSwayOffset[i] = objectFallOffset[i] = 0.0f;
    }
    restart();
  }
  // The animation at its start with round motion constants.
  static void restart() {
    // A reference, so the assignment resets the shared animation itself. Settings and object
    // offsets stay as they are.
    scene::Animation& a = scene::animation();
    a = scene::Animation{};
    a.flakeScale = 1.0f;
    a.swayAmplitude = 0.04f;
    a.bobAmplitude = 0.02f;
    a.fallStep = 0.02f;
  }
  static const scene::Animation& state() { return scene::animation(); }
};

TEST_F(Animation, PetalSlowMotionX4AdvancesEveryFourthFrameAtAQuarterOfTheSpeed) {
  scene::advance();  // normal speed, for the reference increments
  const float sway1 = objectSwayOffset[5], fall1 = objectFallOffset[5];
  EXPECT_EQ(state().frameIndex, 1);
  EXPECT_FLOAT_EQ(state().swayPhase, 0.1f);

  restart();
  // restart() leaves the offsets alone; without this the first call's movement would be added to
  // the sums below.
  for (int i = 0; i < 100; ++i) objectSwayOffset[i] = objectFallOffset[i] = 0.0f;
  settings.SAKURA = 1;
  settings.SLOWMOTION = 2;
  std::vector<int> index, sub;
  for (int frame = 0; frame < 8; ++frame) {
    scene::advance();
    index.push_back(state().frameIndex);
    sub.push_back(state().subFrame);
  }
  // subFrame counts 1, 2, 3 and returns to 0 on the fourth call, when frameIndex steps. The phase
  // and offsets move on each call by a quarter step, so 8 calls equal two at normal speed.
  EXPECT_EQ(index, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 2}));
  EXPECT_EQ(sub, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0}));
  EXPECT_NEAR(state().swayPhase, 8 * 0.025f, 1e-6);
  EXPECT_NEAR(objectSwayOffset[5], 8 * sway1 / 4, 1e-6);
  EXPECT_NEAR(objectFallOffset[5], 8 * fall1 / 4, 1e-6);
}

TEST_F(Animation, SlowMotionX2AndOtherKindsIgnoreIt) {
  settings.SAKURA = 1;
  settings.SLOWMOTION = 1;
  for (int frame = 0; frame < 6; ++frame) scene::advance();
  EXPECT_EQ(state().frameIndex, 3);
  EXPECT_NEAR(state().swayPhase, 6 * 0.05f, 1e-6);

  restart();
  // SLOWMOTION is still 1 here, so the six index steps show that it is ignored for snow.
  settings.SAKURA = 0;  // snow has no slow motion
  for (int frame = 0; frame < 6; ++frame) scene::advance();
  EXPECT_EQ(state().frameIndex, 6);
}

TEST_F(Animation, OffsetsWrapInsideTheObjectAndFrameIndexLoops) {
  objectHalfWidth[0] = 0.05f;  // one sway step of 0.04 twice leaves it
  objectHalfHeight[0] = 0.05f;
  for (int frame = 0; frame < 2; ++frame) scene::advance();
  // Two steps reach 0.08, past the half width 0.05, and the wrap takes off the full width of 0.1.
  EXPECT_NEAR(objectSwayOffset[0], 0.08f - 0.1f, 1e-6);
  EXPECT_LE(std::fabs(objectFallOffset[0]), 0.05f);
  // With the two calls above this makes 100, one full loop.
  for (int frame = 0; frame < 98; ++frame) scene::advance();
  EXPECT_EQ(state().frameIndex, 0);
}

TEST_F(Animation, PrepareStartsTheAnimationAgainFromTheSettings) {
  // Moves the animation off its start, so that the zeros below prove a reset.
  for (int frame = 0; frame < 5; ++frame) scene::advance();
  settings.SNOWSIZE = 5;  // flake scale 1
  settings.MOVESPEED = 10;
  settings.FALLSPEED = 5;
  scene::prepare();
  const scene::Animation& a = state();
  EXPECT_EQ(a.frameIndex, 0);
  EXPECT_EQ(a.swayPhase, 0.0f);
  EXPECT_EQ(a.tablesBuilt, 0);
  EXPECT_FLOAT_EQ(a.flakeScale, 1.0f);
  EXPECT_FLOAT_EQ(a.swayAmplitude, 8 * 0.02f);
  EXPECT_FLOAT_EQ(a.bobAmplitude, 2 * 0.02f);
  EXPECT_FLOAT_EQ(a.fallStep, 0.02f);
  // Slot i draws object 99 - 10 x (i mod 10) - (i div 10): back to front in columns.
  EXPECT_EQ(objectFrameOffset[0], 99);
  EXPECT_EQ(objectFrameOffset[1], 89);
  EXPECT_EQ(objectFrameOffset[10], 98);
  EXPECT_EQ(objectFrameOffset[99], 0);
}

TEST_F(Animation, ShadingIsFlatWithoutLighting) {
  // SetUp left all depths equal; spread out, objects 0 and 50 lie 10 apart and can be shaded
  // differently.
  for (int i = 0; i < 100; ++i) objectDepth[i] = 0.2f * float(i);
  settings.LIGHTING = 1;
  scene::prepare();
  EXPECT_NE(objectShade[0], objectShade[50]);
  settings.LIGHTING = 0;
  scene::prepare();
  for (int i = 0; i < 100; ++i) EXPECT_FLOAT_EQ(objectShade[i], 1.0f) << i;
}

}  // namespace
