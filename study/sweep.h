// Running the runs of a sweep: one row per run, from as many threads as asked, each with its own
// model; the result of a run depends only on its options and its seed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files/error.h"
#include "model/run.h"
#include "study/measures.h"
#include "study/run_set.h"
#include "study/sweep_design.h"

namespace trelvane {

struct SweepRow {
  int64_t runId = 0;
  int64_t replicate = 0;
  Settings settings;
  uint64_t baseSeed = 0;
  uint64_t seed = 0;
  int32_t roundsRun = 0;
  int32_t lastChange = 0;  // the last round in which a cell changed; 0 when none did
  uint8_t stoppedBy = 0;
  std::array<int32_t, 4> startFreq{};
  std::array<int32_t, 4> endFreq{};
  std::array<int32_t, 2> startGroup{};  // cells in group 1 and 2, the same in both views
  std::array<int32_t, 2> endGroup{};
  double startEntropy = 0.0;
  double endEntropy = 0.0;
  int64_t totalChanges = 0;
  double seconds = 0.0;
  Measures startMeasures;  // of the grid at the start and at the end
  Measures endMeasures;
  // The run's rounds as --rounds-out lines, when the sweep keeps them.
  std::string rounds;
};

// Cells in group 1 and 2 from a round's class counts: the classes are types in the type view
// (1→1, 2→1, 1→2, 2→2: current group first) and group codes in the group-code view (code 1 is
// group 2, code 2 is group 1).
std::array<int32_t, 2> GroupCounts(const std::array<int32_t, 4>& freq, bool typeView);

// Fills the results of `row` from the run that `run` played on `model`, as a sweep's row holds
// them, its start and end measures included (the identity, the options, the seeds and the time
// are the caller's).
void RecordOutcome(const Model& model, const Run& run, SweepRow& row);

// The header of the --rounds-out table, newline included, and its lines for one run; with the
// measures of each round (`measures`, one per round of `history`) when `withMeasures`.
std::string RoundsOutHeader(bool withMeasures = false);
std::string RoundsOutLines(int64_t runId, std::span<const RoundRecord> history, bool typeView,
                           std::span<const Measures> measures = {});

// What a column of a sweep row holds: which run it is, one of the run's options, or what the run
// gave.
enum class ColumnRole { Identity, Option, Result };

// One column of a sweep row. An option column reads and writes its knob; the others their field.
struct RowColumn {
  std::string_view name;
  ColumnRole role;
  const Knob* knob = nullptr;
  void (*write)(const SweepRow& row, std::string& line) = nullptr;
  bool (*read)(std::string_view text, SweepRow& row) = nullptr;
};

// The columns of a sweep row, in their order: the run's identity, every knob, the results. The
// header, the row writer and reader, and every reader that looks columns up by name follow it.
std::span<const RowColumn> RowColumns();

// The header line of a sweep's output, newline included.
std::string SweepHeader();
// One row, newline included.
std::string FormatSweepRow(const SweepRow& row);
// A row as FormatSweepRow writes it (without its newline); nothing if a field does not parse.
std::optional<SweepRow> ParseSweepRow(std::string_view line);
// A run's result as CSV: the result columns of a sweep row but base_seed and seconds, a header
// and one row, from `row`'s results and seed.
std::string RunResultCsv(const SweepRow& row);

// "round-limit", "no-change", "unanimity", several joined by '+'.
std::string StopRuleNames(uint8_t stoppedBy);

// What else a sweep keeps of each run, besides its row.
class RunDetailWriter {
 public:
  virtual ~RunDetailWriter() = default;
  // The display that the run draws on (images of the map and chart), or null for none.
  virtual std::unique_ptr<Display> MakeDisplay(const Model& model) = 0;
  // Writes the run's files; throws a Problem when one cannot be written.
  virtual void Write(int64_t runId, const Model& model, const Run& run, Display* display) = 0;
};

struct SweepWork {
  const SweepDesign* design = nullptr;
  RunSet runs;  // the runs to play
  // Where the threads take their runs from instead, when set: the next run id, or none when
  // there is no more work. Called from several threads at once.
  std::function<std::optional<int64_t>()> nextRun;
  // Called once, by the first thread that fails, with its failure, while the other threads may
  // still be playing: the threads waiting in `nextRun` are to return.
  std::function<void(const Problem&)> stop;
  uint64_t baseSeed = 0;
  Engine engine = Engine::Fast;
  int jobs = 1;
  RunDetailWriter* detail = nullptr;
  bool keepRounds = false;     // fill each row's `rounds`
  bool measureRounds = false;  // with the measures of every round
};

// Plays the runs on `jobs` threads and hands each finished row to `sink`, one at a time, in the
// order they finish. Once `sink` or the detail writer throws, no more runs are taken, and the
// first failure is thrown here as a Problem when every thread has stopped: memory that could not
// be had, or a thread that could not be started, is Exhausted, naming what was asked.
void PlaySweep(const SweepWork& work, const std::function<void(const SweepRow&)>& sink);

// Starts a thread that runs `body`, thread `started` + 1 of `asked`: one that cannot be started
// (no threads or memory left) is Exhausted, saying how many were started.
std::thread StartThread(std::function<void()> body, int started, int asked);

}  // namespace trelvane
