// Comparisons for vyrel2_bench --summary.
//
// A comparison is two benchmarks named "NAME/baseline" and "NAME/ours" doing the
// same work, the baseline the plainest way. --summary runs them and prints one
// "NAME ratio=X.XX" line each (ours / baseline, real time), followed by any extra
// figures a benchmark recorded with benchNote().
#pragma once
#include <string>

// Records a figure printed after the ratios, as "NAME text".
void benchNote(const std::string& name, const std::string& text);
