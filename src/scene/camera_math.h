// The camera's arithmetic, apart from the device: the stereo viewports and aspect, and
// the look-at view matrix.
#pragma once

#include "gfx/d3d/zu_4d.h"

namespace scene {

// Eye 0 takes the left W div 2 columns, eye 1 the rest: left, top, right, bottom.
void eyeViewport(int eye, int width, int height, int out[4]);
// H / (W div 2), the same for both eyes.
float eyeAspect(int width, int height);
// The view from `eye` towards `target` with `up`; 0 (and *out unchanged) when the target
// is at the eye or no up direction can be found.
int lookAtMatrix(const float eye[3], const float target[3], const float up[3], zu4D::D3DMATRIX* out);
// The eye point lookAtOrigin used last.
const float* lastEye();

}  // namespace scene
