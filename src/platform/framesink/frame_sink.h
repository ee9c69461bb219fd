// Frame sinks: where presented frames go besides the window. Offscreen runs have no
// window, so the sink is the only output there.
//
// The PNG sink writes DIR/frame-00000.png, frame-00001.png, ... from a read-back of the
// presented rectangle of the back buffer (8-bit RGB, the fast zlib level). Its buffer is
// made on the first frame and reused, so frames of one size allocate nothing beyond what
// the PNG encoder needs. A sink that fails keeps failing quietly (frames are dropped);
// failed() tells.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/surface/surface.h"

namespace platform::framesink {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // The presented frame: rectangle `src` of the back buffer. False when it was not kept.
  virtual bool frame(surface::Surface& backBuffer, const surface::Rect& src) = 0;
  // Completes whatever the sink writes (a video file's trailer); frames after it are dropped.
  virtual void finish() {}
  virtual uint32_t frameCount() const = 0;
  virtual bool failed() const = 0;
};

// DIR must exist (it is not created here).
std::unique_ptr<FrameSink> createPngSink(const std::string& directory);

// An MP4 (H.264) video at `path`, written as frames arrive; finish() completes the file.
// The frames' time stamps are the program's clock at presentation.
std::unique_ptr<FrameSink> createVideoSink(const std::string& path);

// The name of frame n: "frame-00000.png".
std::string frameFileName(uint32_t n);

}  // namespace platform::framesink
