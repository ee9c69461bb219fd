#include "app/frame_output.h"

#include <filesystem>

#include "platform/os/os.h"
#include "platform/win/win.h"

bool FrameOutput::open(const FrameOutputOptions& options, std::string& error) {
  options_ = options;
  if (!options.outDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.outDir, ec);
    if (!std::filesystem::is_directory(options.outDir)) {
      error = "cannot create the frame directory '" + options.outDir + "'";
      return false;
    }
    png_ = platform::framesink::createPngSink(options.outDir);
  }
  if (!options.recordFile.empty()) video_ = platform::framesink::createVideoSink(options.recordFile);
  return true;
}

bool FrameOutput::frame(platform::surface::Surface& backBuffer, const platform::surface::Rect& src) {
  bool kept = true;
  if (png_) kept = png_->frame(backBuffer, src) && kept;
  if (video_) kept = video_->frame(backBuffer, src) && kept;
  ++count_;
  if (options_.frameMs) platform::os::advanceClock(options_.frameMs);
  if (options_.frames >= 0 && int64_t(count_) >= options_.frames && !closing_ && window_) {
    // The normal way out: the window's close runs the shutdown.
    closing_ = true;
    platform::win::postMessage(window_, platform::win::WM_CLOSE);
  }
  return kept;
}

void FrameOutput::finish() {
  if (png_) png_->finish();
  if (video_) video_->finish();
}

bool FrameOutput::failed() const { return (png_ && png_->failed()) || (video_ && video_->failed()); }
