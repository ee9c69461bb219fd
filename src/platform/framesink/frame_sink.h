// Frame sinks: where presented frames go besides the window. Offscreen runs have no
// window, so the sink is the only output there.
//
// The PNG sink writes DIR/frame-00000.png, frame-00001.png, ... from a read-back of the
// presented rectangle of the back buffer (8-bit RGB, the fast zlib level). Its buffer is
// made on the first frame and reused, so frames of one size allocate nothing beyond what
// the PNG encoder needs. A sink that fails keeps failing quietly (frames are dropped);
// failed() tells, and error() says which file and why.
//
// Before a run, prepareDirectory() and prepareFile() check (and make) where the frames will go,
// so that a path that cannot work is refused before the first frame instead of after the run.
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
  // "<path>: <reason>" of the failure; empty while none.
  virtual std::string error() const { return {}; }
};

// Makes the directory (and its parents) when missing and checks that a file can be created in
// it. Empty when it can take frames; else the reason ("Permission denied", "is not a
// directory", "File name too long", ...).
std::string prepareDirectory(const std::string& directory);
// Checks that a video can be written at path: its directory exists and takes a new file, and
// whatever is there already is a regular file we may write. Makes nothing. Empty when fine; else
// the reason, naming the directory when it is the directory that fails.
std::string prepareFile(const std::string& path);

// DIR must exist (it is not created here).
std::unique_ptr<FrameSink> createPngSink(const std::string& directory);

// An MP4 (H.264) video at `path`, written as frames arrive; finish() completes the file.
// The frames' time stamps are the program's clock at presentation.
std::unique_ptr<FrameSink> createVideoSink(const std::string& path);

// The name of frame n: "frame-00000.png".
std::string frameFileName(uint32_t n);

}  // namespace platform::framesink
