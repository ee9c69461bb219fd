// The background filters at 1920 x 1080, 32 bits, in the form the library
// uses, each against a memcpy of the same surface.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/draw/filter_kernels.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A picture with no flat areas (and almost no zero pixels, which some filters skip).
struct Surface {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight);
  explicit Surface(uint32_t seed) {
    uint32_t s = seed;
    for (uint32_t& p : pixels) {
      // Unsigned arithmetic wraps modulo 2^32, so a given seed always yields the same picture. The
      // low bits of such a generator repeat quickly, so the shift drops them and leaves the top
      // byte zero; the OR then keeps each colour channel at 1 or more.
      s = s * 1664525u + 1013904223u;
      p = (s >> 8) | 0x010101u;
    }
  }
  // The view borrows the pixels and must not outlive this object. Its pitch is in bytes: 1920 * 4
  // = 7680.
  platform::PixelBuffer view() {
    return {pixels.data(), kWidth, kHeight, kWidth * 4, platform::PixelFormat::X8R8G8B8};
  }
};

const zuDraw::ScreenPixelFormat& format32() {
  static const zuDraw::ScreenPixelFormat f = zuDraw::MakeScreenPixelFormat(platform::PixelFormat::X8R8G8B8);
  return f;
}

const zuDraw::FilterFrame kWhole{0, 0, 0, 0, kWidth, kHeight};

// Registered once per filter under that filter's name, so each one gets a ratio against the same
// plain copy. The two calls after memcpy make the compiler treat the result as used; otherwise it
// could drop the copy.
void copyBaseline(benchmark::State& state) {
  Surface a(1), b(2);
  for (auto _ : state) {
    std::memcpy(b.pixels.data(), a.pixels.data(), a.pixels.size() * 4);
    benchmark::DoNotOptimize(b.pixels.data());
    benchmark::ClobberMemory();
  }
}

void blendOurs(benchmark::State& state) {
  Surface a(1), b(2);
  for (auto _ : state) {
    zuDraw::BlendPixels(a.view(), b.view(), kWhole, 0.7f, zuDraw::FilterLayout::Bits32,
                        zuDraw::FilterForm::Fast, format32());
    benchmark::ClobberMemory();
  }
}

void brightnessOurs(benchmark::State& state) {
  Surface a(1), b(2);
  for (auto _ : state) {
    zuDraw::BrightnessPixels(a.view(), b.view(), kWhole, 0.5f, zuDraw::FilterLayout::Bits32,
                             zuDraw::FilterForm::Fast, format32());
    benchmark::ClobberMemory();
  }
}

void monochromeOurs(benchmark::State& state) {
  Surface a(1), b(2);
  zuDraw::FilterTables tables;
  // The weights depend only on the strength, so they are worked out once and stay outside the
  // timing.
  zuDraw::FillMonochromeWeights(tables, 0.5);
  static zuDraw::PixelSplitTable split;  // read by the 16-bit layout only
  for (auto _ : state) {
    zuDraw::MonochromePixels(a.view(), b.view(), kWhole, zuDraw::FilterLayout::Bits32, format32(), split,
                             tables);
    benchmark::ClobberMemory();
  }
}

// There is only one surface here, so each iteration starts from whatever the one before left in
// it.
void shadeOurs(benchmark::State& state) {
  Surface a(1);
  for (auto _ : state) {
    zuDraw::ShadePixels32(a.view(), 0, 0, kWidth, kHeight, format32());
    benchmark::ClobberMemory();
  }
}

}  // namespace

// Wall-clock time on both sides keeps the comparison fair should a filter spread its work over
// threads.
BENCHMARK(copyBaseline)->Name("blend/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(blendOurs)->Name("blend/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(copyBaseline)->Name("brightness/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(brightnessOurs)->Name("brightness/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(copyBaseline)->Name("monochrome/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(monochromeOurs)->Name("monochrome/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(copyBaseline)->Name("shade/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(shadeOurs)->Name("shade/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
