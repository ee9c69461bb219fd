// Where presented frames go besides the window, and the run limits of the command
// line: --out DIR (PNG frames), --record FILE (MP4), --frames N (end after N presented
// frames through the normal close) and --frame-ms MS (the virtual clock's step per frame).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/framesink/frame_sink.h"

struct FrameOutputOptions {
  std::string outDir;
  std::string recordFile;
  int64_t frames = -1;  // -1: no limit
  uint32_t frameMs = 0;
};

// A sink that hands every frame to the PNG and video sinks asked for, advances the clock
// by frameMs and, at the limit or at the first write that fails, posts WM_CLOSE to `window()`.
class FrameOutput final : public platform::framesink::FrameSink {
 public:
  // False with a message in `error` (the path and the reason) when an output cannot work: DIR
  // cannot be made or written into, FILE's directory is missing or takes no file, FILE is not a
  // regular file.
  bool open(const FrameOutputOptions& options, std::string& error);
  // The window that gets the close at the limit.
  void setWindow(uintptr_t hwnd) { window_ = hwnd; }

  bool frame(platform::surface::Surface& backBuffer, const platform::surface::Rect& src) override;
  void finish() override;
  uint32_t frameCount() const override { return count_; }
  bool failed() const override;
  // The failed write's file and reason.
  std::string error() const override;

  // Nothing to write and no limit: the sink need not be installed.
  bool idle() const { return !png_ && !video_ && options_.frames < 0 && options_.frameMs == 0; }

 private:
  void close();

  FrameOutputOptions options_;
  std::unique_ptr<platform::framesink::FrameSink> png_, video_;
  uintptr_t window_ = 0;
  uint32_t count_ = 0;
  bool closing_ = false;
};
