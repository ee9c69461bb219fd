#include "platform/framesink/frame_sink.h"

#include <cstdio>
#include <vector>

#include "platform/image/image_file.h"

namespace platform::framesink {
namespace {

class PngSink final : public FrameSink {
 public:
  explicit PngSink(std::string directory) : dir_(std::move(directory)) {
    if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
  }

  bool frame(surface::Surface& bb, const surface::Rect& src) override {
    if (failed_ || finished_) return false;
    const int w = bb.width(), h = bb.height();
    if (size_t(w) * size_t(h) != pixels_.size()) pixels_.assign(size_t(w) * size_t(h), 0);
    PixelBuffer all{pixels_.data(), w, h, w * 4, PixelFormat::X8R8G8B8};
    if (surface::readBack(bb, all) != surface::Result::Ok) return false;
    surface::Rect r = src;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > w) r.right = w;
    if (r.bottom > h) r.bottom = h;
    if (r.left >= r.right || r.top >= r.bottom) return false;
    PixelBuffer part{pixels_.data() + size_t(r.top) * w + r.left, r.width(), r.height(), w * 4,
                     PixelFormat::X8R8G8B8};
    if (!gdi::writePng(dir_ + frameFileName(count_), part)) {
      failed_ = true;
      return false;
    }
    ++count_;
    return true;
  }

  void finish() override { finished_ = true; }
  uint32_t frameCount() const override { return count_; }
  bool failed() const override { return failed_; }

 private:
  std::string dir_;
  std::vector<uint32_t> pixels_;
  uint32_t count_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace

std::string frameFileName(uint32_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05u.png", n);
  return name;
}

std::unique_ptr<FrameSink> createPngSink(const std::string& directory) {
  return std::make_unique<PngSink>(directory);
}

}  // namespace platform::framesink
