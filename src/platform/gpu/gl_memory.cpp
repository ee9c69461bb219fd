/*
 * Asks the GL driver how much video memory there is and how much is free, through whichever of two
 * vendor extensions it lists, and turns the KB answers into bytes. When active() is false or
 * neither extension is listed, the result keeps its default values.
 */
#include <cstring>

#include "platform/gpu/context.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/memory.h"

namespace platform::gpu {
namespace {

// Extension tokens (Khronos registry values).
constexpr GLenum kNvxTotalAvailableKb = 0x9048;
constexpr GLenum kNvxCurrentAvailableKb = 0x9049;
constexpr GLenum kAtiTextureFreeMemory = 0x87FC;

bool hasExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* ext = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (ext && std::strcmp(ext, name) == 0) return true;
  }
  return false;
}

}  // namespace

VideoMemory videoMemory() {
  VideoMemory m;
  if (!active()) return m;
  if (hasExtension("GL_NVX_gpu_memory_info")) {
    GLint total = 0, current = 0;
    glGetIntegerv(kNvxTotalAvailableKb, &total);
    glGetIntegerv(kNvxCurrentAvailableKb, &current);
    // Negative answers become 0 before the cast, since -1 would otherwise turn into a huge
    // unsigned size. The widening comes before the multiplication because 4194304 KB times 1024 no
    // longer fits in 32 bits.
    m.totalBytes = static_cast<uint64_t>(total > 0 ? total : 0) * 1024;
    m.freeBytes = static_cast<uint64_t>(current > 0 ? current : 0) * 1024;
  } else if (hasExtension("GL_ATI_meminfo")) {
    // Four values: free, largest free block, free auxiliary, largest auxiliary (KB); no total.
    GLint info[4] = {0, 0, 0, 0};
    glGetIntegerv(kAtiTextureFreeMemory, info);
    m.freeBytes = static_cast<uint64_t>(info[0] > 0 ? info[0] : 0) * 1024;
  }
  return m;
}

}  // namespace platform::gpu
