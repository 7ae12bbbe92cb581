// What the spatial measures cost: the start and end measures of every run over the window's
// option grid, the measures of every round, and one 2000 x 2000 grid. Each figure is the best of
// several timings of the processor time this process used (steadier than wall time on a shared
// machine), the three workloads of the option grid taken in turns; printed as `name,value,unit`.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/workloads.h"
#include "study/measures.h"
#include "study/settings.h"

namespace trelvane {
namespace {

// Processor seconds that `work` takes.
template <typename Work>
double CpuSecondsFor(Work&& work) {
  const std::clock_t start = std::clock();
  work();
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

template <typename Work>
double BestOf(int repeats, Work&& work) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i)
    best = std::min(best, CpuSecondsFor(work));
  return best;
}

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
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::vector<Parameters> grid = SpreadCombinations(800);
  constexpr uint64_t kSeed = 20261215;
  MeasureGrid measure;
  volatile int64_t sink = 0;

  auto plainRuns = [&] { PlayGrid(grid, kSeed, [](Run& run, Model&) { run.Execute(); }); };
  auto startAndEnd = [&] {
    PlayGrid(grid, kSeed, [&](Run& run, Model& model) {
      run.Execute();
      sink = sink + measure(run.InitialGrid()).interface + measure(model.Grid()).interface;
    });
  };
  auto everyRound = [&] {
    PlayGrid(grid, kSeed, [&](Run& run, Model& model) {
      std::vector<Measures> rounds;
      ExecuteWatched(run, [&](int32_t) { MeasureRound(measure, run, model, rounds); });
      sink = sink + static_cast<int64_t>(rounds.size());
    });
  };
  double plain = 1e300;
  double startEnd = 1e300;
  double perRound = 1e300;
  for (int i = 0; i < repeats; ++i) {
    plain = std::min(plain, CpuSecondsFor(plainRuns));
    startEnd = std::min(startEnd, CpuSecondsFor(startAndEnd));
    perRound = std::min(perRound, CpuSecondsFor(everyRound));
  }
  std::printf("option_grid_runs_seconds,%.4f,s\n", plain);
  std::printf("option_grid_start_end_measures_seconds,%.4f,s\n", startEnd);
  std::printf("option_grid_per_round_measures_seconds,%.4f,s\n", perRound);
  std::printf("start_end_overhead,%.2f,%%\n", 100.0 * (startEnd / plain - 1.0));
  std::printf("per_round_overhead,%.2f,%%\n", 100.0 * (perRound / plain - 1.0));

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
