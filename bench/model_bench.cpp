// The engines side by side on the same seeds: whole runs across the option grid, and quiet
// rounds of a settled run against the bare cost of a round's random visiting order and of its
// raw draws.
#include <benchmark/benchmark.h>

#include <random>

#include "cli/workloads.h"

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
  SettledRun run(Options{}, kSeed, engine);
  for (auto _ : state)
    run.PlayRound();
}
BENCHMARK_CAPTURE(QuietRound, literal, Engine::Literal)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QuietRound, fast, Engine::Fast)->Unit(benchmark::kMicrosecond);

void ShuffleOnly(benchmark::State& state) {
  SettledRun run(Options{}, kSeed, Engine::Fast);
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

}  // namespace
}  // namespace trelvane
