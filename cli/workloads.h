// The workloads that compare the engines, shared by `trelvane-cli bench` and the benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/model.h"
#include "model/run.h"

namespace trelvane {

// `count` combinations spread evenly over the 800 of the option grid.
std::vector<Options> SpreadCombinations(std::size_t count);

// Plays one whole run per combination to its natural stop (seed + index as the master seed);
// returns the number of rounds played.
int64_t PlayWholeRuns(std::span<const Options> combinations, uint64_t seed, Engine engine);

// A run that has settled (played to its natural stop), ready to play more rounds: rounds in
// which few or no cells change.
class SettledRun {
 public:
  SettledRun(const Options& options, uint64_t seed, Engine engine);
  void PlayRound() { run_.PlayRound(); }
  // Only the round's random visiting order: the draws that every round makes anyway.
  void Shuffle() { run_.Shuffle(); }

 private:
  Model model_;
  Display display_;
  Run run_;
};

}  // namespace trelvane
