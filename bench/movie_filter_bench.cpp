// The movie filters on a 1920 x 1080 frame, from the decoded buffer into the drawn one, each
// against a memcpy of the same frame: posterise, saturation, brightness and sepia together
// ("movie_filter"), then with the edge outlines as well ("movie_filter_edge"); on every processor
// and on one ("_one_core").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "movie/movie_filters.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Frame {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight);
  explicit Frame(uint32_t seed) {
    uint32_t s = seed;
    for (uint32_t& p : pixels) {
      s = s * 1664525u + 1013904223u;
      p = s >> 8;
    }
  }
  MovieFrame view() { return {reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4, kWidth, kHeight}; }
};

void copyBaseline(benchmark::State& state) {
  Frame a(1), b(2);
  for (auto _ : state) {
    std::memcpy(b.pixels.data(), a.pixels.data(), a.pixels.size() * 4);
    benchmark::DoNotOptimize(b.pixels.data());
    benchmark::ClobberMemory();
  }
}

void filterOurs(benchmark::State& state, bool edge, int threads) {
  Frame a(1), b(2);
  MovieFilterTables tables;
  uint32_t minMs = 0;
  const MovieFilterSettings s{edge ? 100 : 0, 40, 150, 120, 100};
  const MovieFilterDisplay display{32, kWidth, kHeight};
  MovieFilterOptions options;
  options.threads = threads;
  for (auto _ : state) {
    applyMovieFilters(tables, minMs, s, display, a.view(), b.view(), options);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(copyBaseline)->Name("movie_filter/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filterOurs, all, false, 0)
    ->Name("movie_filter/ours")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(copyBaseline)->Name("movie_filter_edge/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filterOurs, edge, true, 0)
    ->Name("movie_filter_edge/ours")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(copyBaseline)->Name("movie_filter_one_core/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filterOurs, one, false, 1)
    ->Name("movie_filter_one_core/ours")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(copyBaseline)
    ->Name("movie_filter_edge_one_core/baseline")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filterOurs, edge_one, true, 1)
    ->Name("movie_filter_edge_one_core/ours")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
