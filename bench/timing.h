// Timing of workloads: wall-clock seconds, the best of several tries, and two workloads timed in
// turns.
#pragma once

#include <algorithm>
#include <chrono>
#include <utility>

namespace trelvane {

template <typename Work>
double SecondsFor(Work&& work) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of `repeats` timings of a workload.
template <typename Work>
double BestOf(int repeats, Work&& work) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i)
    best = std::min(best, SecondsFor(work));
  return best;
}

// The best of `repeats` timings of each workload, taken in turns so that both see the same
// moments of a busy machine.
template <typename First, typename Second>
std::pair<double, double> BestSideBySide(int repeats, First&& first, Second&& second) {
  double a = 1e300;
  double b = 1e300;
  for (int i = 0; i < repeats; ++i) {
    a = std::min(a, SecondsFor(first));
    b = std::min(b, SecondsFor(second));
  }
  return {a, b};
}

}  // namespace trelvane
