#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/workloads.h"

namespace trelvane {
namespace {

using Clock = std::chrono::steady_clock;

template <typename Work>
double SecondsFor(Work&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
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

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

const char* PathName(SimdPath path) {
  switch (path) {
    case SimdPath::Avx512:
      return "AVX-512";
    case SimdPath::Avx2:
      return "AVX2";
    case SimdPath::Plain:
      break;
  }
  return "plain";
}

struct Figure {
  std::string name;
  double value;
  std::string unit;
};

}  // namespace

int BenchCommand(const BenchRequest& request, std::ostream& out) {
  const int repeats = request.repeats;
  std::vector<Figure> figures;
  std::string text;
  auto line = [&text](const std::string& s) { text += s + "\n"; };

  // The engines on the same seeds: whole runs over combinations spread across the option grid.
  const auto combinations = SpreadCombinations(request.combinations);
  WholeRuns spread;
  const auto [literalRuns, fastRuns] = BestSideBySide(
      repeats, [&] { spread = PlayWholeRuns(combinations, request.seed, Engine::Literal); },
      [&] { PlayWholeRuns(combinations, request.seed, Engine::Fast); });
  line("Whole runs to their natural stop: " + std::to_string(combinations.size()) +
       " combinations spread over the option grid, " + std::to_string(spread.rounds) + " rounds");
  line("  literal  " + Format("%10.1f ms", literalRuns * 1e3));
  line("  fast     " + Format("%10.1f ms", fastRuns * 1e3));
  line("  literal / fast  " + Format("%.1fx", literalRuns / fastRuns));
  line("");
  figures.push_back({"spread_runs_literal", literalRuns, "s"});
  figures.push_back({"spread_runs_fast", fastRuns, "s"});
  figures.push_back({"spread_runs_literal_over_fast", literalRuns / fastRuns, "ratio"});

  // Quiet rounds of a settled run: the round against its shuffle and against its raw draws.
  const Parameters quietOptions = ParametersFor(Options{});
  SettledRun literal(quietOptions, request.seed, Engine::Literal);
  SettledRun fast(quietOptions, request.seed, Engine::Fast);
  SettledRun shuffle(quietOptions, request.seed, Engine::Fast);
  const int rounds = request.quietRounds;
  const int literalRounds = std::max(1, rounds / 50);
  double literalRound = 1e300;
  for (int i = 0; i < repeats; ++i) {
    literalRound = std::min(literalRound, SecondsFor([&] {
                                            for (int k = 0; k < literalRounds; ++k)
                                              literal.PlayRound();
                                          }) / literalRounds);
  }
  const uint64_t drawsBefore = fast.Draws();
  fast.PlayRound();
  const uint64_t roundDraws = fast.Draws() - drawsBefore;
  Mt19937_64 rawEngine(request.seed);
  uint64_t checksum = 0;
  const auto [fastRounds, rawRounds] = BestSideBySide(
      repeats,
      [&] {
        for (int k = 0; k < rounds; ++k)
          fast.PlayRound();
      },
      [&] { checksum += SumOfDraws(rawEngine, roundDraws * static_cast<uint64_t>(rounds)); });
  const double fastRound = fastRounds / rounds;
  const double rawRound = rawRounds / rounds;
  double shuffleRound = 1e300;
  for (int i = 0; i < repeats; ++i) {
    shuffleRound = std::min(shuffleRound, SecondsFor([&] {
                                            for (int k = 0; k < rounds; ++k)
                                              shuffle.Shuffle();
                                          }) / rounds);
  }
  line("Quiet rounds of a settled run (window defaults), " + std::to_string(roundDraws) +
       " draws per round");
  line("  literal    " + Format("%10.1f us", literalRound * 1e6) + " per round");
  line("  fast       " + Format("%10.1f us", fastRound * 1e6) + " per round");
  line("  shuffle    " + Format("%10.1f us", shuffleRound * 1e6) +
       " per round (the random visiting order alone)");
  line("  raw draws  " + Format("%10.1f us", rawRound * 1e6) +
       " per round (as many values of the generator, one at a time)");
  line("  literal / fast       " + Format("%.1fx", literalRound / fastRound));
  line("  fast / shuffle       " + Format("%.2fx", fastRound / shuffleRound));
  line("  fast / raw draws     " + Format("%.2fx", fastRound / rawRound) + "  (target 1.25x)");
  line("");
  figures.push_back({"quiet_round_literal", literalRound, "s"});
  figures.push_back({"quiet_round_fast", fastRound, "s"});
  figures.push_back({"quiet_round_shuffle", shuffleRound, "s"});
  figures.push_back({"quiet_round_draws", static_cast<double>(roundDraws), "draws"});
  figures.push_back({"quiet_round_raw_draws", rawRound, "s"});
  figures.push_back({"quiet_round_literal_over_fast", literalRound / fastRound, "ratio"});
  figures.push_back({"quiet_round_fast_over_shuffle", fastRound / shuffleRound, "ratio"});
  figures.push_back({"quiet_round_fast_over_raw_draws", fastRound / rawRound, "ratio"});

  // The whole option grid on one core, against as many raw draws as its runs made.
  const auto grid = SpreadCombinations(request.gridCombinations);
  WholeRuns gridRuns;
  const auto [gridSeconds, gridRawSeconds] = BestSideBySide(
      repeats, [&] { gridRuns = PlayWholeRuns(grid, request.seed, Engine::Fast); },
      [&] { checksum += SumOfDraws(rawEngine, gridRuns.draws); });
  line("Option grid: " + std::to_string(grid.size()) +
       " combinations to their natural stop on one core, " + std::to_string(gridRuns.rounds) +
       " rounds, " + std::to_string(gridRuns.draws) + " draws");
  line("  runs       " + Format("%10.1f ms", gridSeconds * 1e3));
  line("  raw draws  " + Format("%10.1f ms", gridRawSeconds * 1e3) +
       " (as many values of the generator, one at a time)");
  line("  runs / raw draws     " + Format("%.2fx", gridSeconds / gridRawSeconds) +
       "  (target 1.6x)");
  line("");
  figures.push_back({"grid_runs", static_cast<double>(grid.size()), "runs"});
  figures.push_back({"grid_rounds", static_cast<double>(gridRuns.rounds), "rounds"});
  figures.push_back({"grid_draws", static_cast<double>(gridRuns.draws), "draws"});
  figures.push_back({"grid_seconds", gridSeconds, "s"});
  figures.push_back({"grid_raw_draws", gridRawSeconds, "s"});
  figures.push_back({"grid_over_raw_draws", gridSeconds / gridRawSeconds, "ratio"});

  // The generator against the standard library's, on the same seed and the same stream.
  constexpr uint64_t kDraws = 20'000'000;
  Mt19937_64 own(request.seed);
  std::mt19937_64 standard(request.seed);
  uint64_t ownSum = 0;
  uint64_t standardSum = 0;
  const auto [ownSeconds, standardSeconds] = BestSideBySide(
      repeats, [&] { ownSum += SumOfDraws(own, kDraws); },
      [&] { standardSum += SumOfDraws(standard, kDraws); });
  const bool sameStream = ownSum == standardSum;
  line("Generator: " + std::to_string(kDraws) + " draws one at a time, same seed");
  line(std::string("  own (") + PathName(WidestSimdPath()) + ")  " +
       Format("%8.3f ns", ownSeconds / kDraws * 1e9) + " per draw");
  line("  std::mt19937_64  " + Format("%8.3f ns", standardSeconds / kDraws * 1e9) + " per draw");
  line("  std / own            " + Format("%.2fx", standardSeconds / ownSeconds) +
       "  (target 5x); same stream: " + (sameStream ? "yes" : "NO"));
  figures.push_back({"generator_own", ownSeconds / kDraws, "s"});
  figures.push_back({"generator_std", standardSeconds / kDraws, "s"});
  figures.push_back({"generator_std_over_own", standardSeconds / ownSeconds, "ratio"});
  figures.push_back({"generator_same_stream", sameStream ? 1.0 : 0.0, "bool"});
  // The sums are used, so no build can leave the raw draws out.
  volatile uint64_t sink = checksum + ownSum;
  (void)sink;

  if (request.csv) {
    out << "name,value,unit\n";
    for (const Figure& f : figures) {
      // Counts exactly, timings and ratios to six digits.
      char value[64];
      const bool whole = f.value == std::floor(f.value) && std::abs(f.value) < 0x1.0p53;
      std::snprintf(value, sizeof value, whole ? "%.0f" : "%.6g", f.value);
      out << f.name << ',' << value << ',' << f.unit << '\n';
    }
  } else {
    out << "Trelvane side by side, seed " << request.seed << ", best of " << repeats << "\n\n"
        << text;
  }
  return sameStream ? ExitOk : 1;
}

}  // namespace trelvane
