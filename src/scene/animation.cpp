// The scene's own values between start-up and the frames: the per-object constants, the
// motion constants, and the animation advanced after every frame.
#include <algorithm>
#include <cmath>

#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "platform/gpu/device.h"
#include "scene/scene.h"

int32_t objectFrameOffset[100] = {};
float objectShade[100] = {};

namespace scene {

namespace {

constexpr float kDegrees = 0.017453289f;  // degrees to radians, as the tables were built
Animation state;

void fillObjectFrameOffsets() {
  // A permutation of 0 to 99, so no two objects share an offset: i = 0 gives 99, 1 gives 89, 10
  // gives 98 and 99 gives 0.
  for (int i = 0; i < 100; ++i) objectFrameOffset[i] = 99 - 10 * (i % 10) - i / 10;
}

void computeObjectShading() {
  float maxDepth = 0.0f;
  for (float d : objectDepth) maxDepth = std::max(maxDepth, d);
  // Scales depths so that the deepest object gets o = 10; when no depth is above zero, o stays 0
  // and nothing is divided by zero. objectDepth must be filled before this runs.
  const float u = 0.1f * maxDepth;
  float s[100];
  float m = 100.0f;
  for (int i = 0; i < 100; ++i) {
    const float o = u > 0 ? objectDepth[i] / u : 0.0f;
    float v = std::sin((o / 11.0f * 160.0f + 20.0f) * kDegrees);
    if (o >= 3.0f) v *= 1.0f - (o - 3.0f) / 7.0f * 0.2f;
    if (settings.HANDPAINTED == 1 || settings.LOGOMODE == 1) {
      const float b = static_cast<float>(settings.DESKTOPBRIGHTNESS);
      // Replaces the sine curve above: brightness 10 gives a flat 1.0, brightness 0 falls from 1.0
      // at o = 0 to 0.3 at o = 10.
      v = std::cos(o * 9.0f * kDegrees) * ((10.0f - b) * 0.1f * 0.7f) + (b * 0.1f * 0.7f + 0.3f);
    }
    if (settings.LIGHTING == 0) v = 1.0f;
    s[i] = v;
    m = std::min(m, v);
  }
  const float stretch = static_cast<float>(settings.SNOWSIZE) * 0.05f + 0.8f;
  // Stretches the contrast around the darkest shade m, which itself stays put; SNOWSIZE 4 gives a
  // factor of 1.0 and changes nothing.
  for (int i = 0; i < 100; ++i) objectShade[i] = m + (s[i] - m) * stretch;
}

void computeMotionConstants() {
  Animation& a = state;
  const float size = static_cast<float>(settings.SNOWSIZE) * 0.2f;
  a.flakeScale = size * size;
  const float move = static_cast<float>(settings.MOVESPEED) * 0.2f;
  const float fall = static_cast<float>(settings.FALLSPEED) * 0.2f;
  a.swayAmplitude = move * move * move * 0.02f * a.flakeScale;
  a.bobAmplitude = move * 0.02f * a.flakeScale;
  a.fallStep = fall * fall * fall * 0.02f * a.flakeScale;
}

}  // namespace

Animation& animation() { return state; }

void prepare() {
  // Must come before computeMotionConstants(), which writes its results into state.
  state = Animation{};
  fillObjectFrameOffsets();
  computeObjectShading();
  computeMotionConstants();
  if (platform::gpu::Device* device = zu4D::Cache().device) {
    device->SetRenderState(platform::gpu::RENDERSTATE_CLIPPING, 0);
    device->SetRenderState(platform::gpu::RENDERSTATE_LOCALVIEWER, 0);
    device->SetRenderState(platform::gpu::RENDERSTATE_COLORKEYENABLE, 0);
  }
  applySceneStates();
}

void advance() {
  Animation& a = state;
  // The tables keep the amplitudes of the first call, so a later change to those has no effect
  // until tablesBuilt is cleared.
  if (!a.tablesBuilt) {
    for (int i = 0; i < 360; ++i)
      a.swayTable[i] = std::cos(static_cast<float>(i) * kDegrees) * a.swayAmplitude;
    for (int j = 0; j < 100; ++j)
      a.bobTable[j] =
          a.bobAmplitude * std::cos(static_cast<float>(j) * 3.6f * kDegrees) - 0.25f * a.bobAmplitude;
    a.tablesBuilt = 1;
  }
  const bool slow = settings.SAKURA == 1 && settings.SLOWMOTION != 0;
  const float d = slow ? static_cast<float>(1 << settings.SLOWMOTION) : 1.0f;
  const float f0 = 0.01f * a.flakeScale + a.fallStep;
  for (int i = 0; i < 100; ++i) {
    int phase = static_cast<int>(a.swayPhase - 9.0f * objectDepth[i]);
    if (phase < 0) phase += 360;
    // Depths beyond 40 would leave the table; wrap them the same way.
    phase = ((phase % 360) + 360) % 360;
    if (settings.BLUR_AND_NO_WINDCHANGE == 1) phase = 0;
    float& sway = objectSwayOffset[i];
    sway += a.swayTable[phase] / d;
    // Wraps by the full width and keeps the overshoot: with a half-width of 5, 5.2 becomes -4.8.
    // One correction per call suffices only while a step is shorter than the full width.
    if (sway > objectHalfWidth[i])
      sway -= 2.0f * objectHalfWidth[i];
    else if (sway < -objectHalfWidth[i])
      sway += 2.0f * objectHalfWidth[i];
    float& fall = objectFallOffset[i];
    // bobTable is indexed by object, not by phase, so it varies the common step f0 from object to
    // object.
    fall -= (f0 + a.bobTable[i]) / d;
    if (fall < -objectHalfHeight[i])
      fall += 2.0f * objectHalfHeight[i];
    else if (fall > objectHalfHeight[i])
      fall -= 2.0f * objectHalfHeight[i];
  }
  if (settings.SAKURA == 1 && (settings.SLOWMOTION == 1 || settings.SLOWMOTION == 2)) {
    if (settings.SLOWMOTION != a.lastSlowMotion) {
      a.slowCounter = 0;
      a.subFrame = 0;
    }
    a.lastSlowMotion = settings.SLOWMOTION;
    // A bit mask matching the divisor d: SLOWMOTION 1 advances frameIndex on every 2nd call, 2 on
    // every 4th. As both counters are zeroed together on a change, subFrame returns to 0 on the
    // call that advances frameIndex.
    const int m = settings.SLOWMOTION == 1 ? 1 : 3;
    ++a.slowCounter;
    if ((a.slowCounter & m) == 0) ++a.frameIndex;
    a.subFrame = (a.subFrame + 1) & m;
  } else {
    ++a.frameIndex;
  }
  a.frameIndex %= 100;
  a.swayPhase += 0.1f / d;
  if (a.swayPhase >= 360.0f) a.swayPhase -= 360.0f;
}

}  // namespace scene
