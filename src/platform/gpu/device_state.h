// Internals of the 3D device: the state record the program sets (exactly what
// GetRenderState and friends return) and which parts of the GL side it invalidates.
#pragma once

#include <cstdint>

#include "platform/gpu/device.h"

namespace platform::gpu::detail {

// Groups of GL state (or uniforms) that a change of the record makes stale.
enum Dirty : uint32_t {
  kDirtyTransform = 1u << 0,
  kDirtyViewport = 1u << 1,
  kDirtyMaterial = 1u << 2,
  kDirtyAmbient = 1u << 3,
  kDirtySources = 1u << 4,
  kDirtyRaster = 1u << 5,  // lighting, specular, shading, alpha test
  kDirtyStage = 1u << 6,
  kDirtyFactor = 1u << 7,
  kDirtyBlend = 1u << 8,
  kDirtyFill = 1u << 9,
  kDirtyCull = 1u << 10,
  kDirtySampler = 1u << 11,
  kDirtyTexture = 1u << 12,
  kDirtyDither = 1u << 13,
  kDirtyAll = (1u << 14) - 1,
};

struct StateRecord {
  uint32_t rs[kRenderStateCount];
  uint32_t tss[kTextureStageCount][kTextureStageStateCount];
  Matrix world, view, projection;
  Viewport viewport;
  Material material;
  surface::Surface* texture[kTextureStageCount];
};

// The states of a new device on a target of this size.
void setDefaults(StateRecord& s, uint32_t targetWidth, uint32_t targetHeight);

// What a change of render state `state` / stage-0 state `type` makes stale (0: nothing drawn depends on it).
uint32_t dirtyOfRenderState(uint32_t state);
uint32_t dirtyOfStageState(uint32_t type);

}  // namespace platform::gpu::detail
