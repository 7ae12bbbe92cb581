#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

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

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Seconds per round of a settled run, over `rounds` rounds after one warm-up round.
double SecondsPerRound(SettledRun& run, int rounds, bool shuffleOnly) {
  auto play = [&] { shuffleOnly ? run.Shuffle() : run.PlayRound(); };
  play();
  return SecondsFor([&] {
           for (int i = 0; i < rounds; ++i)
             play();
         }) /
         rounds;
}

}  // namespace

int BenchCommand(const BenchRequest& request, std::ostream& out) {
  const auto combinations = SpreadCombinations(request.combinations);
  out << "Trelvane engines side by side, seed " << request.seed << "\n\n";

  int64_t rounds = 0;
  const double literalRuns =
      SecondsFor([&] { rounds = PlayWholeRuns(combinations, request.seed, Engine::Literal); });
  const double fastRuns =
      SecondsFor([&] { PlayWholeRuns(combinations, request.seed, Engine::Fast); });
  out << "Whole runs to their natural stop: " << combinations.size()
      << " combinations spread over the option grid, " << rounds << " rounds\n"
      << "  literal  " << Format("%10.1f ms", literalRuns * 1e3) << "\n"
      << "  fast     " << Format("%10.1f ms", fastRuns * 1e3) << "\n"
      << "  literal / fast  " << Format("%.1fx", literalRuns / fastRuns) << "\n\n";

  const Options quietOptions;
  SettledRun literal(quietOptions, request.seed, Engine::Literal);
  SettledRun fast(quietOptions, request.seed, Engine::Fast);
  SettledRun shuffle(quietOptions, request.seed, Engine::Fast);
  const int literalRounds = std::max(3, request.quietRounds / 50);
  const double literalRound = SecondsPerRound(literal, literalRounds, false);
  const double fastRound = SecondsPerRound(fast, request.quietRounds, false);
  const double shuffleRound = SecondsPerRound(shuffle, request.quietRounds, true);
  out << "Quiet rounds of a settled run (window defaults)\n"
      << "  literal  " << Format("%10.3f ms", literalRound * 1e3) << " per round\n"
      << "  fast     " << Format("%10.3f ms", fastRound * 1e3) << " per round\n"
      << "  shuffle  " << Format("%10.3f ms", shuffleRound * 1e3)
      << " per round (the random visiting order alone)\n"
      << "  literal / fast  " << Format("%.1fx", literalRound / fastRound) << "\n"
      << "  fast / shuffle  " << Format("%.2fx", fastRound / shuffleRound) << "\n";
  return ExitOk;
}

}  // namespace trelvane
