/*
 * Plays the runs of a sweep on several threads and turns each into a line of text that can be read
 * back. Each worker of PlaySweep takes a run id, has its own Player play it, and hands the row to
 * the sink under a mutex shared with the other workers. One table of columns, built by RowColumns,
 * drives the header, the row writer, the row parser and the result of a single run, so these agree
 * on names and order. The first failure is kept, ends the taking of runs, and is thrown once the
 * threads are joined.
 */
#include "study/sweep.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "files/error.h"
#include "files/fields.h"
#include "model/runlog.h"
#include "study/run_csv.h"

namespace trelvane {

// In the type view the counts are summed in pairs: {10, 20, 30, 40} gives {30, 70}. In the other
// view just the first two are read, and swapped: {10, 20, 0, 0} gives {20, 10}.
std::array<int32_t, 2> GroupCounts(const std::array<int32_t, 4>& freq, bool typeView) {
  if (typeView) return {freq[0] + freq[1], freq[2] + freq[3]};
  return {freq[1], freq[0]};
}

// The history must hold at least one record, since its front and back are read unchecked. The end
// measures come from the grid that `model` holds now, so this has to run before the model is
// configured for another run.
void RecordOutcome(const Model& model, const Run& run, SweepRow& row) {
  row.roundsRun = run.State().Round;
  row.lastChange = run.LastChange();
  row.stoppedBy = run.StoppedBy();
  row.startFreq = run.History().front().freq;
  row.endFreq = run.History().back().freq;
  row.startEntropy = run.History().front().entropy;
  row.endEntropy = run.History().back().entropy;
  row.totalChanges = run.TotalChanges();
  const bool typeView = model.TypeView();
  row.startGroup = GroupCounts(row.startFreq, typeView);
  row.endGroup = GroupCounts(row.endFreq, typeView);
  row.startMeasures = MeasuresOf(run.InitialGrid());
  row.endMeasures = MeasuresOf(model.Grid());
}

std::string RoundsOutHeader(bool withMeasures) {
  return "run_id,round,changes,entropy,freq1,freq2,freq3,freq4,group1,group2" +
         (withMeasures ? MeasureHeader() : std::string()) + '\n';
}

// `measures` is either empty, which leaves the measure columns out, or at least as long as
// `history`, since it is read by the same index without a check. Lines with measures belong under
// a header made with `withMeasures`.
std::string RoundsOutLines(int64_t runId, std::span<const RoundRecord> history, bool typeView,
                           std::span<const Measures> measures) {
  std::string lines;
  const std::string id = std::to_string(runId) + ',';
  for (std::size_t k = 0; k < history.size(); ++k) {
    const RoundRecord& r = history[k];
    lines += id + std::to_string(r.round) + ',' + std::to_string(r.changes) + ',' +
             ExactDouble(r.entropy);
    for (const int32_t f : r.freq)
      lines += ',' + std::to_string(f);
    const auto groups = GroupCounts(r.freq, typeView);
    lines += ',' + std::to_string(groups[0]) + ',' + std::to_string(groups[1]);
    if (!measures.empty()) AppendMeasures(measures[k], lines);
    lines += '\n';
  }
  return lines;
}

namespace {

// The stop rules as rows name them, in the order they are joined.
constexpr std::array<std::pair<uint8_t, std::string_view>, 3> kStopRules{
    {{RoundLimit, "round-limit"}, {NoChange, "no-change"}, {Unanimity, "unanimity"}}};

}  // namespace

// Bits are tested in table order, so NoChange with Unanimity gives "no-change+unanimity" however
// they were set. No bits give an empty text, which ParseStopRules refuses.
std::string StopRuleNames(uint8_t stoppedBy) {
  std::string names;
  for (const auto& [rule, name] : kStopRules) {
    if ((stoppedBy & rule) == 0) continue;
    if (!names.empty()) names += '+';
    names += name;
  }
  return names;
}

namespace {

// "no-change+unanimity" and the like, as StopRuleNames writes them.
std::optional<uint8_t> ParseStopRules(std::string_view text) {
  uint8_t rules = 0;
  while (true) {
    // Without a '+' substr takes the whole rest, so the last name needs no case of its own. An
    // empty name, as after a trailing '+', matches no rule and is refused; order and repeats do
    // not matter.
    const auto plus = text.find('+');
    const std::string_view name = text.substr(0, plus);
    const auto known = std::find_if(kStopRules.begin(), kStopRules.end(),
                                    [&](const auto& rule) { return rule.second == name; });
    if (known == kStopRules.end()) return std::nullopt;
    rules |= known->first;
    if (plus == std::string_view::npos) return rules;
    text.remove_prefix(plus + 1);
  }
}

// Writers and readers of a row's fields, by the member (and the place in an array) they hold.
template <auto Field>
void WriteWhole(const SweepRow& row, std::string& line) {
  line += std::to_string(row.*Field);
}
template <auto Field>
bool ReadWhole(std::string_view text, SweepRow& row) {
  return ParseNumber(text, row.*Field);
}
// Run ids and replicates are never negative.
template <auto Field>
bool ReadCount(std::string_view text, SweepRow& row) {
  return ParseNumber(text, row.*Field) && row.*Field >= 0;
}
template <auto Field, std::size_t At>
void WriteAt(const SweepRow& row, std::string& line) {
  line += std::to_string((row.*Field)[At]);
}
template <auto Field, std::size_t At>
bool ReadAt(std::string_view text, SweepRow& row) {
  return ParseNumber(text, (row.*Field)[At]);
}
// Reals in the shortest text that reads back to the same double.
template <auto Field>
void WriteExact(const SweepRow& row, std::string& line) {
  line += ExactDouble(row.*Field);
}
void WriteStopRule(const SweepRow& row, std::string& line) {
  line += StopRuleNames(row.stoppedBy);
}
bool ReadStopRule(std::string_view text, SweepRow& row) {
  const auto rules = ParseStopRules(text);
  if (rules) row.stoppedBy = *rules;
  return rules.has_value();
}
// Wall time is for people: microseconds are enough.
void WriteSeconds(const SweepRow& row, std::string& line) {
  line += FormatFixed(row.seconds, 6, ".");
}

constexpr RowColumn Identity(std::string_view name, void (*write)(const SweepRow&, std::string&),
                             bool (*read)(std::string_view, SweepRow&)) {
  return {name, ColumnRole::Identity, nullptr, write, read};
}
constexpr RowColumn Result(std::string_view name, void (*write)(const SweepRow&, std::string&),
                           bool (*read)(std::string_view, SweepRow&)) {
  return {name, ColumnRole::Result, nullptr, write, read};
}

constexpr std::array kIdentityColumns{
    Identity("run_id", WriteWhole<&SweepRow::runId>, ReadCount<&SweepRow::runId>),
    Identity("replicate", WriteWhole<&SweepRow::replicate>, ReadCount<&SweepRow::replicate>),
};

// A new result goes before `seconds`, which MakeRowColumns splits off as the last entry.
// RunResultCsv leaves out base_seed and seconds by name, so a rename has to reach it too.
constexpr std::array kResultColumns{
    Result("base_seed", WriteWhole<&SweepRow::baseSeed>, ReadWhole<&SweepRow::baseSeed>),
    Result("seed", WriteWhole<&SweepRow::seed>, ReadWhole<&SweepRow::seed>),
    Result("rounds_run", WriteWhole<&SweepRow::roundsRun>, ReadWhole<&SweepRow::roundsRun>),
    Result("stop_rule", WriteStopRule, ReadStopRule),
    Result("start_freq1", WriteAt<&SweepRow::startFreq, 0>, ReadAt<&SweepRow::startFreq, 0>),
    Result("start_freq2", WriteAt<&SweepRow::startFreq, 1>, ReadAt<&SweepRow::startFreq, 1>),
    Result("start_freq3", WriteAt<&SweepRow::startFreq, 2>, ReadAt<&SweepRow::startFreq, 2>),
    Result("start_freq4", WriteAt<&SweepRow::startFreq, 3>, ReadAt<&SweepRow::startFreq, 3>),
    Result("end_freq1", WriteAt<&SweepRow::endFreq, 0>, ReadAt<&SweepRow::endFreq, 0>),
    Result("end_freq2", WriteAt<&SweepRow::endFreq, 1>, ReadAt<&SweepRow::endFreq, 1>),
    Result("end_freq3", WriteAt<&SweepRow::endFreq, 2>, ReadAt<&SweepRow::endFreq, 2>),
    Result("end_freq4", WriteAt<&SweepRow::endFreq, 3>, ReadAt<&SweepRow::endFreq, 3>),
    Result("start_group1", WriteAt<&SweepRow::startGroup, 0>, ReadAt<&SweepRow::startGroup, 0>),
    Result("start_group2", WriteAt<&SweepRow::startGroup, 1>, ReadAt<&SweepRow::startGroup, 1>),
    Result("end_group1", WriteAt<&SweepRow::endGroup, 0>, ReadAt<&SweepRow::endGroup, 0>),
    Result("end_group2", WriteAt<&SweepRow::endGroup, 1>, ReadAt<&SweepRow::endGroup, 1>),
    Result("start_entropy", WriteExact<&SweepRow::startEntropy>,
           ReadWhole<&SweepRow::startEntropy>),
    Result("end_entropy", WriteExact<&SweepRow::endEntropy>, ReadWhole<&SweepRow::endEntropy>),
    Result("total_changes", WriteWhole<&SweepRow::totalChanges>,
           ReadWhole<&SweepRow::totalChanges>),
    Result("last_change", WriteWhole<&SweepRow::lastChange>, ReadCount<&SweepRow::lastChange>),
    Result("seconds", WriteSeconds, ReadWhole<&SweepRow::seconds>),
};

// The start_ and end_ columns of each measure (MeasureColumns), after the other results but the
// wall time.
template <auto Which, std::size_t M>
void WriteMeasure(const SweepRow& row, std::string& line) {
  MeasureColumns()[M].write(row.*Which, line);
}
template <auto Which, std::size_t M>
bool ReadMeasure(std::string_view text, SweepRow& row) {
  return MeasureColumns()[M].read(text, row.*Which);
}
// Each `Which` has its own instance and so its own static names, which keeps start_ and end_
// apart; the prefix matters just on the first call for that `Which`. The fold adds the columns in
// measure order.
template <auto Which, std::size_t... M>
void AddMeasureColumns(std::string_view prefix, std::index_sequence<M...> /*measures*/,
                       std::vector<RowColumn>& columns) {
  // The names live as long as the columns: made once, with them.
  static const std::array<std::string, sizeof...(M)> names{
      (std::string(prefix) + std::string(MeasureColumns()[M].name))...};
  (columns.push_back(Result(names[M], WriteMeasure<Which, M>, ReadMeasure<Which, M>)), ...);
}
constexpr auto kMeasureIndices = std::make_index_sequence<kMeasureCount>();

std::vector<RowColumn> MakeRowColumns() {
  std::vector<RowColumn> columns(kIdentityColumns.begin(), kIdentityColumns.end());
  for (const Knob& knob : Knobs())
    columns.push_back({knob.flag, ColumnRole::Option, &knob});
  // The run's wall time stays the last column: the one that differs when a run is played again.
  static_assert(kResultColumns.back().name == "seconds");
  columns.insert(columns.end(), kResultColumns.begin(), kResultColumns.end() - 1);
  AddMeasureColumns<&SweepRow::startMeasures>("start_", kMeasureIndices, columns);
  AddMeasureColumns<&SweepRow::endMeasures>("end_", kMeasureIndices, columns);
  columns.push_back(kResultColumns.back());
  return columns;
}

}  // namespace

// Built on the first call, with other threads waiting for it, and not changed after. Later calls
// give the same storage, so spans and column addresses stay valid.
std::span<const RowColumn> RowColumns() {
  static const std::vector<RowColumn> columns = MakeRowColumns();
  return columns;
}

std::string SweepHeader() {
  std::string header;
  for (const RowColumn& column : RowColumns()) {
    if (!header.empty()) header += ',';
    header += column.name;
  }
  return header + '\n';
}

std::string FormatSweepRow(const SweepRow& row) {
  std::string line;
  for (const RowColumn& column : RowColumns()) {
    // The first column is told by its address, which works because RowColumns gives the same
    // storage at each call.
    if (&column != RowColumns().data()) line += ',';
    if (column.knob != nullptr) {
      line += column.knob->write(row.settings);
    } else {
      column.write(row, line);
    }
  }
  return line + '\n';
}

// Fields are matched to columns by position, so a line with one field more or less is refused
// before anything is read. A knob's text must also be the one the row would write; the other
// fields have only to parse.
std::optional<SweepRow> ParseSweepRow(std::string_view line) {
  const auto fields = SplitFields(line);
  const auto columns = RowColumns();
  if (fields.size() != columns.size()) return std::nullopt;
  SweepRow row;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].knob == nullptr) {
      if (!columns[c].read(fields[c], row)) return std::nullopt;
      continue;
    }
    try {
      columns[c].knob->read(fields[c], row.settings);
    } catch (const Problem&) {
      return std::nullopt;
    }
  }
  // Each value as the row writes it, and nothing else (the square's text reads the grid).
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].knob != nullptr && columns[c].knob->write(row.settings) != fields[c]) {
      return std::nullopt;
    }
  }
  return row;
}

std::string RunResultCsv(const SweepRow& row) {
  std::string header, line;
  for (const RowColumn& column : RowColumns()) {
    if (column.role != ColumnRole::Result || column.name == "base_seed" ||
        column.name == "seconds") {
      continue;
    }
    if (!header.empty()) header += ',', line += ',';
    header += column.name;
    column.write(row, line);
  }
  return header + '\n' + line + '\n';
}

namespace {

// One thread's model and run, kept from one run to the next so that a run of the size of an
// earlier one allocates nothing: a run's result depends only on its options and its seed, never
// on what the model held before.
class Player {
 public:
  // Keeps a reference, so `work` must outlive the player; PlaySweep sees to it by joining its
  // threads before it returns.
  explicit Player(const SweepWork& work) : work_(work) {}

  // Works out options and seeds from the id, plays, then fills the row while the model still holds
  // the final grid. The players of a sweep share one detail writer and call it without a lock, so
  // it must bear calls from several threads at once.
  SweepRow Play(int64_t runId) {
    const auto start = std::chrono::steady_clock::now();
    SweepRow row;
    RunDetailWriter* detail = work_.detail;
    row.runId = runId;
    row.replicate = work_.design->Replicate(runId);
    row.settings = work_.design->At(runId);
    row.baseSeed = work_.baseSeed;
    row.seed = work_.design->SeedOf(runId, work_.baseSeed);
    auto seeds = std::make_unique<MasterSeedSource>(row.seed);
    if (model_) {
      model_->Configure(Resolve(row.settings));
      model_->SetSeedSource(std::move(seeds));
    } else {
      model_.emplace(std::move(seeds), Resolve(row.settings));
    }
    const RunSettings settings{.engine = work_.engine};
    // A detail writer's display draws one run; without one, the run that draws nothing stays.
    std::unique_ptr<Display> display = detail ? detail->MakeDisplay(*model_) : nullptr;
    // Declared after `display`, so it is destroyed first, while the display it was given still
    // exists.
    std::optional<Run> ownRun;
    Run* run = nullptr;
    if (display) {
      run = &ownRun.emplace(*model_, *display, settings);
    } else {
      // Made once and executed again for later runs. Its settings can stay those of the first, as
      // the engine is the same for the whole sweep.
      if (!run_) run_.emplace(*model_, nothing_, settings);
      run = &*run_;
    }
    std::vector<Measures> rounds;
    if (work_.measureRounds) {
      ExecuteWatched(*run, [&](int32_t) { MeasureRound(measure_, *run, *model_, rounds); });
    } else {
      run->Execute();
    }
    RecordOutcome(*model_, *run, row);
    if (work_.keepRounds) {
      row.rounds = RoundsOutLines(runId, run->History(), model_->TypeView(), rounds);
    }
    if (detail) detail->Write(runId, *model_, *run, display.get());
    // Taken after the detail writer is done, so the time covers set-up, play, measuring and the
    // run's files.
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return row;
  }

 private:
  const SweepWork& work_;
  // The order of these members matters: they are destroyed from the last to the first, so `run_`
  // goes before the display and the model it was made on.
  std::optional<Model> model_;  // made with the first run's options
  Display nothing_;
  std::optional<Run> run_;  // on nothing_
  MeasureGrid measure_;
};

}  // namespace

namespace {

// What `why` means for the sweep: a Problem as it is; memory that could not be had for run
// `runId` (none: for its row) as Exhausted, with what was asked.
Problem FailureOfRun(std::exception_ptr why, const SweepWork& work, std::optional<int64_t> runId,
                     int jobs) {
  // Rethrowing gives the type behind the pointer. The bad_alloc handler has to stand before the
  // one for std::exception, its base, to be reached. Building the words can itself throw
  // bad_alloc, which callers have to handle.
  try {
    std::rethrow_exception(why);
  } catch (const Problem& problem) {
    return problem;
  } catch (const std::bad_alloc&) {
    const std::string threads = std::to_string(jobs) + (jobs == 1 ? " thread" : " threads");
    if (!runId) {
      return Exhausted("not enough memory to keep the rows of the runs played on " + threads +
                       "; play fewer runs at once (fewer threads)");
    }
    const int grid = work.design->At(*runId).grid;
    const std::string asked = "not enough memory to play run " + std::to_string(*runId) + " on a " +
                              std::to_string(grid) + "x" + std::to_string(grid) + " grid";
    if (jobs == 1) return Exhausted(asked + "; lower the grid side");
    return Exhausted(asked + " with " + threads +
                     " each holding a grid; lower the grid side or the threads");
  } catch (const std::exception& e) {
    return OutputFailed("run " + (runId ? std::to_string(*runId) : std::string("rows")) +
                        " failed: " + e.what());
  }
}

}  // namespace

// In PlaySweep's calls `started` counts the calling thread too: it is 1 for the first extra
// thread, so a failure there with 8 asked for says "only 1 of the 8".
std::thread StartThread(std::function<void()> body, int started, int asked) {
  std::string why;
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    why = e.code().message();
  } catch (const std::bad_alloc&) {
    why = "not enough memory";
  }
  throw Exhausted("only " + std::to_string(started) + " of the " + std::to_string(asked) +
                  " threads asked for could be started (" + why + "); ask for fewer threads");
}

// The calling thread is one of the `jobs`, so one fewer is started. `lock` guards the sink,
// `failure` and `failedRun`; `taking` guards `left`. A row finished after a failure is dropped.
void PlaySweep(const SweepWork& work, const std::function<void(const SweepRow&)>& sink) {
  std::atomic<bool> failed{false};
  std::mutex lock;  // one row at a time into the sink, and the first failure
  std::exception_ptr failure;
  std::optional<int64_t> failedRun;
  std::mutex taking;
  RunSet left = work.nextRun ? RunSet() : work.runs;
  // Without `nextRun` there are no more threads than runs: 8 jobs for 3 runs give 3, and an empty
  // set gives 1, whose worker finds nothing and returns. With `nextRun` the number of runs is not
  // known beforehand.
  const int jobs =
      work.nextRun
          ? std::max(1, work.jobs)
          : static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(work.jobs, left.Count())));
  // Said when memory is short even for the words of a failure: made while there is some.
  const Problem noMemory = Exhausted("not enough memory to go on with " + std::to_string(jobs) +
                                     " threads; lower the grid side or the threads");

  // Keeps the first failure without allocating (a thread may fail for want of memory), and
  // tells `stop` as best it can: the failure itself is thrown once every thread has stopped.
  auto fail = [&](std::exception_ptr why, std::optional<int64_t> runId) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (failed) return;
      failure = why;
      failedRun = runId;
      failed = true;
    }
    // The lock is free again here, so other workers are not held up while `stop` runs.
    if (!work.stop) return;
    // Wording the failure can run out of memory and `stop` can throw; in either case `stop` is
    // tried once more with the Problem made beforehand.
    try {
      work.stop(FailureOfRun(why, work, runId, jobs));
    } catch (...) {
      try {
        work.stop(noMemory);
      } catch (...) {
        // told when PlaySweep throws
      }
    }
  };
  auto take = [&]() -> std::optional<int64_t> {
    if (work.nextRun) return work.nextRun();
    const std::lock_guard<std::mutex> hold(taking);
    if (left.Empty()) return std::nullopt;
    return left.TakeFront(1).Front();
  };
  auto worker = [&] {
    std::optional<int64_t> playing;
    try {
      Player player(work);
      // Read without the lock to skip needless runs; the test under the lock below is the one that
      // keeps rows from the sink after a failure.
      while (!failed) {
        playing = take();
        if (!playing) return;
        const SweepRow row = player.Play(*playing);
        // From here a lack of memory is the sink's, not the run's, so FailureOfRun is given no id
        // and speaks of keeping the rows.
        playing.reset();
        const std::lock_guard<std::mutex> hold(lock);
        if (failed) return;
        sink(row);
      }
    } catch (...) {
      // Unwinding has let go of `hold` by now; `fail` takes the same mutex and would deadlock
      // otherwise. An exception that left a started thread would end the program.
      fail(std::current_exception(), playing);
    }
  };

  std::vector<std::thread> threads;
  // Reserved before any thread starts, so push_back does not have to allocate: a throw there would
  // destroy a thread not yet joined, which ends the program.
  threads.reserve(static_cast<std::size_t>(jobs));
  for (int j = 1; j < jobs && !failed; ++j) {
    try {
      threads.push_back(StartThread(worker, j, jobs));
    } catch (...) {
      fail(std::current_exception(), std::nullopt);
    }
  }
  worker();
  for (auto& t : threads)
    t.join();
  if (!failure) return;
  std::optional<Problem> problem;
  try {
    problem = FailureOfRun(failure, work, failedRun, jobs);
  } catch (const std::bad_alloc&) {
    throw noMemory;
  }
  throw *problem;
}

}  // namespace trelvane
