/*
 * Times the literal and fast engines on equal seeds and sets the fast engine's cost beside that of
 * drawing as many raw random values. Work to be compared goes through BestSideBySide as a pair;
 * single measures go through BestOf. Where a comparison needs a number of draws, it is taken from
 * an actual round or run, and checksums keep the raw draws from being optimised away.
 */
#include "bench/engine_bench.h"

#include <algorithm>
#include <random>

#include "bench/timing.h"
#include "bench/workloads.h"

namespace trelvane {
namespace {

// Keeps a sum of raw draws, so that no build can leave the draws out.
void Keep(uint64_t sum) {
  // A volatile write counts as observable behaviour, so the sum, and the draws behind it, must be
  // computed.
  volatile uint64_t sink = sum;
  (void)sink;
}

}  // namespace

SpreadFigures TimeSpreadRuns(const EngineBenchSettings& settings) {
  const auto combinations = SpreadCombinations(settings.combinations);
  WholeRuns spread;
  SpreadFigures figures;
  // Only the literal runs' result is kept, so the rounds reported below are theirs; each repeat
  // overwrites it with the same combinations and seed.
  std::tie(figures.literal, figures.fast) = BestSideBySide(
      settings.repeats,
      [&] { spread = PlayWholeRuns(combinations, settings.seed, Engine::Literal); },
      [&] { PlayWholeRuns(combinations, settings.seed, Engine::Fast); });
  figures.combinations = combinations.size();
  figures.rounds = spread.rounds;
  return figures;
}

QuietFigures TimeQuietRounds(const EngineBenchSettings& settings) {
  const Parameters quietOptions = ParametersFor(Options{});
  // Each measure advances a run of its own, so no timing starts from a state that another has
  // moved on.
  SettledRun literal(quietOptions, settings.seed, Engine::Literal);
  SettledRun fast(quietOptions, settings.seed, Engine::Fast);
  SettledRun visited(quietOptions, settings.seed, Engine::Fast);
  SettledRun shuffle(quietOptions, settings.seed, Engine::Fast);
  const int rounds = settings.quietRounds;
  // The literal engine plays a fiftieth of the rounds, at least one: 300 gives 6. perRound divides
  // by the count it is given, so the figures stay comparable.
  const int literalRounds = std::max(1, rounds / 50);
  // The best time of one of `count` rounds played by `round`.
  const auto perRound = [&settings](int count, auto&& round) {
    return BestOf(settings.repeats,
                  [&] {
                    for (int k = 0; k < count; ++k)
                      round();
                  }) /
           count;
  };
  QuietFigures figures;
  figures.literal = perRound(literalRounds, [&] { literal.PlayRound(); });
  // One round is played untimed to learn its draws, which sets the size of the raw workload: at
  // 300 rounds, 300 times that number.
  const uint64_t drawsBefore = fast.Draws();
  fast.PlayRound();
  figures.draws = fast.Draws() - drawsBefore;
  Mt19937_64 rawEngine(settings.seed);
  uint64_t checksum = 0;
  const auto [fastRounds, rawRounds] = BestSideBySide(
      settings.repeats,
      [&] {
        for (int k = 0; k < rounds; ++k)
          fast.PlayRound();
      },
      [&] { checksum += SumOfDraws(rawEngine, figures.draws * static_cast<uint64_t>(rounds)); });
  Keep(checksum);
  figures.fast = fastRounds / rounds;
  figures.rawDraws = rawRounds / rounds;
  figures.visited = perRound(rounds, [&] { visited.PlayVisitedRound(); });
  figures.shuffle = perRound(rounds, [&] { shuffle.Shuffle(); });
  return figures;
}

GridFigures TimeOptionGrid(const EngineBenchSettings& settings) {
  const auto grid = SpreadCombinations(settings.gridCombinations);
  Mt19937_64 rawEngine(settings.seed);
  uint64_t checksum = 0;
  WholeRuns gridRuns;
  GridFigures figures;
  // The second workload reads the draws that the first leaves in gridRuns, so the runs must come
  // first; swapped, it would begin with no draws to make.
  std::tie(figures.seconds, figures.rawDraws) = BestSideBySide(
      settings.repeats, [&] { gridRuns = PlayWholeRuns(grid, settings.seed, Engine::Fast); },
      [&] { checksum += SumOfDraws(rawEngine, gridRuns.draws); });
  Keep(checksum);
  figures.runs = grid.size();
  figures.rounds = gridRuns.rounds;
  figures.draws = gridRuns.draws;
  return figures;
}

GeneratorFigures TimeGenerator(const EngineBenchSettings& settings) {
  constexpr uint64_t kDraws = 20'000'000;
  Mt19937_64 own(settings.seed);
  std::mt19937_64 standard(settings.seed);
  uint64_t ownSum = 0;
  uint64_t standardSum = 0;
  const auto [ownSeconds, standardSeconds] = BestSideBySide(
      settings.repeats, [&] { ownSum += SumOfDraws(own, kDraws); },
      [&] { standardSum += SumOfDraws(standard, kDraws); });
  Keep(ownSum);
  GeneratorFigures figures;
  figures.draws = kDraws;
  figures.own = ownSeconds / kDraws;
  figures.standard = standardSeconds / kDraws;
  // Both sums run over all repeats and wrap modulo 2^64, so equal sums stand for equal streams
  // without storing or comparing single draws. Each generator must make the same number of draws
  // for this to hold.
  figures.sameStream = ownSum == standardSum;
  return figures;
}

}  // namespace trelvane
