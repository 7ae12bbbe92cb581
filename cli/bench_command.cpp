/*
 * Times the engines, or rank 0's capacity, and reports the figures as text or as CSV. Each Report
 * function takes one finished measurement and adds it to a BenchReport twice, as readable lines
 * and as named figures; nothing is printed until Write at the end. Times stay in seconds
 * throughout and are scaled only in the text, so the CSV needs no conversion between rows.
 */
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "bench/dispatch_bench.h"
#include "bench/engine_bench.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "files/error.h"
#include "model/simd.h"

namespace trelvane {
namespace {

// The format must hold exactly one conversion for a double: "%.1fx" with 12.34 gives "12.3x". Text
// beyond 63 characters is cut off.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Plain leaves the switch and shares the final return, which also covers a value outside the
// listed ones.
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

// What the command reports: lines of text, and the same figures as name, value and unit.
class BenchReport {
 public:
  // Seen only in the text form, as Figure is seen only in the CSV; a new measurement needs both
  // calls to show up in both.
  void Line(const std::string& text) { text_ += text + "\n"; }
  void Figure(std::string name, double value, std::string unit) {
    figures_.push_back({std::move(name), value, std::move(unit)});
  }

  // The figures as CSV (`csv`), else the text under `heading`; a report that cannot be written
  // is an output failure.
  void Write(bool csv, const std::string& heading, std::ostream& out) const {
    if (csv) {
      WriteCsv(out);
    } else {
      out << heading << "\n\n" << text_;
    }
    // Flushed before the test, since buffered output may fail only at this point.
    out.flush();
    if (!out) throw OutputFailed("cannot write the figures to standard output");
  }

 private:
  // Names and units go into the CSV without quoting, so neither may contain a comma.
  struct Entry {
    std::string name;
    double value;
    std::string unit;
  };
  void WriteCsv(std::ostream& out) const {
    out << "name,value,unit\n";
    for (const Entry& f : figures_) {
      // Counts exactly, timings and ratios to six digits.
      char value[64];
      // Below 2^53 a double holds each whole number exactly, so 1234567 prints in full where six
      // digits would give 1.23457e+06. Infinity and NaN fail the test and take the other format,
      // which prints them as words.
      const bool whole = f.value == std::floor(f.value) && std::abs(f.value) < 0x1.0p53;
      std::snprintf(value, sizeof value, whole ? "%.0f" : "%.6g", f.value);
      out << f.name << ',' << value << ',' << f.unit << '\n';
    }
  }

  std::string text_;
  std::vector<Entry> figures_;
};

// Both times are totals in seconds. With 2.0 s for literal and 0.1 s for fast the text shows
// 2000.0 ms, 100.0 ms and 20.0x; a ratio above 1 means that the fast engine took less time.
void ReportSpread(const SpreadFigures& f, BenchReport& report) {
  report.Line("Whole runs to their natural stop: " + std::to_string(f.combinations) +
              " combinations spread over the option grid, " + std::to_string(f.rounds) + " rounds");
  report.Line("  literal  " + Format("%10.1f ms", f.literal * 1e3));
  report.Line("  fast     " + Format("%10.1f ms", f.fast * 1e3));
  report.Line("  literal / fast  " + Format("%.1fx", f.literal / f.fast));
  report.Line("");
  report.Figure("spread_runs_literal", f.literal, "s");
  report.Figure("spread_runs_fast", f.fast, "s");
  report.Figure("spread_runs_literal_over_fast", f.literal / f.fast, "ratio");
}

// The times are seconds per round, shown in microseconds. The ratios set a fast round first
// against the other engine, then against the parts it cannot do without: the visiting order and
// the bare draws.
void ReportQuiet(const QuietFigures& f, BenchReport& report) {
  report.Line("Quiet rounds of a settled run (window defaults), " + std::to_string(f.draws) +
              " draws per round");
  report.Line("  literal    " + Format("%10.1f us", f.literal * 1e6) + " per round");
  report.Line("  fast       " + Format("%10.1f us", f.fast * 1e6) +
              " per round (after a quiet round, which leaves no visit anything to change)");
  report.Line("  visited    " + Format("%10.1f us", f.visited * 1e6) +
              " per round (every visit made, as in the first quiet round after a change)");
  report.Line("  shuffle    " + Format("%10.1f us", f.shuffle * 1e6) +
              " per round (the random visiting order alone)");
  report.Line("  raw draws  " + Format("%10.1f us", f.rawDraws * 1e6) +
              " per round (as many values of the generator, one at a time)");
  report.Line("  literal / fast       " + Format("%.1fx", f.literal / f.fast));
  // Shows how much a fast round costs beyond its visiting order; 1.00x would mean that nothing is
  // added.
  report.Line("  fast / shuffle       " + Format("%.2fx", f.fast / f.shuffle));
  // A round of 500 us over draws of 400 us gives 1.25x. The target is only printed: no code
  // compares the ratio with it, and missing it does not change the exit code.
  report.Line("  fast / raw draws     " + Format("%.2fx", f.fast / f.rawDraws) +
              "  (target 1.25x)");
  report.Line("  visited / raw draws  " + Format("%.2fx", f.visited / f.rawDraws));
  report.Line("");
  report.Figure("quiet_round_literal", f.literal, "s");
  report.Figure("quiet_round_fast", f.fast, "s");
  report.Figure("quiet_round_visited", f.visited, "s");
  report.Figure("quiet_round_shuffle", f.shuffle, "s");
  report.Figure("quiet_round_draws", static_cast<double>(f.draws), "draws");
  report.Figure("quiet_round_raw_draws", f.rawDraws, "s");
  report.Figure("quiet_round_literal_over_fast", f.literal / f.fast, "ratio");
  report.Figure("quiet_round_fast_over_shuffle", f.fast / f.shuffle, "ratio");
  report.Figure("quiet_round_fast_over_raw_draws", f.fast / f.rawDraws, "ratio");
  report.Figure("quiet_round_visited_over_raw_draws", f.visited / f.rawDraws, "ratio");
}

// The seconds here cover the whole grid, not one run or round. The raw draws are timed for the
// same number of values, so 3.2 s of runs over 2.0 s of draws reads as 1.60x.
void ReportGrid(const GridFigures& f, BenchReport& report) {
  report.Line("Option grid: " + std::to_string(f.runs) +
              " combinations to their natural stop on one core, " + std::to_string(f.rounds) +
              " rounds, " + std::to_string(f.draws) + " draws");
  report.Line("  runs       " + Format("%10.1f ms", f.seconds * 1e3));
  report.Line("  raw draws  " + Format("%10.1f ms", f.rawDraws * 1e3) +
              " (as many values of the generator, one at a time)");
  report.Line("  runs / raw draws     " + Format("%.2fx", f.seconds / f.rawDraws) +
              "  (target 1.6x)");
  report.Line("");
  report.Figure("grid_runs", static_cast<double>(f.runs), "runs");
  report.Figure("grid_rounds", static_cast<double>(f.rounds), "rounds");
  report.Figure("grid_draws", static_cast<double>(f.draws), "draws");
  report.Figure("grid_seconds", f.seconds, "s");
  report.Figure("grid_raw_draws", f.rawDraws, "s");
  report.Figure("grid_over_raw_draws", f.seconds / f.rawDraws, "ratio");
}

// Times are seconds per draw, shown in nanoseconds. The ratio has the standard engine on top, so a
// larger value favours the own generator, unlike the ratios over raw draws, where smaller is
// better.
void ReportGenerator(const GeneratorFigures& f, BenchReport& report) {
  report.Line("Generator: " + std::to_string(f.draws) + " draws one at a time, same seed");
  report.Line(std::string("  own (") + PathName(WidestSimdPath()) + ")  " +
              Format("%8.3f ns", f.own * 1e9) + " per draw");
  report.Line("  std::mt19937_64  " + Format("%8.3f ns", f.standard * 1e9) + " per draw");
  report.Line("  std / own            " + Format("%.2fx", f.standard / f.own) +
              "  (target 5x); same stream: " + (f.sameStream ? "yes" : "NO"));
  report.Figure("generator_own", f.own, "s");
  report.Figure("generator_std", f.standard, "s");
  report.Figure("generator_std_over_own", f.standard / f.own, "ratio");
  // The CSV holds only numbers, so yes and no become 1 and 0.
  report.Figure("generator_same_stream", f.sameStream ? 1.0 : 0.0, "bool");
}

// The name is the prefix of the CSV figures and the label is the wording of the text line, so each
// call needs its own name to keep the figures apart. The text rounds where the CSV keeps more:
// 1234.6 cores fed read as 1235 in the line and as 1234.6 in the CSV.
void ReportHub(const char* name, const char* label, const HubRates& rates, double runSeconds,
               BenchReport& report) {
  report.Line(std::string("  ") + label + ": " + Format("%.0f runs/s", rates.runs) + ", " +
              Format("%.0f chunks/s", rates.chunks) + ", " +
              Format("%.1f MB/s", rates.bytes / 1e6) + "; feeds " + Format("%.0f", rates.coresFed) +
              " cores at " + Format("%.3f ms", runSeconds * 1e3) + " a run");
  const std::string prefix = name;
  report.Figure(prefix + "_runs_per_second", rates.runs, "runs/s");
  report.Figure(prefix + "_chunks_per_second", rates.chunks, "1/s");
  report.Figure(prefix + "_bytes_per_second", rates.bytes, "B/s");
  report.Figure(prefix + "_cores_fed", rates.coresFed, "cores");
}

// The number of ranks is passed in beside the figures because the text names it. Megabytes are
// decimal: 5000000 bytes per second print as 5 MB/s.
void ReportCapacity(const CapacityFigures& f, int ranks, BenchReport& report) {
  report.Line("Run time: " + std::to_string(f.gridRuns) + " runs of the option grid on one core, " +
              Format("%.3f ms", f.runSeconds * 1e3) + " a run");
  report.Figure("run_seconds", f.runSeconds, "s");
  report.Line("One writer: " + Format("%.0f rows/s", f.writerRows) + ", " +
              Format("%.0f MB/s", f.writerBytes / 1e6) + " (rows of " + std::to_string(f.rowBytes) +
              " bytes)");
  report.Figure("writer_rows_per_second", f.writerRows, "rows/s");
  report.Figure("writer_bytes_per_second", f.writerBytes, "B/s");
  report.Line("Rank 0 against " + std::to_string(ranks) +
              " simulated ranks that return each chunk's rows at once:");
  // The same rates are reported for two chunk sizes against one run time, so the two lines differ
  // only through the chunking.
  ReportHub("dispatch_chunked", "chunks sized to that run time", f.chunked, f.runSeconds, report);
  ReportHub("dispatch_single", "one run per chunk", f.single, f.runSeconds, report);
}

// Rank 0's capacity.
int CapacityBench(const BenchRequest& request, std::ostream& out) {
  BenchReport report;
  ReportCapacity(MeasureRankZero({.seed = request.seed,
                                  .repeats = request.repeats,
                                  .gridCombinations = request.gridCombinations,
                                  .ranks = request.ranks,
                                  .runs = request.dispatchRuns}),
                 request.ranks, report);
  report.Write(request.csv,
               "Trelvane rank 0's capacity, seed " + std::to_string(request.seed) + ", best of " +
                   std::to_string(request.repeats),
               out);
  // The figures have no pass or fail here; only an exception, such as a report that cannot be
  // written, ends this otherwise.
  return kExitOk;
}

}  // namespace

int BenchCommand(const BenchRequest& request, std::ostream& out) {
  // The capacity measurement replaces the engine comparison; none of the timings below run with
  // it.
  if (request.dispatch) return CapacityBench(request, out);
  const EngineBenchSettings settings{.combinations = request.combinations,
                                     .gridCombinations = request.gridCombinations,
                                     .seed = request.seed,
                                     .quietRounds = request.quietRounds,
                                     .repeats = request.repeats};
  BenchReport report;
  // Each measurement is finished and reported before the next starts, and the sections of the
  // report follow this order.
  ReportSpread(TimeSpreadRuns(settings), report);
  ReportQuiet(TimeQuietRounds(settings), report);
  ReportGrid(TimeOptionGrid(settings), report);
  // Kept in a variable because the exit code depends on it as well as the report.
  const GeneratorFigures generator = TimeGenerator(settings);
  ReportGenerator(generator, report);
  report.Write(request.csv,
               "Trelvane side by side, seed " + std::to_string(request.seed) + ", best of " +
                   std::to_string(request.repeats),
               out);
  // Decided after the report is written, so a generator whose stream differs from the standard one
  // still gets its figures printed, with NO in the text or 0 in the CSV, and the command then ends
  // with 1.
  return generator.sameStream ? kExitOk : 1;
}

}  // namespace trelvane
