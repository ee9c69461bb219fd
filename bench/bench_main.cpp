/*
 * Runs the registered benchmarks, either with the library's usual output or, under --summary, with
 * a reporter that only gathers times. In that mode main pairs the gathered names after the run and
 * prints a ratio for each pair it can complete. Notes are printed after the run in both modes,
 * because benchmarks record them while they execute.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_summary.h"

namespace {

// Built on the first call, so it exists whatever order static objects are set up in. The vector
// keeps notes in the order they were first recorded.
std::vector<std::pair<std::string, std::string>>& notes() {
  static std::vector<std::pair<std::string, std::string>> n;
  return n;
}

// Collects the mean real time per iteration of every run.
class SummaryReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      std::string name = r.benchmark_name();
      for (const char* tag : {"/real_time", "/manual_time"}) {
        auto at = name.find(tag);
        if (at != std::string::npos) name.erase(at, std::strlen(tag));
      }
      // A fixed iteration count shows in the name as "/iterations:N".
      if (auto at = name.find("/iterations:"); at != std::string::npos) {
        // "saver_frame/ours/iterations:5" becomes "saver_frame/ours"; anything after a further
        // slash is kept.
        auto end = name.find('/', at + 1);
        name.erase(at, end == std::string::npos ? std::string::npos : end - at);
      }
      // The time is in the benchmark's own unit, so both halves of a pair must be registered with
      // the same one.
      times[name] = r.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

void benchNote(const std::string& name, const std::string& text) {
  for (auto& n : notes())
    if (n.first == name) {
      n.second = text;
      return;
    }
  notes().emplace_back(name, text);
}

int main(int argc, char** argv) {
  bool summary = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--summary") == 0)
      summary = true;
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (!summary) {
    benchmark::RunSpecifiedBenchmarks();
    for (auto& [name, text] : notes()) std::printf("%s %s\n", name.c_str(), text.c_str());
    benchmark::Shutdown();
    return 0;
  }
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (auto& [name, t] : reporter.times) {
    const std::string suffix = "/ours";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string base = name.substr(0, name.size() - suffix.size());
    auto b = reporter.times.find(base + "/baseline");
    // A missing or zero baseline gives no ratio, which also avoids dividing by zero.
    if (b == reporter.times.end() || b->second <= 0) continue;
    std::printf("%s ratio=%.2f\n", base.c_str(), t / b->second);
  }
  for (auto& [name, text] : notes()) std::printf("%s %s\n", name.c_str(), text.c_str());
  benchmark::Shutdown();
  return 0;
}
