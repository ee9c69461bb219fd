// Internals shared by the surface module's files (CPU side and GL side).
#pragma once

#include <optional>

#include "platform/surface/surface.h"

namespace platform::surface {

struct Access {
  // CPU side (surface.cpp)
  static PixelBuffer view(Surface& s);  // the whole CPU copy
  static void markDirty(Surface& s, int top, int bottom);

  // GL side (surface/gl_surface.cpp)
  static bool glValid(const Surface& s);  // its GL objects belong to the current context
  static bool createBackBufferObjects(Surface& s);
  static void releaseGl(Surface& s);
  static unsigned ensureTexture(Surface& s);
  // Back buffer <-> its CPU copy, rows of `r` only; writeRect leaves those rows of the CPU
  // copy in GL order (the GPU then owns the pixels again).
  static void readRect(Surface& s, const Rect& r);
  static void writeRect(Surface& s, const Rect& r);
  static Result gpuCopy(Surface& dst, Surface& src, const Rect& srcRect, const Rect& dstRect,
                        const Rect& clip, std::optional<uint32_t> key);
  static Result gpuFill(Surface& dst, const Rect& r, uint32_t value);
  // Compresses a whole-surface A8R8G8B8 image into a DXT surface (its blocks and texture).
  static Result compressInto(Surface& dst, const PixelBuffer& argb);
  static Result setSamples(Surface& bb, int samples);
  static Result presentGl(Surface& bb, const Rect& src, const Rect& dst);

  // The queue of queueCopy (surface/gl_surface.cpp): one target, one source at a time.
  // queueGpu adds a copy already clipped to the target (d inside it, s the same size);
  // flushFor draws the queue before `s` is changed (it is the queue's target or source),
  // flushForRead before `s` is read (reading the source changes nothing), dropFor forgets
  // the queue when its target goes.
  static void queueGpu(Surface& target, Surface& src, const Rect& s, const Rect& d);
  static void flushFor(const Surface& s);
  static void flushForRead(const Surface& s);
  static void flushQueue();
  static void dropFor(const Surface& s);
};

}  // namespace platform::surface
