// Video memory figures, where the GL driver tells them (GL_NVX_gpu_memory_info or
// GL_ATI_meminfo). Software renderers and most Mesa drivers tell nothing: both figures 0.
#pragma once

#include <cstdint>

namespace platform::gpu {

struct VideoMemory {
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
};
// Needs the current context; zeros without one or without a driver that reports.
VideoMemory videoMemory();

}  // namespace platform::gpu
