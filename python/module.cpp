// The Python module `trelvane`: runs, stepping, sweeps and summaries of the study library, with
// the command line's options, values, messages and outputs. Every value is read by the same
// readers the command line uses; every table is the library's own CSV, read by pandas.
#include <Python.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/wording.h"
#include "files/error.h"
#include "files/input.h"
#include "files/row_output.h"
#include "model/display.h"
#include "model/model.h"
#include "model/random.h"
#include "model/run.h"
#include "study/limits.h"
#include "study/row_filter.h"
#include "study/run_csv.h"
#include "study/run_options.h"
#include "study/run_set.h"
#include "study/settings.h"
#include "study/summary.h"
#include "study/sweep.h"
#include "study/sweep_design.h"
#include "version/version.h"

namespace py = pybind11;

namespace trelvane {
namespace {

// How often a run or sweep that plays without the interpreter looks for Ctrl-C.
constexpr std::chrono::milliseconds kSignalPoll{100};

// The keyword arguments that are not knobs.
constexpr std::string_view kEngine = "engine";
// sweep(rounds=True) asks for the rounds table, as rounds_out=True does; any other value of
// `rounds` lists round limits.
constexpr std::string_view kRoundsTable = "rounds";

// Asks for the type before the value: only a real Python bool is the switch. rounds=1 is a round
// limit and rounds=[100, 200] a list of them, so neither turns the table on.
bool KeepsRounds(bool roundsOut, const py::kwargs& lists) {
  const py::str key(std::string{kRoundsTable});
  return roundsOut ||
         (lists.contains(key) && py::isinstance<py::bool_>(lists[key]) && lists[key].cast<bool>());
}

// A keyword's option name: `dim_size` is --dim-size.
std::string FlagOf(std::string_view keyword) {
  std::string flag(keyword);
  std::replace(flag.begin(), flag.end(), '_', '-');
  return flag;
}

// "dim_size, dist_stress, ...": the keywords of the knobs, for messages.
std::string KnobKeywords() {
  std::string names;
  for (const Knob& knob : Knobs()) {
    std::string keyword(knob.flag);
    std::replace(keyword.begin(), keyword.end(), '-', '_');
    names += keyword + ", ";
  }
  return names + std::string(kEngine);
}

// Does not return, so callers use their knob pointer right after the null check that leads here.
[[noreturn]] void RefuseKeyword(std::string_view keyword) {
  throw BadInput("unknown option " + Quote(keyword) + "; use one of " + KnobKeywords());
}

// A Python value as the command line would be given it: text as it is, whole numbers in
// decimal, reals in the shortest text that reads back the same.
std::string ValueText(const std::string& flag, py::handle value) {
  if (py::isinstance<py::str>(value)) {
    std::string text = value.cast<std::string>();
    if (text.empty()) throw EmptyValue("--" + flag, "VALUE");
    return text;
  }
  // Python counts bool among the Integral types, so this test comes first; otherwise True would
  // pass as the number 1. As text it reaches the reader as "True".
  if (py::isinstance<py::bool_>(value)) return py::str(value).cast<std::string>();
  const py::module_ numbers = py::module_::import("numbers");
  if (py::isinstance(value, numbers.attr("Integral"))) {
    // The conversion to a plain int drops the type's own way of printing itself, so a NumPy 5
    // gives "5".
    return py::str(py::int_(py::reinterpret_borrow<py::object>(value))).cast<std::string>();
  }
  if (py::isinstance(value, numbers.attr("Real"))) {
    return py::repr(py::float_(py::reinterpret_borrow<py::object>(value))).cast<std::string>();
  }
  throw BadInput("--" + flag + ": " + Quote(py::repr(value).cast<std::string>()) +
                 " is not accepted; give a number or text");
}

// A value list as `sweep --flag` takes it: text as it is, else the values joined by commas.
std::string ListText(const std::string& flag, py::handle value) {
  // Text is iterable in Python, so it is tested first: "5,10" must stay whole and not fall apart
  // into characters. A single number has nothing to iterate and is read as one value.
  if (py::isinstance<py::str>(value) || !py::isinstance<py::iterable>(value)) {
    return ValueText(flag, value);
  }
  std::string text;
  for (const py::handle item : value) {
    // ValueText never returns empty text, so an empty string here means the first item: [5, 10,
    // 15] becomes "5,10,15".
    if (!text.empty()) text += ',';
    text += ValueText(flag, item);
  }
  return text;
}

// The options of one run, read as `trelvane-cli run` reads its flags (in the knobs' order).
struct RunOptions {
  Settings settings;
  Engine engine = Engine::Fast;
};

RunOptions ReadRunOptions(const py::kwargs& options) {
  // One slot per knob, in the knobs' order; an empty slot means the option was left out and keeps
  // its default in Settings.
  std::vector<std::optional<std::string>> given(Knobs().size());
  RunOptions read;
  std::string engine = "fast";
  for (const auto& [key, value] : options) {
    const std::string keyword = py::str(key).cast<std::string>();
    const std::string flag = FlagOf(keyword);
    if (keyword == kEngine) {
      engine = ValueText(flag, value);
      continue;
    }
    const Knob* knob = FindKnob(flag);
    if (knob == nullptr) RefuseKeyword(keyword);
    // FindKnob points into the Knobs() storage, so the distance from its start is the slot.
    // dim_size and dim-size share one, where the later keyword wins.
    given[static_cast<std::size_t>(knob - Knobs().data())] = ValueText(flag, value);
  }
  // Reading waits until all keywords are collected, so of several refused values the first in the
  // knobs' order is reported, whatever order the caller wrote them in. Unknown keywords and values
  // of the wrong type have been refused by then.
  for (std::size_t k = 0; k < Knobs().size(); ++k) {
    if (given[k]) Knobs()[k].read(*given[k], read.settings);
  }
  read.engine = EngineOption(engine);
  return read;
}

// The option must begin with "--": the two characters are cut off here because ValueText puts them
// back in its messages. None takes a seed from the clock instead.
uint64_t ReadSeed(std::string_view option, const py::object& seed) {
  if (seed.is_none()) return ClockMasterSeed();
  return SeedOption(option, ValueText(std::string(option.substr(2)), seed));
}

// Needs the interpreter. pandas is imported when a table is wanted, not when the module loads;
// later calls find it already loaded.
py::object ReadCsv(const std::string& text) {
  const py::object stream = py::module_::import("io").attr("StringIO")(text);
  return py::module_::import("pandas").attr("read_csv")(stream);
}

// Looks for Ctrl-C (on the main thread only, where Python handles signals): true when a handler
// raised, the exception then pending.
bool Interrupted() {
  // Callers have let go of the interpreter, and the check may run a Python signal handler, so it
  // is taken back for just this call. The raised exception stays with this thread until the caller
  // throws it.
  const py::gil_scoped_acquire gil;
  return PyErr_CheckSignals() != 0;
}

// Reads a run's grid: the group of each cell, [y - 1, x - 1], without copying.
py::array GroupView(const CellGrid& grid, py::handle owner) {
  const auto side = static_cast<py::ssize_t>(grid.Side());
  const auto cell = static_cast<py::ssize_t>(sizeof(TCell));
  const uint8_t* first = grid.All().empty() ? nullptr : &grid(1, 1).Opinion[1];
  // Strides make the cells' group bytes look like a matrix: a step in y is one cell, a step in x a
  // whole side of cells. With side 3, index [1, 2] lies 1 + 2 * 3 = 7 cells in, at x = 3, y = 2.
  // Passing owner as the base keeps the grid's holder alive as long as the view, and stops
  // pybind11 from copying the data.
  py::array view(py::dtype::of<uint8_t>(), {side, side}, {cell, side * cell}, first, owner);
  // An array over foreign memory starts out writeable; without this, Python could change cells
  // without going through the model.
  py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return view;
}

// One run that Python plays round by round, or to its end.
class Simulation {
 public:
  // The log callback captures this, and run_ keeps references to model_ and log_, so a Simulation
  // must stay at its address; the mutex member rules out copies and moves.
  Simulation(uint64_t seed, const RunOptions& options)
      : seed_(seed),
        settings_(options.settings),
        model_(std::make_unique<MasterSeedSource>(seed), Resolve(options.settings)),
        log_([this](std::string_view text) { logText_ += text; }),
        run_(model_, log_, RunSettings{.engine = options.engine}) {
    run_.Start();
  }

  // Plays one round, without the interpreter; its changes.
  int32_t Step() {
    // Taken before the interpreter is released and kept until it is back, so the changes returned
    // are those of this round even when several threads call.
    const std::unique_lock<std::mutex> hold = Hold();
    // A for loop over the simulation ends on this exception. The test is made under the lock, as
    // another thread may just have played the last round.
    if (done_) throw py::stop_iteration("the run has ended");
    {
      const py::gil_scoped_release free;
      PlayOne();
    }
    return run_.State().Changes;
  }

  // Plays the rest of the run without the interpreter, looking for Ctrl-C now and then.
  void Finish() {
    const std::unique_lock<std::mutex> hold = Hold();
    bool interrupted = false;
    {
      const py::gil_scoped_release free;
      auto looked = std::chrono::steady_clock::now();
      while (!done_ && !interrupted) {
        PlayOne();
        // The clock is read after each round, but signals are looked at only once 100 ms have
        // passed since the last look, as each look has to wait for the interpreter. A round that
        // takes 300 ms is therefore followed by a look every time, and no round is broken off.
        if (std::chrono::steady_clock::now() - looked < kSignalPoll) continue;
        interrupted = Interrupted();
        looked = std::chrono::steady_clock::now();
      }
    }
    // Raised only here, with the interpreter held again. The run stands after a whole round, so
    // another call goes on from there; an interrupt seen right after the last round is still
    // raised although the run is done.
    if (interrupted) throw py::error_already_set();
  }

  bool Done() const { return done_; }
  int32_t Round() const { return run_.State().Round; }
  uint64_t Seed() const { return seed_; }
  std::string StopRule() const { return StopRuleNames(run_.StoppedBy()); }
  const std::string& Log() const { return logText_; }
  const Model& Played() const { return model_; }
  const Run& Steps() const { return run_; }

  // The run's sweep row, as the library writes it.
  std::string RowCsv() const {
    if (!done_) throw py::value_error("the run has not ended; play it to the end first");
    SweepRow row;
    row.settings = settings_;
    row.seed = seed_;
    RecordOutcome(model_, run_, row);
    return SweepHeader() + FormatSweepRow(row);
  }

 private:
  // One thread at a time plays the run.
  std::unique_lock<std::mutex> Hold() {
    // Tries once and never waits: this thread holds the interpreter, and the playing thread needs
    // it back before it gives up the mutex, so waiting would block both for good.
    std::unique_lock<std::mutex> hold(using_, std::try_to_lock);
    if (!hold.owns_lock())
      throw py::value_error("the simulation is being played by another thread");
    return hold;
  }

  // Called with using_ held and, from both callers, without the interpreter, so everything it
  // reaches, the log included, has to be plain C++.
  void PlayOne() {
    run_.PlayRound();
    if (!run_.State().Stop) return;
    // The end reports are logged once, in the round that stops the run, and done_ follows them, so
    // a finished run has its whole log.
    run_.Finish();
    done_ = true;
  }

  uint64_t seed_;
  Settings settings_;
  // The members from here on are built in this order and destroyed in reverse: run_ refers to
  // model_ and log_, so both must come before it.
  Model model_;
  std::string logText_;
  LogText log_;
  Run run_;
  bool done_ = false;
  std::mutex using_;
};

// The columns a run's own row holds of it: its options and results, but not the sweep's base
// seed or the time it took.
bool OfTheRun(const RowColumn& column) {
  return column.role != ColumnRole::Identity && column.name != "base_seed" &&
         column.name != "seconds";
}

py::dict RowOf(const Simulation& sim) {
  // The row takes the same way through CSV and pandas as a sweep's rows, so its numbers get the
  // types that pandas reads from the text.
  const py::object frame = ReadCsv(sim.RowCsv());
  const py::dict all = frame.attr("to_dict")("records").cast<py::list>()[0].cast<py::dict>();
  py::dict row;
  for (const RowColumn& column : RowColumns()) {
    if (OfTheRun(column))
      row[py::str(std::string(column.name))] = all[py::str(std::string(column.name))];
  }
  return row;
}

// The runs and outputs of a sweep as `trelvane-cli sweep` reads its flags.
struct SweepCall {
  // Empty until the options have been read. PlayCall hands out a pointer to the value, so the
  // SweepCall has to outlive the play.
  std::optional<SweepDesign> design;
  RunSet runs;
  uint64_t baseSeed = 0;
  Engine engine = Engine::Fast;
  int jobs = 1;
  bool keepRounds = false;
  std::optional<std::string> out;
};

std::string DesignText(const py::object& design, std::string& name) {
  const py::object pandas = py::module_::import("pandas");
  if (py::isinstance(design, pandas.attr("DataFrame"))) {
    name = "DataFrame";
    // Without index=False the frame's row labels would become a first column that names no option.
    return design.attr("to_csv")(py::arg("index") = false).cast<std::string>();
  }
  name = py::str(py::module_::import("os").attr("fspath")(design)).cast<std::string>();
  std::istringstream none;
  return ReadBounded("--design", name, none, {kMaxDesignBytes, kMaxDesignLine});
}

SweepCall ReadSweepCall(const py::object& design, const py::object& replicates,
                        const py::object& baseSeed, const py::object& jobs, const py::object& rows,
                        const py::object& engine, const py::object& out, bool roundsOut,
                        const py::kwargs& lists) {
  SweepCall call;
  std::vector<std::optional<std::string>> given(Knobs().size());
  for (const auto& [key, value] : lists) {
    const std::string keyword = py::str(key).cast<std::string>();
    // A bool is the switch that KeepsRounds reads, not a list; rounds=False is skipped as well and
    // leaves the round limit ungiven.
    if (keyword == kRoundsTable && py::isinstance<py::bool_>(value)) continue;
    const Knob* knob = FindKnob(FlagOf(keyword));
    if (knob == nullptr) RefuseKeyword(keyword);
    given[static_cast<std::size_t>(knob - Knobs().data())] = ListText(FlagOf(keyword), value);
  }
  const int64_t copies =
      CountOption("--replicates", ValueText("replicates", replicates), 1, kMaxRuns);
  const std::optional<std::string> rowsText =
      rows.is_none() ? std::nullopt : std::optional(ValueText("rows", rows));
  call.baseSeed = ReadSeed("--base-seed", baseSeed);
  call.engine = EngineOption(ValueText("engine", engine));
  // hardware_concurrency may answer 0 when it cannot tell; the sweep then gets one thread. A given
  // number has to lie from 1 to 4096.
  call.jobs = jobs.is_none()
                  ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                  : static_cast<int>(CountOption("--jobs", ValueText("jobs", jobs), 1, 4096));
  call.keepRounds = KeepsRounds(roundsOut, lists);
  if (!out.is_none()) {
    call.out = py::str(py::module_::import("os").attr("fspath")(out)).cast<std::string>();
  }
  if (design.is_none()) {
    call.design = DesignOfLists(given, copies);
  } else {
    CheckOptionsBesideDesign(given);
    std::string name;
    const std::string text = DesignText(design, name);
    call.design = DesignOfText(text, name, copies, given);
  }
  // Run ids are limited by the design's size, so the design is built first. Without `rows`, the
  // whole range is played.
  call.runs = rowsText ? ParseRunSet(*rowsText, call.design->size())
                       : RunSet::Range(0, call.design->size());
  return call;
}

// Plays the sweep on its threads while this thread, without the interpreter, looks for Ctrl-C:
// then no more runs are handed out, the runs in play finish, and their rows are kept whole.
std::vector<SweepRow> PlayCall(const SweepCall& call) {
  // Opened before a run is played, so trouble with the path comes up before any time is spent.
  // Without a path the rows are only collected in memory.
  std::optional<RowOutput> output;
  if (call.out) {
    std::ostringstream noStandardOutput;
    output.emplace(RowOutput::Open("--out", *call.out, false, noStandardOutput, "runs"));
    output->CutToCompleteLines();
    output->Append(SweepHeader(), 0);
  }
  std::vector<SweepRow> rows;
  // Set by this thread on Ctrl-C and by a failing sweep through work.stop, and read by the playing
  // threads as they ask for work.
  std::atomic<bool> cancelled{false};
  std::mutex taking;
  RunSet left = call.runs;
  SweepWork work;
  work.design = &*call.design;
  work.baseSeed = call.baseSeed;
  work.engine = call.engine;
  work.keepRounds = call.keepRounds;
  // No more threads than runs, but at least one: 8 jobs for 3 runs give 3, and for an empty set 1.
  work.jobs = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(call.jobs, left.Count())));
  // The playing threads share this, so the lock makes each id go out once. No value means no more
  // work, either because the set is used up or because the sweep was cancelled.
  work.nextRun = [&]() -> std::optional<int64_t> {
    const std::lock_guard<std::mutex> hold(taking);
    if (cancelled || left.Empty()) return std::nullopt;
    return left.TakeFront(1).Front();
  };
  work.stop = [&](const Problem&) { cancelled = true; };
  // Takes no lock, so it relies on being called for one row at a time. The file gets the rows in
  // the order the runs finish, and gets each before it joins the list.
  const auto sink = [&](const SweepRow& row) {
    if (output) output->Append(FormatSweepRow(row), 1);
    rows.push_back(row);
  };

  std::mutex ending;
  std::condition_variable ended;
  bool finished = false;
  // An exception cannot leave the playing thread; it is carried here and thrown again after the
  // join, which is why no lock has to guard it.
  std::exception_ptr failure;
  bool interrupted = false;
  {
    const py::gil_scoped_release free;
    // The sweep gets a thread of its own because Python handles signals on the main thread, which
    // has to stay free to look for them.
    std::thread player = StartThread(
        [&] {
          try {
            PlaySweep(work, sink);
          } catch (...) {
            failure = std::current_exception();
          }
          // Set under the lock that the waiting thread holds between its test and its sleep, so
          // the wake-up cannot be missed.
          const std::lock_guard<std::mutex> hold(ending);
          finished = true;
          ended.notify_all();
        },
        0, 1);
    std::unique_lock<std::mutex> hold(ending);
    while (!ended.wait_for(hold, kSignalPoll, [&] { return finished; })) {
      // The exception is already pending, so signals are left alone and only the runs in play are
      // waited for.
      if (interrupted) continue;
      // The look may wait for the interpreter and run a handler, and the playing thread needs this
      // mutex to report its end.
      hold.unlock();
      interrupted = Interrupted();
      if (interrupted) cancelled = true;
      hold.lock();
    }
    hold.unlock();
    // The thread's lambda uses locals of this function by reference, so none of them may go before
    // it has ended.
    player.join();
  }
  // The interrupt comes first: its Python exception is pending, and a failure of the sweep is
  // dropped in its favour. The collected rows are not returned, but those written to the file
  // remain.
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
  // With several threads rows arrive in the order the runs end, which can change from play to
  // play; sorting by run id makes the result repeatable.
  std::sort(rows.begin(), rows.end(),
            [](const SweepRow& a, const SweepRow& b) { return a.runId < b.runId; });
  return rows;
}

py::object SweepFrame(const std::vector<SweepRow>& rows) {
  std::string text = SweepHeader();
  for (const SweepRow& row : rows)
    text += FormatSweepRow(row);
  // The time taken differs between two plays of the same arguments, so the frame leaves it out.
  return ReadCsv(text).attr("drop")(py::arg("columns") = "seconds");
}

py::object RoundsFrame(const std::vector<SweepRow>& rows) {
  std::string text = RoundsOutHeader();
  for (const SweepRow& row : rows)
    text += row.rounds;
  return ReadCsv(text);
}

py::object Sweep(const py::object& design, const py::object& replicates, const py::object& baseSeed,
                 const py::object& jobs, const py::object& rows, const py::object& engine,
                 const py::object& out, bool roundsOut, const py::kwargs& lists) {
  const SweepCall call =
      ReadSweepCall(design, replicates, baseSeed, jobs, rows, engine, out, roundsOut, lists);
  const std::vector<SweepRow> played = PlayCall(call);
  if (!call.keepRounds) return SweepFrame(played);
  return py::make_tuple(SweepFrame(played), RoundsFrame(played));
}

// A sweep's rows as the summary reads them: every knob's value as rows write it (a frame may hold
// 4.0 for 4), the other columns as they are; `seconds`, which a frame leaves out, as 0.
std::string RowsCsv(const py::object& frame) {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> values;
  for (const RowColumn& column : RowColumns()) {
    const std::string name(column.name);
    names.push_back(name);
    if (!py::bool_(frame.attr("__contains__")(name))) {
      // A missing column still takes its place, with one filler per row, so that values[c][r]
      // exists for every c and r.
      values.emplace_back(py::len(frame), column.name == "seconds" ? "0" : "");
      continue;
    }
    values.push_back(frame[py::str(name)]
                         .attr("astype")("str")
                         .attr("tolist")()
                         .cast<std::vector<std::string>>());
  }
  std::string text;
  for (const std::string& name : names)
    text += (text.empty() ? "" : ",") + name;
  text += '\n';
  const auto columns = RowColumns();
  for (std::size_t r = 0; r < static_cast<std::size_t>(py::len(frame)); ++r) {
    Settings settings;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].knob == nullptr) continue;
      try {
        columns[c].knob->read(values[c][r], settings);
      } catch (const Problem&) {
        settings = {};
        break;  // the summary names the row
      }
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) text += ',';
      // Writing from Settings gives an option its one spelling: "4.0" was read as 4 and goes out
      // as "4".
      text += columns[c].knob != nullptr ? columns[c].knob->write(settings) : values[c][r];
    }
    text += '\n';
  }
  return text;
}

// `where` as the command line's --where conditions: one text or a list of them.
RowFilter FilterOf(const py::object& where) {
  if (where.is_none()) return {};
  if (py::isinstance<py::str>(where)) return RowFilter::Parse({where.cast<std::string>()});
  return RowFilter::Parse(where.cast<std::vector<std::string>>());
}

py::object Summarize(const py::object& rows, const py::object& by, const py::object& where) {
  const py::object pandas = py::module_::import("pandas");
  const RowFilter filter = FilterOf(where);
  std::optional<SweepSummary> summary;
  if (py::isinstance(rows, pandas.attr("DataFrame"))) {
    std::istringstream text(RowsCsv(rows));
    // "-" makes the reader take its text from the stream, so a frame goes through the same reader
    // as a file.
    summary.emplace(SweepSummary::Read("-", text, filter));
  } else {
    std::istringstream none;
    summary.emplace(SweepSummary::Read(
        py::str(py::module_::import("os").attr("fspath")(rows)).cast<std::string>(), none, filter));
  }
  std::vector<std::string> names;
  if (by.is_none()) {
    names = summary->Varying();
  } else {
    // A list is joined and split again, so ["radius,minority"] and ["radius", "minority"] mean the
    // same. Names are split at commas alone; blanks around them stay.
    std::string list;
    if (py::isinstance<py::str>(by)) {
      list = by.cast<std::string>();
    } else {
      for (const py::handle name : by)
        list += (list.empty() ? "" : ",") + py::str(name).cast<std::string>();
    }
    std::istringstream split(list);
    std::string name;
    while (std::getline(split, name, ','))
      names.push_back(FlagOf(name));
  }
  const auto groups = GroupsNamed(names);
  return ReadCsv(SummaryCsv(groups, summary->Group(names)));
}

// A finished run: the simulation played to its end, calling `onRound` after every round.
py::object PlayRun(const py::object& seed, const py::object& onRound, const py::kwargs& options) {
  const RunOptions read = ReadRunOptions(options);
  // Python owns the simulation from the start, so one object is given to each callback and
  // returned, and `sim` stays valid as long as `owner` is held.
  py::object owner = py::cast(std::make_unique<Simulation>(ReadSeed("--seed", seed), read));
  auto& sim = owner.cast<Simulation&>();
  if (onRound.is_none()) {
    sim.Finish();
    return owner;
  }
  // Done is asked anew before each round because the callback gets the live simulation and may
  // play it further, even to its end. Step has given up its lock by then. An exception from the
  // callback ends the loop and goes to the caller.
  while (!sim.Done()) {
    sim.Step();
    onRound(owner);
  }
  return owner;
}

// pybind11 calls this with an exception that left a bound function. One that is not a Problem
// escapes from the rethrow and goes on to the next translator.
void Translate(std::exception_ptr thrown) {
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const Problem& problem) {
    const std::string words = Wording(problem);
    switch (problem.kind()) {
      case ProblemKind::BadInput:
      case ProblemKind::Conflict:
        PyErr_SetString(PyExc_ValueError, words.c_str());
        return;
      case ProblemKind::Io:
        PyErr_SetString(PyExc_OSError, words.c_str());
        return;
      case ProblemKind::Exhausted:
        PyErr_SetString(PyExc_MemoryError, words.c_str());
        return;
    }
  }
}

}  // namespace
}  // namespace trelvane

PYBIND11_MODULE(_trelvane, m) {
  using namespace trelvane;
  m.doc() = "Trelvane's runs, sweeps and summaries from Python, as trelvane-cli plays them.";
  m.attr("__version__") = std::string(Version());
  py::register_exception_translator(Translate);

  py::class_<Simulation>(m, "Simulation", R"(One run, played round by round.

Simulation(seed=None, **options) starts a run as `trelvane-cli run` does and plays no round yet:
sim.step() plays one round, `for changes in sim:` plays to the end, sim.finish() plays the rest
at once. Its properties read the run at any moment.

Args:
    seed: the master seed, any 64-bit integer (negative ones are read as two's complement), as
        `run --seed` takes it; the same seed and options give the same run. None (the default)
        takes one from the clock; `.seed` tells which.
    **options: the options of `trelvane-cli run` as keywords, named as the flags with _ for -:
        rounds, area, dim_size, dist_stress, distance_par, impact, threshold, grid, radius,
        minority, strength_max, and engine ("fast", the default, or "literal"). They take the
        flags' values, as numbers or text: minority=750 or minority="30%", impact="d^0.7",
        distance_par="nb". An option left out keeps the command line's default.

Raises:
    ValueError: an unknown keyword, or a value the command line refuses; the message is the
        command line's, e.g. "--radius: '99' is not accepted; use a radius from 1 to 63".)")
      .def(py::init([](const py::object& seed, const py::kwargs& options) {
             const RunOptions read = ReadRunOptions(options);
             return std::make_unique<Simulation>(ReadSeed("--seed", seed), read);
           }),
           py::arg("seed") = py::none())
      .def("step", &Simulation::Step, R"(Plays one round.

Returns:
    int: how many cells changed group in the round.

Raises:
    StopIteration: the run has already ended (a stop rule fired).
    ValueError: another thread is playing the simulation.)")
      .def(
          "__iter__", [](py::object self) { return self; },
          "The simulation itself: `for changes in sim:` plays its rounds until a stop rule ends "
          "it, giving each round's changes.")
      .def("__next__", &Simulation::Step,
           "Plays one round and returns its changes, as step() does; StopIteration once the run "
           "has ended.")
      .def("finish", &Simulation::Finish, R"(Plays the rest of the run, until a stop rule ends it.

Does nothing when the run has already ended. The rounds are played without holding the
interpreter; Ctrl-C is looked for ten times a second.

Raises:
    KeyboardInterrupt: Ctrl-C; the rounds played so far are kept, and finish() may be called
        again to go on.
    ValueError: another thread is playing the simulation.)")
      .def_property_readonly("round", &Simulation::Round,
                             "int: the rounds played so far (0 before the first).")
      .def_property_readonly("done", &Simulation::Done,
                             "bool: whether a stop rule has ended the run.")
      .def_property_readonly(
          "stop_rule", &Simulation::StopRule,
          "str: the rules that ended the run, as a sweep row's `stop_rule` holds them "
          "(round-limit, no-change, unanimity, several joined by +); empty while it plays.")
      .def_property_readonly(
          "seed", &Simulation::Seed,
          "int: the master seed of the run, as given or as taken from the clock; "
          "`trelvane-cli run --seed SEED` with the same options repeats the run.")
      .def_property_readonly(
          "log", &Simulation::Log,
          "str: the log so far; at the end, the text `trelvane-cli run` writes to standard "
          "output.")
      .def_property_readonly(
          "groups",
          [](py::object self) { return GroupView(self.cast<Simulation&>().Played().Grid(), self); },
          "numpy.ndarray: the group (1 or 2) of every cell now, a read-only uint8 array of "
          "grid x grid indexed [y - 1, x - 1]. It is a view of the run's grid: it changes as "
          "the run plays.")
      .def_property_readonly(
          "start_groups",
          [](py::object self) {
            // This grid is stored once, as the run starts, so unlike that of `groups` the view
            // does not change as rounds are played.
            return GroupView(self.cast<Simulation&>().Steps().InitialGrid(), self);
          },
          "numpy.ndarray: the group of every cell at the start of the run, as `groups`.")
      .def_property_readonly(
          "rounds", [](const Simulation& sim) { return ReadCsv(RoundsCsv(sim.Steps().History())); },
          "pandas.DataFrame: one row per round played so far, round 0 (the start) first, "
          "with the columns --rounds-csv writes (round, changes, entropy, freq1 to freq4).")
      .def_property_readonly(
          "initial_state",
          [](const Simulation& sim) { return ReadCsv(StateCsv(sim.Steps().InitialGrid())); },
          "pandas.DataFrame: the grid at the start, one row per cell, as --initial-state "
          "writes it (x, y, group, start_group, strength, flips).")
      .def_property_readonly(
          "final_state",
          [](const Simulation& sim) { return ReadCsv(StateCsv(sim.Played().Grid())); },
          "pandas.DataFrame: the grid now, with the columns of initial_state; at the end, as "
          "--final-state writes it.")
      .def_property_readonly("row", &RowOf, R"(dict: the run's options and results by column name.

The columns of a sweep's row without run_id, replicate, base_seed and seconds: the options
(rounds, area, dim-size, ..., strength-max, named as the flags) and the results from seed to
end_moran, as `trelvane-cli run --result` writes them.

Raises:
    ValueError: the run has not ended yet.)");

  // on_round is bound by name and so never reaches the options, where ReadRunOptions would refuse
  // it as unknown.
  m.def("run", &PlayRun, py::arg("seed") = py::none(), py::kw_only(),
        py::arg("on_round") = py::none(),
        R"(Plays one complete run, as `trelvane-cli run --seed SEED` does, and returns it.

Args:
    seed: the master seed, as for Simulation; None (the default) takes one from the clock.
    on_round: a function called with the simulation after every round, or None. Without it
        the run is played without holding the interpreter, and Ctrl-C is looked for ten times
        a second.
    **options: the options of `trelvane-cli run` as keywords, as for Simulation (radius=5,
        minority="20%", engine="literal", ...).

Returns:
    Simulation: the ended run: .log is what `trelvane-cli run` prints, .rounds, .initial_state
    and .final_state the tables of --rounds-csv, --initial-state and --final-state, .row its
    figures as --result writes them, .groups and .start_groups its grids.

Raises:
    ValueError: an unknown keyword, or a value the command line refuses, with its message.
    KeyboardInterrupt: Ctrl-C while the run plays.)");

  // engine is an argument of its own here, unlike in run, so the keywords left over are knobs
  // alone, with `rounds` the one that may also be a switch.
  m.def("sweep", &Sweep, py::arg("design") = py::none(), py::arg("replicates") = 1,
        py::arg("base_seed") = 0, py::arg("jobs") = 1, py::arg("rows") = py::none(), py::kw_only(),
        py::arg("engine") = "fast", py::arg("out") = py::none(), py::arg("rounds_out") = false,
        R"(Plays many runs, as `trelvane-cli sweep` does, and returns their rows.

The runs are every combination of the options' value lists, each `replicates` times, or the
rows of `design`; run i is seeded with SplitMix64(SplitMix64(base_seed) XOR i), as on the
command line, so the same arguments give the same rows.

Args:
    design: the runs, one per row, as `sweep --design` takes them: a DataFrame or the path of
        a CSV file whose columns name options (e.g. what `trelvane-cli design` writes). None
        (the default): the value lists of the options give the runs.
    replicates: runs per combination or per design row, each with its own seed (default 1).
    base_seed: the sweep's base seed, as --base-seed (default 0); None takes one from the
        clock, which the rows' base_seed column gives.
    jobs: threads that play the runs (default 1); None for every core.
    rows: play only some run ids, as --rows takes them: "0:100" or "0:100,500:600".
    engine: "fast" (the default) or "literal", as --engine.
    out: a file that receives the rows as the runs finish, as --out writes it. After Ctrl-C
        it holds whole rows only, which `trelvane-cli sweep --resume` completes.
    rounds_out: also return every run's rounds, as --rounds-out writes them (default False).
        rounds=True does the same, where `rounds` is not a list of round limits.
    **options: value lists of the options, as the command line's flags take them, named with
        _ for -: radius=[5, 10, 15], dist_stress="0.5:0.5:3" (START:STEP:END), area="all" (the
        window's items), minority=["10%", "30%"]. A list cannot be given beside a design.

Returns:
    pandas.DataFrame: one row per run in run-id order, the columns of `sweep --out` without
    `seconds` (pandas.read_csv of the command line's output gives the same values). With
    rounds_out (or rounds=True): a tuple (rows, rounds), rounds the long table of every run's
    rounds (run_id, round, changes, entropy, freq1 to freq4, group1, group2).

Raises:
    ValueError: an unknown keyword, a value the command line refuses, value lists beside a
        design, or a design that cannot be read; with the command line's message.
    OSError: `out` cannot be written.
    MemoryError: not enough memory or threads to play the sweep, with the command line's
        message.
    KeyboardInterrupt: Ctrl-C: no more runs start, and the runs in play finish first.)");

  m.def("summarize", &Summarize, py::arg("rows"), py::arg("by") = py::none(),
        py::arg("where") = py::none(),
        R"(Summarizes a sweep's runs by cell, as `trelvane-cli summarize --out` does.

Args:
    rows: a sweep's rows: the DataFrame sweep() returns, or the path of a `sweep --out` file.
    by: the options to group by, as --by takes them: "radius,minority" or ["radius",
        "dist_stress"] (with _ or -). None (the default): every option that varies.
    where: which runs to keep, as --where takes them: one condition or a list of conditions
        that must all hold ("dist-stress>1", "minority=30%", "impact=d|RU").

Returns:
    pandas.DataFrame: one row per cell, in the design's order, with the columns summarize
    --out writes: the grouping options, runs, share2_mean and its interval and quantiles, the
    same for rounds and last_change, the outcome fractions with their Wilson intervals, and
    the stop rules counted.

Raises:
    ValueError: the rows cannot be read, or `by` or `where` names an unknown option or an
        unreadable condition; with the command line's message.)");
}
