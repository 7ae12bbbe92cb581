// The workloads that compare the engines, shared by `trelvane-cli bench` and the benchmark
// programs.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/model.h"
#include "model/options.h"
#include "model/run.h"

namespace trelvane {

// `count` combinations spread evenly over the 800 of the option grid.
std::vector<Parameters> SpreadCombinations(std::size_t count);

struct WholeRuns {
  int64_t rounds = 0;
  uint64_t draws = 0;  // raw values drawn from the runs' generators
};

// Plays one whole run per combination to its natural stop (seed + index as the master seed).
WholeRuns PlayWholeRuns(std::span<const Parameters> combinations, uint64_t seed, Engine engine);

// Draws `count` raw values from `engine` one at a time and returns their sum, so that none of
// them can be skipped: the cost of a workload's draws alone.
template <typename Engine>
[[gnu::noinline]] uint64_t SumOfDraws(Engine& engine, uint64_t count) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < count; ++i)
    sum += engine();
  return sum;
}

// A run that has settled (played to its natural stop), ready to play more rounds: rounds in
// which few or no cells change.
class SettledRun {
 public:
  SettledRun(const Parameters& parameters, uint64_t seed, Engine engine);
  // A quiet round after a quiet round needs no visits: none of them could change anything.
  void PlayRound() { run_.PlayRound(); }
  // A quiet round that makes every visit, as the first quiet round after a change does: the
  // cell (1, 1) is written back unchanged first, an edit that the run cannot see past.
  void PlayVisitedRound() {
    model_.SetCell(1, 1, model_.Grid(1, 1));
    run_.PlayRound();
  }
  // Only the round's random visiting order: the draws that every round makes anyway.
  void Shuffle() { run_.Shuffle(); }
  // Raw values drawn so far by this run's generator.
  uint64_t Draws() const { return model_.Generator().Drawn(); }

 private:
  Model model_;
  Display display_;
  Run run_;
};

}  // namespace trelvane
