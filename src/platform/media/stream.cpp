// The stream: the decoder on its own thread, the two frame surfaces, the stream clock and
// the sound feed.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/audio/audio.h"
#include "platform/media/internal.h"
#include "platform/os/os.h"
#include "platform/surface/surface.h"

namespace platform::media {
namespace {

constexpr int64_t kUnitsPerMs = kUnitsPerSecond / 1000;
constexpr int64_t kSoundLead = kUnitsPerSecond * 3 / 10;  // queued ahead of what is heard
constexpr int64_t kDriftLimit = 80 * kUnitsPerMs;         // the clock follows the sound beyond this
constexpr uint32_t kSoundStallMs = 250;                   // sound not moving for this long: ignored

// Names every picture that becomes a front frame, across streams: the planes' textures are
// uploaded again only for a new one.
uint64_t pictureSerial = 0;

// The one stream whose sound goes to the device.
std::atomic<const void*> soundOwner{nullptr};

}  // namespace

struct Stream::Impl {
  const ffmpeg::Library* ff = nullptr;
  int fd = -1;
  std::unique_ptr<detail::Decoder> decoder = std::make_unique<detail::Decoder>();
  int64_t duration = 0;
  int width = 0, height = 0;
  bool sound = false;  // this stream feeds the device
  int soundRate = 0, soundChannels = 0, soundBufferFrames = 0;

  // Program thread only.
  std::unique_ptr<surface::Surface> surfaces[2];
  AVFrame* planes[2] = {nullptr, nullptr};  // the decoded pictures kept as planes, per surface
  int front = 0;
  detail::Frame frontWindow{};
  uint64_t frontSerial = 0;  // raised with every new front frame
  bool running = false;
  int64_t base = 0;        // stream time at anchorMs
  uint32_t anchorMs = 0;   // clock reading when base was taken (while running)
  int64_t lastTime = 0;    // the clock never goes back except by a seek
  int64_t lastSound = -1;  // last audio clock seen, and when it last moved
  uint32_t lastSoundMoveMs = 0;

  // Shared with the decoder thread, under m.
  std::mutex m;
  std::condition_variable wake;  // to the decoder thread
  std::condition_variable done;  // to the program thread
  bool quit = false;
  // The back surface is handed to the decoder (locked, its pixels in `target`) as soon as it is
  // free, so decoding runs one frame ahead of the requests; a request then mostly finds its
  // frame done. A frame decoded before a seek is decoded again.
  bool handed = false;
  bool decoded = false;    // the decoder is done with the back surface
  bool requested = false;  // the program has asked for the frame in it
  Result outcome = Result::Ok;
  detail::Frame window{};
  uint8_t* target = nullptr;
  int targetPitch = 0;
  AVFrame* targetPlanes = nullptr;  // the back planes when the picture may stay as planes
  bool wantPlanes = false;
  uint64_t generation = 0;  // raised by every seek
  uint64_t jobGeneration = 0;
  bool seekWanted = false;
  int64_t seekTarget = 0;
  bool feeding = false;  // the stream runs with sound: keep the device's queue filled
  uint64_t soundGeneration = 0;
  int64_t soundEnd = -1;  // stream time at the end of what was queued (this generation)
  std::atomic<int64_t> framesDecoded{0};
  std::atomic<int64_t> framesDropped{0};
  std::atomic<int64_t> dataDuration{0};  // the decoder's length, shorter for a cut file
  // The stream time the frame being decoded must reach, as the program last read the clock:
  // frames before it are dropped unconverted (the decoder reads it at every picture).
  std::atomic<int64_t> catchUp{0};
  std::thread thread;

  void decoderLoop();
  void feedSound(std::unique_lock<std::mutex>& lock);
  bool hand();
  void settle();
  bool fresh() const { return decoded && jobGeneration == generation; }
  void collect();
  int64_t soundClock();
};

// ---- The decoder thread -----------------------------------------------------------------

void Stream::Impl::decoderLoop() {
  std::unique_lock<std::mutex> lock(m);
  while (!quit) {
    if (seekWanted) {
      const int64_t at = seekTarget;
      const uint64_t gen = generation;
      seekWanted = false;
      lock.unlock();
      if (sound) audio::clearQueue();
      decoder->seek(at);
      lock.lock();
      soundGeneration = gen;
      soundEnd = -1;
      continue;
    }
    if (handed && !decoded) {
      uint8_t* pixels = target;
      const int pitch = targetPitch;
      AVFrame* planeTarget = targetPlanes;
      const uint64_t gen = generation;
      lock.unlock();
      detail::Frame w{};
      const Result r = pixels ? decoder->nextFrame(pixels, pitch, &w, &catchUp, planeTarget) : Result::Failed;
      framesDecoded.store(decoder->framesDecoded(), std::memory_order_relaxed);
      framesDropped.store(decoder->framesDropped(), std::memory_order_relaxed);
      dataDuration.store(decoder->duration(), std::memory_order_relaxed);
      lock.lock();
      outcome = r;
      window = w;
      jobGeneration = gen;
      decoded = true;
      done.notify_all();
      continue;
    }
    if (feeding) {
      feedSound(lock);
      if (quit || seekWanted || (handed && !decoded)) continue;
      wake.wait_for(lock, std::chrono::milliseconds(10));
    } else {
      wake.wait(lock);
    }
  }
}

// Tops the device's queue up to the lead; called with the lock held, drops it meanwhile.
void Stream::Impl::feedSound(std::unique_lock<std::mutex>& lock) {
  const uint64_t gen = soundGeneration;
  lock.unlock();
  std::vector<int16_t> samples;
  const int64_t leadFrames = kSoundLead * soundRate / kUnitsPerSecond;
  int64_t end = -1;
  while (int64_t(audio::queuedFrames()) + int64_t(samples.size()) / soundChannels < leadFrames) {
    if (!decoder->decodeSound(&samples, &end)) break;
  }
  if (!samples.empty()) audio::queue(samples.data(), samples.size() / size_t(soundChannels));
  lock.lock();
  if (end >= 0 && gen == soundGeneration && !seekWanted) soundEnd = end;
}

// ---- The program thread -----------------------------------------------------------------

// Gives the back surface to the decoder; called with m held.
bool Stream::Impl::hand() {
  if (handed) return true;
  surface::Surface& back = *surfaces[1 - front];
  PixelBuffer pixels{};
  if (back.lock(nullptr, surface::LockWait, &pixels) != surface::Result::Ok) return false;
  target = static_cast<uint8_t*>(pixels.bits);
  targetPitch = pixels.pitch;
  targetPlanes = wantPlanes ? planes[1 - front] : nullptr;
  catchUp.store(lastTime, std::memory_order_relaxed);
  handed = true;
  decoded = false;
  wake.notify_all();
  return true;
}

// A frame decoded before the last seek is decoded again; called with m held.
void Stream::Impl::settle() {
  if (decoded && jobGeneration != generation) {
    decoded = false;
    wake.notify_all();
  }
}

// The requested frame becomes the front one and the other surface goes to the decoder;
// called with m held and the frame fresh.
void Stream::Impl::collect() {
  const int back = 1 - front;
  surfaces[back]->unlock();
  handed = false;
  decoded = false;
  requested = false;
  if (outcome == Result::Ok) {
    front = back;
    frontWindow = window;
    frontSerial = ++pictureSerial;
  }
  // A cut file ends where its data ends: the clock stops there and the movie loops.
  const int64_t real = dataDuration.load(std::memory_order_relaxed);
  if (real > 0 && real < duration) duration = std::max(real, frontWindow.start);
  hand();
}

int64_t Stream::Impl::soundClock() {
  std::lock_guard<std::mutex> lock(m);
  if (soundEnd < 0 || soundGeneration != generation) return -1;
  const int64_t heldBack = int64_t(audio::queuedFrames()) + soundBufferFrames;
  return soundEnd - heldBack * kUnitsPerSecond / soundRate;
}

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Stream::~Stream() {
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.quit = true;
  }
  s.wake.notify_all();
  if (s.thread.joinable()) s.thread.join();
  if (s.handed) s.surfaces[1 - s.front]->unlock();
  if (s.sound) {
    audio::pause(true);
    audio::clearQueue();
    soundOwner.store(nullptr);
  }
  // The decoder goes before the descriptor it reads.
  s.decoder.reset();
  for (AVFrame*& f : s.planes) s.ff->av_frame_free(&f);
  if (s.fd >= 0) ::close(s.fd);
}

std::unique_ptr<Stream> Stream::open(const std::string& path, bool audio, std::string* error) {
  std::string why;
  const auto fail = [&](const std::string& reason) {
    if (error) *error = "cannot open the movie \"" + path + "\": " + reason;
    return nullptr;
  };
  if (path.empty()) return fail("no file name");
  const ffmpeg::Library* ff = ffmpeg::library(&why);
  if (!ff) return fail(why);
  // Decoders' complaints about damaged data would flood stderr; the caller says what failed.
  ff->av_log_set_level(AV_LOG_QUIET);

  const std::string absolute = detail::absolutePath(path);
  const int fd = detail::openRegularFile(absolute, &why);
  if (fd < 0) return fail(why);
  auto impl = std::make_unique<Impl>();
  impl->ff = ff;
  impl->fd = fd;
  const bool wantSound = audio && audio::isOpen();
  if (!impl->decoder->open(*ff, fd, absolute, wantSound, &why)) {
    impl->decoder.reset();
    ::close(fd);
    impl->fd = -1;
    return fail(why);
  }
  Impl& s = *impl;
  s.duration = s.decoder->duration();
  s.width = s.decoder->width();
  s.height = s.decoder->height();
  if (wantSound && s.decoder->hasAudioTrack()) {
    const void* none = nullptr;
    if (soundOwner.compare_exchange_strong(none, &s)) {
      const audio::Format f = audio::format();
      if (s.decoder->setSoundFormat(f.sampleRate, f.channels)) {
        s.sound = true;
        s.soundRate = f.sampleRate;
        s.soundChannels = f.channels;
        s.soundBufferFrames = f.bufferFrames;
        audio::pause(true);
        audio::clearQueue();
      } else {
        soundOwner.store(nullptr);
      }
    }
  }
  s.framesDecoded.store(s.decoder->framesDecoded());
  s.thread = std::thread([&s] { s.decoderLoop(); });
  return std::unique_ptr<Stream>(new Stream(std::move(impl)));
}

bool Stream::createFrameSurfaces() {
  Impl& s = *impl_;
  if (s.surfaces[0]) return true;
  for (AVFrame*& f : s.planes) {
    if (!f) f = s.ff->av_frame_alloc();
    if (!f) return false;
  }
  for (auto& surface : s.surfaces) {
    surface =
        surface::Surface::create(s.width, s.height, PixelFormat::X8R8G8B8, surface::Memory::VideoMemory);
    if (!surface) {
      s.surfaces[0].reset();
      s.surfaces[1].reset();
      return false;
    }
  }
  return true;
}

int64_t Stream::duration() const { return impl_->duration; }
int Stream::width() const { return impl_->width; }
int Stream::height() const { return impl_->height; }
bool Stream::hasSound() const { return impl_->sound; }
bool Stream::running() const { return impl_->running; }
int64_t Stream::framesDecoded() const { return impl_->framesDecoded.load(std::memory_order_relaxed); }
int64_t Stream::framesDropped() const { return impl_->framesDropped.load(std::memory_order_relaxed); }

void Stream::run() {
  Impl& s = *impl_;
  if (s.running) return;
  s.running = true;
  s.anchorMs = os::timeGetTime();
  s.lastSound = -1;
  if (s.sound) {
    audio::pause(false);
    {
      std::lock_guard<std::mutex> lock(s.m);
      s.feeding = true;
    }
    s.wake.notify_all();
  }
}

void Stream::stop() {
  Impl& s = *impl_;
  if (!s.running) return;
  s.base = time();
  s.running = false;
  if (s.sound) {
    audio::pause(true);
    std::lock_guard<std::mutex> lock(s.m);
    s.feeding = false;
  }
}

void Stream::seek(int64_t t) {
  Impl& s = *impl_;
  t = std::clamp<int64_t>(t, 0, s.duration);
  s.base = t;
  s.lastTime = t;
  s.anchorMs = os::timeGetTime();
  s.lastSound = -1;
  {
    std::lock_guard<std::mutex> lock(s.m);
    ++s.generation;
    s.catchUp.store(t, std::memory_order_relaxed);
    s.seekWanted = true;
    s.seekTarget = t;
    s.soundEnd = -1;
    s.settle();
  }
  s.wake.notify_all();
}

int64_t Stream::time() {
  Impl& s = *impl_;
  if (!s.running) return s.base;
  const uint32_t now = os::timeGetTime();
  int64_t t = s.base + int64_t(uint32_t(now - s.anchorMs)) * kUnitsPerMs;
  // The sound that is heard sets the time, as long as it moves: a device that takes nothing
  // (a hung sound server) leaves the picture on the monotonic clock. The virtual clock of
  // offscreen runs has nothing to do with the sound device's pace.
  if (s.sound && !os::virtualClockEnabled()) {
    const int64_t heard = s.soundClock();
    if (heard >= 0 && heard != s.lastSound) {
      s.lastSound = heard;
      s.lastSoundMoveMs = now;
    }
    if (heard >= 0 && uint32_t(now - s.lastSoundMoveMs) < kSoundStallMs &&
        std::abs(heard - t) > kDriftLimit) {
      s.base = t = heard;
      s.anchorMs = now;
    }
  }
  t = std::clamp<int64_t>(t, s.lastTime, std::max(s.lastTime, s.duration));
  s.lastTime = t;
  return t;
}

Result Stream::requestFrame(bool async) {
  Impl& s = *impl_;
  if (!s.running) return Result::NotRunning;
  if (!s.surfaces[0]) return Result::Failed;
  const int64_t now = time();
  const bool virtualClock = os::virtualClockEnabled();
  {
    std::unique_lock<std::mutex> lock(s.m);
    s.settle();
    if (s.requested) {
      if (!s.fresh()) return Result::Busy;
      s.collect();  // the earlier request's frame first
    }
    if (!s.hand()) return Result::Failed;
    s.requested = true;
    // The frame asked for is the one for the clock now: a frame decoded ahead that the clock
    // has passed meanwhile (a display slower than the movie) is replaced by a later one, and
    // one still being decoded skips on to it.
    s.catchUp.store(now, std::memory_order_relaxed);
    if (virtualClock) {
      s.done.wait(lock, [&] {
        s.settle();
        return s.fresh();
      });
    }
    if (s.fresh() && s.outcome == Result::Ok && s.window.end < now) {
      s.decoded = false;
      s.wake.notify_all();
    }
  }
  // Offscreen runs decode on request, so that what a frame shows does not depend on timing.
  if (!async || virtualClock) return completionStatus(kWait, kInfinite);
  return Result::Ok;
}

Result Stream::completionStatus(uint32_t flags, uint32_t timeoutMs) {
  Impl& s = *impl_;
  std::unique_lock<std::mutex> lock(s.m);
  if (!s.requested) return Result::Ok;
  s.settle();
  if (!s.fresh() && (flags & kWait) && timeoutMs > 0) {
    const auto ready = [&] {
      s.settle();
      return s.fresh();
    };
    if (timeoutMs == kInfinite) {
      s.done.wait(lock, ready);
    } else {
      s.done.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
  }
  if (!s.fresh()) return Result::Pending;
  const Result r = s.outcome;
  s.collect();
  return r;
}

void Stream::sampleTimes(int64_t* start, int64_t* end) const {
  *start = impl_->frontWindow.start;
  *end = impl_->frontWindow.end;
}

surface::Surface* Stream::frameSurface() { return impl_->surfaces[impl_->front].get(); }

void Stream::setPlanes(bool on) {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.m);
  s.wantPlanes = on && s.duration != 0 && gpu::active();
}

bool Stream::framePlanar() const { return impl_->frontWindow.planar; }

surface::Result Stream::drawFrame(surface::Surface& backBuffer, const surface::Rect& dst) {
  Impl& s = *impl_;
  if (s.frontWindow.planar) {
    return detail::drawPlanes(s.planes[s.front], s.frontWindow.form, s.frontSerial, backBuffer, dst)
               ? surface::Result::Ok
               : surface::Result::Failed;
  }
  surface::Surface* frame = s.surfaces[s.front].get();
  if (!frame) return surface::Result::Failed;
  return backBuffer.blt(&dst, *frame, nullptr);
}

void Stream::restoreSurfaces() {
  for (auto& surface : impl_->surfaces) {
    if (surface && surface->isLost()) surface->restore();
  }
}

}  // namespace platform::media
