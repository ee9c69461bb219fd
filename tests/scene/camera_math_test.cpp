// The stereo viewports and the look-at view.
#include "scene/camera_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Stereo, ViewportsAndAspect) {
  struct Case {
    int w, h;
    int left[4], right[4];
    float aspect;
  } cases[] = {{1024, 768, {0, 0, 512, 768}, {512, 0, 1024, 768}, 1.5f},
               {1365, 768, {0, 0, 682, 768}, {682, 0, 1365, 768}, 768.0f / 682.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    int v[4];
    scene::eyeViewport(0, c.w, c.h, v);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.left[i]);
    scene::eyeViewport(1, c.w, c.h, v);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.right[i]);
    EXPECT_FLOAT_EQ(scene::eyeAspect(c.w, c.h), c.aspect);
  }
  int v[4];
  scene::eyeViewport(1, 1365, 768, v);
  EXPECT_EQ(v[2] - v[0], 683);  // the odd column goes to eye 1
}

void transform(const zu4D::D3DMATRIX& m, const float p[3], float out[3]) {
  for (int j = 0; j < 3; ++j) out[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
}

TEST(LookAt, EyeZeroSeesTheOriginAtItsDistance) {
  const float eye[3] = {0.15f, 0, -6}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  zu4D::D3DMATRIX m;
  ASSERT_EQ(scene::lookAtMatrix(eye, target, up, &m), 1);
  float p[3];
  transform(m, target, p);
  EXPECT_NEAR(p[0], 0, 1e-5f);
  EXPECT_NEAR(p[1], 0, 1e-5f);
  EXPECT_NEAR(p[2], 6.0019f, 1e-4f);
  transform(m, eye, p);
  for (float c : p) EXPECT_NEAR(c, 0, 1e-5f);
  // x stays to the right, y up.
  const float right[3] = {1.15f, 0, -6};
  transform(m, right, p);
  EXPECT_GT(p[0], 0.9f);
}

TEST(LookAt, DegenerateInputs) {
  const float eye[3] = {0, 0, -6}, up[3] = {0, 1, 0};
  zu4D::D3DMATRIX m = zu4D::Identity();
  m.m[0][1] = 42;  // stays when refused
  EXPECT_EQ(scene::lookAtMatrix(eye, eye, up, &m), 0);
  EXPECT_EQ(m.m[0][1], 42);
  const float almost[3] = {0, 0, -6 + 1e-8f};
  EXPECT_EQ(scene::lookAtMatrix(eye, almost, up, &m), 0);

  // An up vector along the view direction falls back to y.
  const float target[3] = {0, 0, 0}, along[3] = {0, 0, 1};
  ASSERT_EQ(scene::lookAtMatrix(eye, target, along, &m), 1);
  EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);  // v = (0, 1, 0)
  // Looking straight up with y as up falls back to z.
  const float above[3] = {0, 10, -6};
  ASSERT_EQ(scene::lookAtMatrix(eye, above, up, &m), 1);
  EXPECT_NEAR(m.m[2][1], 1.0f, 1e-6f);  // v = (0, 0, 1)
}

}  // namespace
