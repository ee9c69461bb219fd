// The pipeline shape the snow scene draws with (textured, lit without lights, alpha-tested
// at greater-or-equal, texture times diffuse), for benchmarks that drive the device's own
// shader directly.
#pragma once

#include "platform/gpu/device.h"
#include "platform/gpu/gl_shader.h"

inline platform::gpu::shader::Variant sceneShape(bool flat) {
  namespace gpu = platform::gpu;
  gpu::shader::Variant v;
  v.format = gpu::shader::kHasTexture;
  v.raster = gpu::shader::kLighting | (flat ? gpu::shader::kFlat : 0) | gpu::shader::kAlphaTest |
             gpu::CMP_GREATEREQUAL << 8;
  v.colorStage[0] = gpu::TOP_MODULATE;
  v.colorStage[1] = gpu::TA_TEXTURE;
  v.colorStage[2] = gpu::TA_CURRENT;
  v.alphaStage[0] = gpu::TOP_MODULATE;
  v.alphaStage[1] = gpu::TA_TEXTURE;
  v.alphaStage[2] = gpu::TA_DIFFUSE;
  return v;
}
