// The screen's pixels on Wayland: each output copied by zwlr_screencopy_manager_v1 into a
// shared-memory buffer of ours, put together at the outputs' places in the layout.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/win/wayland_internal.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace platform::win::wayland {

namespace {

// Copies the screen by asking the compositor for one frame per output and drawing each into a
// common pixel array. The listener functions only record in a Copy what the compositor said;
// copyOutput() dispatches events until the record shows the buffer's description, supplies a
// matching buffer, then dispatches again until the copy is ready or failed.
// WaylandBackend::capture() sets up a private event queue for this and calls copyOutput() for each
// output in turn. The two free functions at the end give access when the current backend is the
// Wayland one.
struct Copy {
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool offered = false;    // a shared-memory buffer was described
  bool described = false;  // every buffer kind was described (version 3), or one was (older)
  bool yInvert = false;
  bool ready = false, failed = false;
};

void copyBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
                uint32_t stride) {
  auto* c = static_cast<Copy*>(data);
  // A format of the two 32-bit ones replaces whatever was held before; another format is held only
  // while nothing else has been offered.
  if (format != WL_SHM_FORMAT_XRGB8888 && format != WL_SHM_FORMAT_ARGB8888) {
    if (c->offered) return;
  }
  c->format = format;
  c->width = width;
  c->height = height;
  c->stride = stride;
  c->offered = true;
}
void copyFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  static_cast<Copy*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void copyReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
  static_cast<Copy*>(data)->ready = true;
}
void copyFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Copy*>(data)->failed = true; }
// Events of no use here still need a handler, as libwayland aborts when an event meets a null
// listener slot.
void copyDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void copyDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void copyBufferDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<Copy*>(data)->described = true; }
const zwlr_screencopy_frame_v1_listener kCopyListener = {copyBuffer, copyFlags,  copyReady,     copyFailed,
                                                         copyDamage, copyDmabuf, copyBufferDone};

// One output into `out` at `place` (screen coordinates), scaled to the place's size when the
// output's pixels are more (a scaled output) or fewer.
bool copyOutput(WaylandBackend& b, wl_event_queue* queue, zwlr_screencopy_manager_v1* manager,
                const Output& o, const Rect& place, std::vector<uint32_t>& out, int outWidth) {
  // The listener writes into this local through a pointer, so the frame must be destroyed before
  // the function returns.
  Copy c;
  zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(manager, 0, o.output);
  zwlr_screencopy_frame_v1_add_listener(frame, &kCopyListener, &c);
  // From version 3 a closing event follows the buffer descriptions, so all are awaited. Older
  // versions send no such event, and the first description has to do.
  const bool announcesAll = zwlr_screencopy_frame_v1_get_version(frame) >= 3;
  while (!c.failed && !(announcesAll ? c.described : c.offered))
    if (wl_display_dispatch_queue(b.display_, queue) < 0) break;
  bool ok = false;
  // The stride check keeps the reads of four bytes per pixel below inside each row.
  if (!c.failed && c.offered && c.width > 0 && c.height > 0 && c.stride >= c.width * 4) {
    const size_t size = size_t(c.stride) * c.height;
    const int fd = memfd_create("vyrel2-screencopy", MFD_CLOEXEC);
    void* pixels = fd >= 0 && ftruncate(fd, off_t(size)) == 0
                       ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (pixels != MAP_FAILED) {
      wl_shm_pool* pool = wl_shm_create_pool(b.shm_, fd, int32_t(size));
      wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(c.width), int32_t(c.height),
                                                    int32_t(c.stride), c.format);
      // The buffer keeps the pool's memory alive, so the pool object can go at once.
      wl_shm_pool_destroy(pool);
      zwlr_screencopy_frame_v1_copy(frame, buffer);
      while (!c.ready && !c.failed)
        if (wl_display_dispatch_queue(b.display_, queue) < 0) break;
      if (c.ready) {
        const int pw = place.width(), ph = place.height();
        for (int y = 0; y < ph; ++y) {
          const int outY = place.top + y;
          // The negative test comes first, since the conversion to size_t would turn -1 into a
          // huge number. For a 1920 x 1080 result, row 1080 gives 2073600, equal to the size, and
          // is skipped.
          if (outY < 0 || size_t(outY) * size_t(outWidth) >= out.size()) continue;
          // Nearest source row: with 2160 source rows for a place 1080 high, y = 1079 gives 2158.
          // As y stays below ph, sy stays below c.height. An inverted frame turns 2158 into 2159 -
          // 2158 = 1.
          uint32_t sy = uint32_t(int64_t(y) * c.height / ph);
          if (c.yInvert) sy = c.height - 1 - sy;
          const auto* row =
              reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(pixels) + size_t(sy) * c.stride);
          uint32_t* to = out.data() + size_t(outY) * size_t(outWidth);
          for (int x = 0; x < pw; ++x) {
            const int outX = place.left + x;
            if (outX < 0 || outX >= outWidth) continue;
            // Clears the top byte, which is alpha or undefined: 0xFF336699 becomes 0x00336699.
            to[outX] = row[uint32_t(int64_t(x) * c.width / pw)] & 0xFFFFFF;
          }
        }
        ok = true;
      }
      wl_buffer_destroy(buffer);
      munmap(pixels, size);
    }
    if (fd >= 0) close(fd);
  }
  zwlr_screencopy_frame_v1_destroy(frame);
  return ok;
}

}  // namespace

bool WaylandBackend::capture(std::vector<uint32_t>& pixels, int& width, int& height) {
  if (lost_ || !screencopy_ || !shm_) return false;
  width = screenWidth();
  height = screenHeight();
  if (width <= 0 || height <= 0) return false;
  // Zero is black, which remains wherever no output lies or an output's copy failed.
  pixels.assign(size_t(width) * size_t(height), 0);
  // The copies' events come on a queue of their own, so nothing else is handled meanwhile.
  wl_event_queue* queue = wl_display_create_queue(display_);
  // Objects made through the wrapper start out on its queue, so no event of a new frame can land
  // on the backend's usual queue. Setting the queue on screencopy_ itself would move that shared
  // object too.
  auto* manager = static_cast<zwlr_screencopy_manager_v1*>(wl_proxy_create_wrapper(screencopy_));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager), queue);
  bool ok = true;
  for (const auto& o : outputs_)
    ok = copyOutput(*this, queue, manager, *o, outputRect(*o), pixels, width) && ok;
  // The queue goes last, after the wrapper and the frames that were attached to it.
  wl_proxy_wrapper_destroy(manager);
  wl_event_queue_destroy(queue);
  return ok;
}

bool captureScreen(std::vector<uint32_t>& pixels, int& width, int& height) {
  auto* b = dynamic_cast<WaylandBackend*>(currentBackend());
  return b && b->capture(pixels, width, height);
}

// Tells only that the needed globals are bound; a capture may still fail.
bool canCaptureScreen() {
  auto* b = dynamic_cast<WaylandBackend*>(currentBackend());
  return b && b->screencopy_ && b->shm_;
}

}  // namespace platform::win::wayland
