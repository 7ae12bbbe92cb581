#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/workloads.h"
#include "files/row_output.h"
#include "study/dispatch_bench.h"
#include "study/sweep.h"

namespace trelvane {
namespace {

using Clock = std::chrono::steady_clock;

template <typename Work>
double SecondsFor(Work&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of `repeats` timings of a workload.
template <typename Work>
double BestOf(int repeats, Work&& work) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i)
    best = std::min(best, SecondsFor(work));
  return best;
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

void PrintFigures(const std::vector<Figure>& figures, std::ostream& out) {
  out << "name,value,unit\n";
  for (const Figure& f : figures) {
    // Counts exactly, timings and ratios to six digits.
    char value[64];
    const bool whole = f.value == std::floor(f.value) && std::abs(f.value) < 0x1.0p53;
    std::snprintf(value, sizeof value, whole ? "%.0f" : "%.6g", f.value);
    out << f.name << ',' << value << ',' << f.unit << '\n';
  }
}

// A scratch output of rows, locked and appended as a sweep's output is, removed afterwards.
class ScratchRows {
 public:
  ScratchRows() {
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                             "/trelvane-dispatch-" + std::to_string(::getpid()) + ".csv";
    output_.emplace(RowOutput::Open("--dispatch", path, false, none_, "rows"));
  }
  ~ScratchRows() { output_->RemoveIfNew(); }
  ScratchRows(const ScratchRows&) = delete;
  ScratchRows& operator=(const ScratchRows&) = delete;
  RowOutput& operator*() { return *output_; }

 private:
  std::ostringstream none_;
  std::optional<RowOutput> output_;
};

// Rank 0's capacity: the run time of today's runs, one writer's rate, and the hub's hand-out
// and receipt of rows against simulated ranks, with chunks sized to that run time and with one
// run per chunk.
int DispatchBench(const BenchRequest& request, std::ostream& out) {
  std::vector<Figure> figures;
  std::string text;
  auto line = [&text](const std::string& s) { text += s + "\n"; };
  const auto grid = SpreadCombinations(request.gridCombinations);
  const double gridSeconds =
      BestOf(request.repeats, [&] { PlayWholeRuns(grid, request.seed, Engine::Fast); });
  const double runSeconds = gridSeconds / static_cast<double>(grid.size());
  line("Run time: " + std::to_string(grid.size()) + " runs of the option grid on one core, " +
       Format("%.3f ms", runSeconds * 1e3) + " a run");
  figures.push_back({"run_seconds", runSeconds, "s"});

  // A real run's row, as every simulated run returns it.
  const SweepDesign one = SweepDesign::Crossed(
      std::vector<std::vector<Settings>>(Knobs().size(), std::vector<Settings>{Settings{}}), 1);
  SweepWork work;
  work.design = &one;
  work.runs = RunSet::Range(0, 1);
  work.baseSeed = request.seed;
  std::string row;
  PlaySweep(work, [&](const SweepRow& played) { row = FormatSweepRow(played); });

  // One writer: whole rows appended to a locked file in batches of 1 MiB, as rank 0 does.
  std::string block;
  while (block.size() < (std::size_t{1} << 20))
    block += row;
  const int64_t blockRows = static_cast<int64_t>(block.size() / row.size());
  const int64_t blocks = std::max<int64_t>(1, request.dispatchRuns / blockRows);
  double writeSeconds = 1e300;
  for (int i = 0; i < request.repeats; ++i) {
    ScratchRows file;
    writeSeconds = std::min(writeSeconds, SecondsFor([&] {
                              for (int64_t b = 0; b < blocks; ++b)
                                (*file).Append(block, blockRows);
                            }));
  }
  const double writerRows = static_cast<double>(blocks * blockRows) / writeSeconds;
  const double writerBytes =
      static_cast<double>(blocks) * static_cast<double>(block.size()) / writeSeconds;
  line("One writer: " + Format("%.0f rows/s", writerRows) + ", " +
       Format("%.0f MB/s", writerBytes / 1e6) + " (rows of " + std::to_string(row.size()) +
       " bytes)");
  figures.push_back({"writer_rows_per_second", writerRows, "rows/s"});
  figures.push_back({"writer_bytes_per_second", writerBytes, "B/s"});

  const struct {
    const char* name;
    const char* label;
    double seconds;  // the run time the simulated ranks report
    int64_t runs;
  } loads[] = {
      {"dispatch_chunked", "chunks sized to that run time", runSeconds, request.dispatchRuns},
      {"dispatch_single", "one run per chunk", 1.0,
       std::max<int64_t>(1, request.dispatchRuns / 10)},
  };
  line("Rank 0 against " + std::to_string(request.ranks) +
       " simulated ranks that return each chunk's rows at once:");
  for (const auto& load : loads) {
    DispatchFigures best;
    best.seconds = 1e300;
    for (int i = 0; i < request.repeats; ++i) {
      ScratchRows file;
      const DispatchFigures f = SimulateDispatch({.runs = load.runs,
                                                  .ranks = request.ranks,
                                                  .jobs = 1,
                                                  .runSeconds = load.seconds,
                                                  .row = row},
                                                 [&](std::string_view rows, std::string_view,
                                                     int64_t runs) { (*file).Append(rows, runs); });
      if (f.seconds < best.seconds) best = f;
    }
    const double runsPerSecond = static_cast<double>(best.runs) / best.seconds;
    const double cores = runsPerSecond * runSeconds;
    line(std::string("  ") + load.label + ": " + Format("%.0f runs/s", runsPerSecond) + ", " +
         Format("%.0f chunks/s", static_cast<double>(best.chunks) / best.seconds) + ", " +
         Format("%.1f MB/s", static_cast<double>(best.bytes) / best.seconds / 1e6) + "; feeds " +
         Format("%.0f", cores) + " cores at " + Format("%.3f ms", runSeconds * 1e3) + " a run");
    const std::string name = load.name;
    figures.push_back({name + "_runs_per_second", runsPerSecond, "runs/s"});
    figures.push_back(
        {name + "_chunks_per_second", static_cast<double>(best.chunks) / best.seconds, "1/s"});
    figures.push_back(
        {name + "_bytes_per_second", static_cast<double>(best.bytes) / best.seconds, "B/s"});
    figures.push_back({name + "_cores_fed", cores, "cores"});
  }
  if (request.csv) {
    PrintFigures(figures, out);
  } else {
    out << "Trelvane rank 0's capacity, seed " << request.seed << ", best of " << request.repeats
        << "\n\n"
        << text;
  }
  return ExitOk;
}

}  // namespace

int BenchCommand(const BenchRequest& request, std::ostream& out) {
  if (request.dispatch) return DispatchBench(request, out);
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
  SettledRun visited(quietOptions, request.seed, Engine::Fast);
  SettledRun shuffle(quietOptions, request.seed, Engine::Fast);
  const int rounds = request.quietRounds;
  const int literalRounds = std::max(1, rounds / 50);
  // The best time of one of `count` rounds played by `round`.
  const auto perRound = [repeats](int count, auto&& round) {
    return BestOf(repeats,
                  [&] {
                    for (int k = 0; k < count; ++k)
                      round();
                  }) /
           count;
  };
  const double literalRound = perRound(literalRounds, [&] { literal.PlayRound(); });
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
  const double visitedRound = perRound(rounds, [&] { visited.PlayVisitedRound(); });
  const double shuffleRound = perRound(rounds, [&] { shuffle.Shuffle(); });
  line("Quiet rounds of a settled run (window defaults), " + std::to_string(roundDraws) +
       " draws per round");
  line("  literal    " + Format("%10.1f us", literalRound * 1e6) + " per round");
  line("  fast       " + Format("%10.1f us", fastRound * 1e6) +
       " per round (after a quiet round, which leaves no visit anything to change)");
  line("  visited    " + Format("%10.1f us", visitedRound * 1e6) +
       " per round (every visit made, as in the first quiet round after a change)");
  line("  shuffle    " + Format("%10.1f us", shuffleRound * 1e6) +
       " per round (the random visiting order alone)");
  line("  raw draws  " + Format("%10.1f us", rawRound * 1e6) +
       " per round (as many values of the generator, one at a time)");
  line("  literal / fast       " + Format("%.1fx", literalRound / fastRound));
  line("  fast / shuffle       " + Format("%.2fx", fastRound / shuffleRound));
  line("  fast / raw draws     " + Format("%.2fx", fastRound / rawRound) + "  (target 1.25x)");
  line("  visited / raw draws  " + Format("%.2fx", visitedRound / rawRound));
  line("");
  figures.push_back({"quiet_round_literal", literalRound, "s"});
  figures.push_back({"quiet_round_fast", fastRound, "s"});
  figures.push_back({"quiet_round_visited", visitedRound, "s"});
  figures.push_back({"quiet_round_shuffle", shuffleRound, "s"});
  figures.push_back({"quiet_round_draws", static_cast<double>(roundDraws), "draws"});
  figures.push_back({"quiet_round_raw_draws", rawRound, "s"});
  figures.push_back({"quiet_round_literal_over_fast", literalRound / fastRound, "ratio"});
  figures.push_back({"quiet_round_fast_over_shuffle", fastRound / shuffleRound, "ratio"});
  figures.push_back({"quiet_round_fast_over_raw_draws", fastRound / rawRound, "ratio"});
  figures.push_back({"quiet_round_visited_over_raw_draws", visitedRound / rawRound, "ratio"});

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
    PrintFigures(figures, out);
  } else {
    out << "Trelvane side by side, seed " << request.seed << ", best of " << repeats << "\n\n"
        << text;
  }
  return sameStream ? ExitOk : 1;
}

}  // namespace trelvane
