// The movie background at 1920 x 1080 (an H.264 clip of 4 s at 30 frames per second, made
// with the ffmpeg command on first use and kept in the temporary directory):
//  movie_decode: our stream decoding the whole clip into its frame surface, each frame
//                requested and waited for as the frame driver does, against the FFmpeg API
//                decoding and converting the same clip to 32-bit pixels alone (the same
//                decoder threads); fps of both as a note.
//  movie_frame:  the program thread's milliseconds per frame spent on the movie (the wait,
//                the letterbox blit, advanceMovie, the finished-frame step) on the headless
//                display at 60 frames per second, printed as a note.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_summary.h"
#include "config/settings.h"
#include "gfx/d3d/zu_4d.h"
#include "gfx/draw/zu_draw.h"
#include "gfx/stream/zu_stream.h"
#include "movie/movie.h"
#include "platform/gpu/context.h"
#include "platform/media/media.h"
#include "platform/os/os.h"
#include "platform/surface/surface.h"

namespace {

const std::string& clipPath() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("vyrel2-bench-hd-v1-" + std::to_string(getuid()) + ".mp4"))
            .string();
    if (!std::filesystem::exists(p)) {
      const std::string part = p + ".part.mp4";
      const std::string cmd =
          "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=4 -c:v libx264 "
          "-preset veryfast -crf 23 -pix_fmt yuv420p '" +
          part + "'";
      if (std::system(cmd.c_str()) == 0) std::filesystem::rename(part, p);
    }
    return p;
  }();
  return path;
}

double baselineFps = 0, baselineCpuMs = 0;

// Processor time of the whole process (every decoder thread), which a loaded machine
// disturbs less than the wall clock.
double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The plain way: demux, decode, convert, frame after frame.
void decodeBaseline(benchmark::State& state) {
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, clipPath().c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(fc, nullptr) < 0) {
    state.SkipWithError("no clip");
    return;
  }
  const int vi = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(fc->streams[vi]->codecpar->codec_id);
  AVCodecContext* cc = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(cc, fc->streams[vi]->codecpar);
  cc->thread_count = 0;
  cc->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  avcodec_open2(cc, codec, nullptr);
  std::vector<uint8_t> pixels(size_t(cc->width) * cc->height * 4);
  SwsContext* sws = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t frames = 0;
  const auto started = std::chrono::steady_clock::now();
  const double cpuStart = processSeconds();
  for (auto _ : state) {
    av_seek_frame(fc, vi, 0, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(cc);
    const auto drain = [&] {
      while (avcodec_receive_frame(cc, frame) == 0) {
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), cc->width,
                                   cc->height, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
        int stride[4] = {cc->width * 4, 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        ++frames;
      }
    };
    while (av_read_frame(fc, pkt) >= 0) {
      if (pkt->stream_index == vi) avcodec_send_packet(cc, pkt);
      av_packet_unref(pkt);
      drain();
    }
    avcodec_send_packet(cc, nullptr);
    drain();
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  baselineFps =
      double(frames) / std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  baselineCpuMs = (processSeconds() - cpuStart) * 1000 / double(frames);
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&cc);
  avformat_close_input(&fc);
}

void decodeOurs(benchmark::State& state) {
  std::string error;
  auto s = platform::media::Stream::open(clipPath(), false, &error);
  if (!s || !s->createFrameSurfaces()) {
    state.SkipWithError(error.c_str());
    return;
  }
  s->run();
  int64_t frames = 0;
  const auto started = std::chrono::steady_clock::now();
  const double cpuStart = processSeconds();
  for (auto _ : state) {
    s->seek(0);
    for (;;) {
      if (s->requestFrame(true) != platform::media::Result::Ok) break;
      if (s->completionStatus(platform::media::kWait, platform::media::kInfinite) !=
          platform::media::Result::Ok)
        break;
      ++frames;
    }
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  const double fps =
      double(frames) / std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpuMs = (processSeconds() - cpuStart) * 1000 / double(frames);
  char text[160];
  std::snprintf(
      text, sizeof text,
      "ours=%.1f fps baseline=%.1f fps; processor ms per frame ours=%.2f baseline=%.2f (1920x1080 H.264)",
      fps, baselineFps, cpuMs, baselineCpuMs);
  benchNote("movie_decode_fps", text);
}

// The frame driver's movie steps at 60 frames per second on a 1920 x 1080 display.
void movieFrame(benchmark::State& state) {
  if (!zuDraw::BackBuffer()) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!platform::gpu::active() && !platform::gpu::createHeadless()) {
      state.SkipWithError("no GL context");
      return;
    }
    zuDraw::Hooks hooks;
    zu4D::FillHooks(hooks);
    hooks.initStream = zuStream::Init;
    hooks.restoreMovieSurface = zuStream::RestoreSurface;
    zuDraw::SetHooks(hooks);
    zuDraw::SetFullScreen(0);
    zuDraw::SetColorBits(32, 0, 0);
    zuDraw::Screen(1920, 1080);
  }
  resetMovieState();
  if (openMovie(clipPath(), 0) != 1) {
    state.SkipWithError("the clip does not open");
    return;
  }
  using clock = std::chrono::steady_clock;
  using seconds = std::chrono::duration<double>;
  double wait = 0, blit = 0, advance = 0, after = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    // The background step: the wait for a requested frame (and its filter pass), then the blit.
    if (frameRequested == 1 && frameFiltered == 0 && waitMovieFrame(3000) == 0) frameFiltered = 1;
    const auto t1 = clock::now();
    drawMovieBackground();
    const auto t2 = clock::now();
    if (advanceMovie() == 1) frameFiltered = 0;
    const auto t3 = clock::now();
    zuDraw::Present();
    const auto t4 = clock::now();
    filterFinishedMovieFrame();
    const auto t5 = clock::now();
    wait += seconds(t1 - t0).count();
    blit += seconds(t2 - t1).count();
    advance += seconds(t3 - t2).count();
    after += seconds(t5 - t4).count();
    ++frames;
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(16667));
  }
  const double n = double(frames) / 1000;
  char text[160];
  std::snprintf(text, sizeof text,
                "ms_per_frame=%.2f (wait %.2f, blit %.2f, advance %.2f, after present %.2f; 1920x1080)",
                (wait + blit + advance + after) / n, wait / n, blit / n, advance / n, after / n);
  benchNote("movie_frame", text);
  resetMovieState();
}

// Pins every thread of the process (and so the threads they start) to `cores`; returns the
// masks it replaced.
std::vector<std::pair<pid_t, cpu_set_t>> pinProcess(const cpu_set_t& cores) {
  std::vector<std::pair<pid_t, cpu_set_t>> old;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const pid_t tid = pid_t(std::stol(entry.path().filename().string()));
    cpu_set_t mask;
    if (sched_getaffinity(tid, sizeof mask, &mask) != 0) continue;
    if (sched_setaffinity(tid, sizeof cores, &cores) == 0) old.emplace_back(tid, mask);
  }
  return old;
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The program thread's processor time per movie frame on two cores (the whole process pinned to
// cores 0 and 1, as `taskset -c 0,1` would), 1920 x 1080 at 30 frames per second: the frames
// drawn from the decoder's planes (what runs without a movie filter) over the converted frames
// (what a filter needs, and what ran before).
void movieFrameTwoCores(benchmark::State& state) {
  if (!zuDraw::BackBuffer()) {
    state.SkipWithError("run after movie_frame");
    return;
  }
  cpu_set_t two;
  CPU_ZERO(&two);
  CPU_SET(0, &two);
  CPU_SET(1, &two);
  const auto old = pinProcess(two);
  double ms[2] = {0, 0}, wallMs[2] = {0, 0};
  for (auto _ : state) {
    for (int planes = 0; planes < 2; ++planes) {
      resetMovieState();
      if (openMovie(clipPath(), 0) != 1) {
        state.SkipWithError("the clip does not open");
        break;
      }
      zuStream::SetPlanes(planes);
      const platform::surface::Rect all{0, 0, zuDraw::Width(), zuDraw::Height()};
      double cpu = 0, wall = 0;
      constexpr int kFrames = 90;
      for (int i = 0; i < kFrames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadSeconds();
        if (frameRequested == 1 && frameFiltered == 0 && waitMovieFrame(3000) == 0) frameFiltered = 1;
        zuStream::SetPlanes(planes);
        zuStream::DrawFrame(*zuDraw::BackBuffer(), all);
        if (advanceMovie() == 1) frameFiltered = 0;
        zuDraw::Present();
        filterFinishedMovieFrame();
        // The frame is finished when the renderer is: its threads' work counts in the wall time.
        platform::surface::Surface* bb = zuDraw::BackBuffer();
        platform::PixelBuffer px{};
        const platform::surface::Rect pixel{0, 0, 1, 1};
        if (bb->lock(&pixel, platform::surface::LockWait | platform::surface::LockReadOnly, &px) ==
            platform::surface::Result::Ok)
          bb->unlock();
        cpu += threadSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(33333));
      }
      ms[planes] = cpu * 1000 / kFrames;
      wallMs[planes] = wall * 1000 / kFrames;
    }
  }
  for (const auto& [tid, mask] : old) sched_setaffinity(tid, sizeof mask, &mask);
  resetMovieState();
  char text[200];
  std::snprintf(text, sizeof text,
                "ratio=%.2f (program thread ms per frame: planes %.2f, converted %.2f; wall %.2f / %.2f; "
                "1920x1080 on cores 0 and 1)",
                ms[1] / ms[0], ms[1], ms[0], wallMs[1], wallMs[0]);
  benchNote("movie_frame_2core", text);
}

}  // namespace

BENCHMARK(decodeBaseline)->Name("movie_decode/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(decodeOurs)->Name("movie_decode/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(movieFrame)->Name("movie_frame")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(240);
BENCHMARK(movieFrameTwoCores)
    ->Name("movie_frame_2core")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
