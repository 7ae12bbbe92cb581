/*
 * Plays chosen option combinations to their end on one reused model, adding up rounds and raw
 * draws, and settles a run in its constructor so that later rounds start from its end state.
 */
#include "bench/workloads.h"

#include <algorithm>

namespace trelvane {

std::vector<Parameters> SpreadCombinations(std::size_t count) {
  const auto grid = OptionGrid();
  count = std::clamp<std::size_t>(count, 1, grid.size());
  std::vector<Parameters> picked;
  // With 800 combinations and a count of 16 the indices are 0, 50, up to 750; the clamp above
  // keeps them distinct and in range.
  for (std::size_t k = 0; k < count; ++k)
    picked.push_back(ParametersFor(grid[k * grid.size() / count]));
  return picked;
}

WholeRuns PlayWholeRuns(std::span<const Parameters> combinations, uint64_t seed, Engine engine) {
  WholeRuns played;
  // Needed because the model below is built from the first combination.
  if (combinations.empty()) return played;
  // One model and run for all, as a sweep's thread keeps them.
  Display display;
  Model model(std::make_unique<MasterSeedSource>(seed), combinations[0]);
  Run run(model, display, RunSettings{.engine = engine});
  for (std::size_t i = 0; i < combinations.size(); ++i) {
    model.Configure(combinations[i]);
    model.SetSeedSource(std::make_unique<MasterSeedSource>(seed + i));
    const uint64_t drawnBefore = model.Generator().Drawn();
    run.Execute();
    played.rounds += run.State().Round;
    played.draws += model.Generator().Drawn() - drawnBefore;
  }
  return played;
}

SettledRun::SettledRun(const Parameters& parameters, uint64_t seed, Engine engine)
    : model_(std::make_unique<MasterSeedSource>(seed), parameters),
      run_(model_, display_, RunSettings{.engine = engine}) {
  run_.Execute();
}

}  // namespace trelvane
