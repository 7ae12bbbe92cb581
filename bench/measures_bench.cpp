// What the spatial measures cost: the start and end measures of every run over the window's
// option grid, the measures of every round, and one 2000 x 2000 grid. Each figure is the best of
// several timings, taken in turns with the run that it is compared with; printed as
// `name,value,unit`.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/timing.h"
#include "bench/workloads.h"
#include "study/measures.h"
#include "study/settings.h"

namespace trelvane {
namespace {

// Plays every combination once to its natural stop; `measure` is called after each run.
template <typename After>
void PlayGrid(const std::vector<Parameters>& grid, uint64_t seed, After&& after) {
  Display nothing;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    Model model(std::make_unique<MasterSeedSource>(seed + i), grid[i]);
    Run run(model, nothing);
    after(run, model);
  }
}

int Main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::vector<Parameters> grid = SpreadCombinations(800);
  constexpr uint64_t kSeed = 20261215;
  MeasureGrid measure;
  volatile int64_t sink = 0;

  const auto [plain, startEnd] = BestSideBySide(
      repeats, [&] { PlayGrid(grid, kSeed, [](Run& run, Model&) { run.Execute(); }); },
      [&] {
        PlayGrid(grid, kSeed, [&](Run& run, Model& model) {
          run.Execute();
          sink = sink + measure(run.InitialGrid()).interface + measure(model.Grid()).interface;
        });
      });
  std::printf("option_grid_runs_seconds,%.4f,s\n", plain);
  std::printf("option_grid_start_end_measures_seconds,%.4f,s\n", startEnd);
  std::printf("start_end_overhead,%.2f,%%\n", 100.0 * (startEnd / plain - 1.0));

  const auto [plain2, perRound] = BestSideBySide(
      repeats, [&] { PlayGrid(grid, kSeed, [](Run& run, Model&) { run.Execute(); }); },
      [&] {
        PlayGrid(grid, kSeed, [&](Run& run, Model& model) {
          std::vector<Measures> rounds;
          ExecuteWatched(run, [&](int32_t) { MeasureRound(measure, run, model, rounds); });
          sink = sink + static_cast<int64_t>(rounds.size());
        });
      });
  std::printf("option_grid_per_round_measures_seconds,%.4f,s\n", perRound);
  std::printf("per_round_overhead,%.2f,%%\n", 100.0 * (perRound / plain2 - 1.0));

  // The largest grid, its minority scattered over it: many small clusters, one large one.
  Settings large;
  large.grid = 2000;
  Model model(std::make_unique<MasterSeedSource>(kSeed), Resolve(large));
  model.DefaultValues();
  const double once = BestOf(repeats, [&] { sink = sink + measure(model.Grid()).clusters2; });
  std::printf("grid_2000_measures_seconds,%.4f,s\n", once);
  CellGrid checkerboard(2000);
  for (int x = 1; x <= 2000; ++x) {
    for (int y = 1; y <= 2000; ++y)
      checkerboard(x, y).Opinion[1] = static_cast<uint8_t>(1 + (x + y) % 2);
  }
  const double worst = BestOf(repeats, [&] { sink = sink + measure(checkerboard).clusters1; });
  std::printf("grid_2000_checkerboard_measures_seconds,%.4f,s\n", worst);
  return 0;
}

}  // namespace
}  // namespace trelvane

int main(int argc, char** argv) {
  return trelvane::Main(argc, argv);
}
