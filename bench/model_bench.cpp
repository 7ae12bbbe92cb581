// The engines side by side on the same seeds: whole runs across the option grid, and quiet
// rounds of a settled run against the bare cost of a round's random visiting order and of its
// raw draws.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/workloads.h"

namespace trelvane {
namespace {

constexpr uint64_t kSeed = 20261215;
constexpr std::size_t kCombinations = 16;

void WholeRuns(benchmark::State& state, Engine engine) {
  const auto combinations = SpreadCombinations(kCombinations);
  int64_t rounds = 0;
  for (auto _ : state)
    rounds += PlayWholeRuns(combinations, kSeed, engine).rounds;
  state.counters["runs/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kCombinations), benchmark::Counter::kIsRate);
  state.counters["rounds/s"] =
      benchmark::Counter(static_cast<double>(rounds), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(WholeRuns, literal, Engine::Literal)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(WholeRuns, fast, Engine::Fast)->Unit(benchmark::kMillisecond);

void QuietRound(benchmark::State& state, Engine engine) {
  SettledRun run(ParametersFor(Options{}), kSeed, engine);
  for (auto _ : state)
    run.PlayRound();
}
BENCHMARK_CAPTURE(QuietRound, literal, Engine::Literal)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QuietRound, fast, Engine::Fast)->Unit(benchmark::kMicrosecond);

void ShuffleOnly(benchmark::State& state) {
  SettledRun run(ParametersFor(Options{}), kSeed, Engine::Fast);
  for (auto _ : state)
    run.Shuffle();
}
BENCHMARK(ShuffleOnly)->Unit(benchmark::kMicrosecond);

// A round's worth of raw draws, one at a time: the floor of a round. The standard library's
// engine gives the same stream.
template <typename Engine>
void RoundOfRawDraws(benchmark::State& state) {
  Engine engine(kSeed);
  for (auto _ : state)
    benchmark::DoNotOptimize(SumOfDraws(engine, 50000));
}
BENCHMARK(RoundOfRawDraws<Mt19937_64>)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundOfRawDraws<std::mt19937_64>)->Unit(benchmark::kMicrosecond);

// How a round's cost grows with the grid: a quiet round (no cell changes: type view, "R U",
// Dist Stress 5.0) on an N x N grid against its own shuffle, which draws 20 N² values.
Parameters QuietOnGrid(int side) {
  Options options;
  options.DistStress = 3;
  options.Impact = 4;
  Parameters p = ParametersFor(options);
  p.grid = side;
  p.area = {1, 1, side};
  p.minority = side * side * 3 / 10;
  return p;
}

// One step of a settled quiet run on the N x N grid, per cell.
template <void (SettledRun::*Step)()>
void StepOnGrid(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  SettledRun run(QuietOnGrid(side), kSeed, Engine::Fast);
  for (auto _ : state)
    (run.*Step)();
  state.counters["ns/cell"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * side * side,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void GridSides(benchmark::internal::Benchmark* b) {
  for (const int side : {50, 100, 200, 400, 1000})
    b->Arg(side);
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(StepOnGrid<&SettledRun::PlayRound>)->Name("QuietRoundOnGrid")->Apply(GridSides);
BENCHMARK(StepOnGrid<&SettledRun::PlayVisitedRound>)
    ->Name("VisitedQuietRoundOnGrid")
    ->Apply(GridSides);
BENCHMARK(StepOnGrid<&SettledRun::Shuffle>)->Name("ShuffleOnGrid")->Apply(GridSides);

// The raw draws of one round on the N x N grid (20 N²), one at a time: that round's floor.
void RawDrawsOnGrid(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  Mt19937_64 engine(kSeed);
  for (auto _ : state)
    benchmark::DoNotOptimize(SumOfDraws(engine, 20 * static_cast<uint64_t>(side) * side));
  state.counters["ns/cell"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * side * side,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RawDrawsOnGrid)->Apply(GridSides);

// The 100-grid with a 30 % minority spread over the whole grid, at the given radius.
Parameters FreshStartOnHundredGrid(int radius) {
  Parameters p = ParametersFor(Options{});
  p.grid = 100;
  p.radius = radius;
  p.area = {1, 1, 100};
  p.minority = 3000;
  return p;
}

// How a round with many changes grows with the radius: the first round from a fresh start on
// the 100-grid (30 % minority over the whole grid, "d", Dist Stress 1.0, divisor r^4), where a
// large share of the cells change.
void ChangingRoundByRadius(benchmark::State& state) {
  Model model(std::make_unique<MasterSeedSource>(kSeed),
              FreshStartOnHundredGrid(static_cast<int>(state.range(0))));
  Display display;
  Run run(model, display, RunSettings{.engine = Engine::Fast});
  int64_t changes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    run.SetRounds();
    run.InitRun();
    state.ResumeTiming();
    run.PlayRound();
    changes += run.State().Changes;
  }
  state.counters["changes"] =
      static_cast<double>(changes) / static_cast<double>(state.iterations());
}
BENCHMARK(ChangingRoundByRadius)->Arg(5)->Arg(15)->Arg(30)->Unit(benchmark::kMillisecond);

// What a run does before its rounds on a model kept from the run before, by grid side: the
// starting configuration, and the engine's counts built from it (radius 15, 30 % minority over
// the whole grid).
void RunStartOnGrid(benchmark::State& state) {
  const auto side = static_cast<int>(state.range(0));
  Parameters p = ParametersFor(Options{});
  p.grid = side;
  p.area = {1, 1, side};
  p.minority = side * side * 3 / 10;
  Model model(std::make_unique<MasterSeedSource>(kSeed), p);
  model.UseEngine(Engine::Fast);
  for (auto _ : state)
    model.DefaultValues();
}
BENCHMARK(RunStartOnGrid)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The engine's counts of the starting grid from scratch, by radius, on the 100-grid.
void CountRingsByRadius(benchmark::State& state) {
  Model model(std::make_unique<MasterSeedSource>(kSeed),
              FreshStartOnHundredGrid(static_cast<int>(state.range(0))));
  model.DefaultValues();
  FastScorer scorer;
  scorer.Prepare(model.Terms(), model.Grid());
  for (auto _ : state)
    scorer.CountRings(model.Grid());
}
BENCHMARK(CountRingsByRadius)->Arg(5)->Arg(15)->Arg(30)->Arg(49)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trelvane
