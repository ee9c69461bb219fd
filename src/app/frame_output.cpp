#include "app/frame_output.h"

#include "platform/os/os.h"
#include "platform/win/win.h"

bool FrameOutput::open(const FrameOutputOptions& options, std::string& error) {
  options_ = options;
  // Paths that cannot take the frames are refused now, not found out after the whole render.
  if (!options.outDir.empty()) {
    if (std::string reason = platform::framesink::prepareDirectory(options.outDir); !reason.empty()) {
      error = "cannot write frames into '" + options.outDir + "': " + reason;
      return false;
    }
    png_ = platform::framesink::createPngSink(options.outDir);
  }
  if (!options.recordFile.empty()) {
    if (std::string reason = platform::framesink::prepareFile(options.recordFile); !reason.empty()) {
      error = "cannot record to '" + options.recordFile + "': " + reason;
      return false;
    }
    video_ = platform::framesink::createVideoSink(options.recordFile);
  }
  return true;
}

void FrameOutput::close() {
  if (closing_ || !window_) return;
  // The normal way out: the window's close runs the shutdown.
  closing_ = true;
  platform::win::postMessage(window_, platform::win::WM_CLOSE);
}

bool FrameOutput::frame(platform::surface::Surface& backBuffer, const platform::surface::Rect& src) {
  bool kept = true;
  if (png_) kept = png_->frame(backBuffer, src) && kept;
  if (video_) kept = video_->frame(backBuffer, src) && kept;
  ++count_;
  if (options_.frameMs) platform::os::advanceClock(options_.frameMs);
  // A write that failed fails the run: rendering on would only lose more frames.
  if (failed()) close();
  if (options_.frames >= 0 && int64_t(count_) >= options_.frames) close();
  return kept;
}

void FrameOutput::finish() {
  if (png_) png_->finish();
  if (video_) video_->finish();
}

bool FrameOutput::failed() const { return (png_ && png_->failed()) || (video_ && video_->failed()); }

std::string FrameOutput::error() const {
  if (png_ && png_->failed()) return png_->error();
  if (video_ && video_->failed()) return video_->error();
  return {};
}
