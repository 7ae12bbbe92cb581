#include "study/sweep_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <string>

#include "files/error.h"
#include "files/fields.h"
#include "study/limits.h"
#include "study/sweep.h"

namespace trelvane {

namespace {

// Thrown out of the reading of an output when a run appears twice.
struct DuplicateRun {};

// The first line of a table must be its header. A file without a complete first line was cut
// off while its header was written, and is begun again only if what is there is the header's
// start: a foreign file is never cut.
bool CheckHeader(std::string_view line, const std::string& header, const std::string& refusal) {
  if (line != std::string_view(header).substr(0, header.size() - 1)) throw BadInput(refusal);
  return true;
}

void CheckCutOffHeader(const RowOutput& output, bool sawHeader, const std::string& header,
                       const std::string& refusal) {
  if (!sawHeader && !std::string_view(header).starts_with(output.CutOffLine())) {
    throw BadInput(refusal);
  }
}

// Refuses a row of the output that is not this sweep's run as this sweep would play it: its id,
// options, base seed (`baseSeed`, as asked, and `before`, of the rows before it), replicate and
// seed.
void CheckContinuedRow(const SweepRow& row, const SweepDesign& design,
                       std::optional<uint64_t> baseSeed, std::optional<uint64_t> before,
                       const std::string& where) {
  const std::string run = "run " + std::to_string(row.runId);
  if (row.runId >= design.size()) {
    throw BadInput(where + " holds " + run + ", which this sweep does not have (it has " +
                   std::to_string(design.size()) + " runs); nothing was changed");
  }
  if (!SameValues(row.settings, design.At(row.runId))) {
    throw BadInput(where + " holds " + run + " with other options than this sweep's; " +
                   "continue it with the same design; nothing was changed");
  }
  if (baseSeed && *baseSeed != row.baseSeed) {
    throw BadValue("base-seed", where + " was begun with base seed " +
                                    std::to_string(row.baseSeed) +
                                    "; continue it with that one; nothing was changed");
  }
  if (before && *before != row.baseSeed) {
    throw BadInput(where + " has another base seed than the rows before it; nothing was changed");
  }
  if (row.replicate != design.Replicate(row.runId)) {
    throw BadInput(where + " holds " + run + " as replicate " + std::to_string(row.replicate) +
                   ", which is replicate " + std::to_string(design.Replicate(row.runId)) +
                   " of this sweep; nothing was changed");
  }
  if (row.seed != design.SeedOf(row.runId, row.baseSeed)) {
    throw BadInput(where + ": the seed of " + run + " is not the one its base seed gives; " +
                   "nothing was changed");
  }
}

// The line of the first row of run `runId`, read again once a second one was found.
std::size_t FirstLineOf(RowOutput& output, int64_t runId) {
  std::size_t first = 0;
  const std::string prefix = std::to_string(runId) + ',';
  output.ReadLines(
      [&](std::string_view line, std::size_t number) {
        if (first == 0 && number > 1 && line.starts_with(prefix)) first = number;
        return true;
      },
      kMaxRowLine);
  return first;
}

}  // namespace

SweepOutputState ContinueSweepOutput(RowOutput& output, std::string_view source,
                                     const std::string& shownPath, const SweepDesign& design,
                                     std::optional<uint64_t> baseSeed, bool keepRoundsRun) {
  SweepOutputState state;
  const std::string header = SweepHeader();
  const std::string file = std::string(source) + ": " + Quote(shownPath);
  const std::string notASweep =
      file + " is not the output of a sweep (its first line is not the header); nothing was " +
      "changed";
  // A run seen twice: its id and line; the line of its first row is looked up afterwards.
  std::optional<std::pair<int64_t, std::size_t>> twice;
  int64_t last = -1;
  bool sawHeader = false;
  try {
    output.ReadLines(
        [&](std::string_view line, std::size_t number) {
          const std::string where = file + " line " + std::to_string(number);
          if (number == 1) return sawHeader = CheckHeader(line, header, notASweep);
          const auto row = ParseSweepRow(line);
          if (!row) throw BadInput(where + " is not a sweep row; nothing was changed");
          CheckContinuedRow(*row, design, baseSeed, state.baseSeed, where);
          state.baseSeed = row->baseSeed;
          if (state.done.Contains(row->runId)) {
            twice.emplace(row->runId, number);
            throw DuplicateRun{};
          }
          state.done.Add(row->runId);
          ++state.rows;
          state.sorted = state.sorted && row->runId > last;
          last = row->runId;
          if (keepRoundsRun) state.roundsRun[row->runId] = row->roundsRun;
          return true;
        },
        kMaxRowLine);
  } catch (const DuplicateRun&) {
    throw BadInput(file + " line " + std::to_string(twice->second) + " holds run " +
                   std::to_string(twice->first) + " a second time (first on line " +
                   std::to_string(FirstLineOf(output, twice->first)) + "); nothing was changed");
  }
  // A header cut off while it was written is written again whole.
  CheckCutOffHeader(output, sawHeader, header, notASweep);
  if (!sawHeader) {
    output.CountRowsRead(0);
    return state;
  }
  output.CountRowsRead(state.rows);
  return state;
}

namespace {

// A line of a rounds table: its run and round; nothing when it is not one.
std::optional<std::pair<int64_t, int64_t>> ReadRoundsLine(std::string_view line,
                                                          bool withMeasures) {
  const auto f = SplitFields(line);
  std::array<int64_t, 9> values{};
  constexpr std::size_t kCounts = 10;  // the fields before the measures
  bool parsed = f.size() == kCounts + (withMeasures ? kMeasureCount : 0);
  Measures measures;
  for (std::size_t i = kCounts; parsed && i < f.size(); ++i)
    parsed = MeasureColumns()[i - kCounts].read(f[i], measures);
  for (std::size_t i = 0; parsed && i < kCounts; ++i) {
    double entropy = 0.0;
    parsed = i == 3 ? ParseNumber(f[i], entropy) : ParseNumber(f[i], values[i < 3 ? i : i - 1]);
  }
  if (!parsed || values[0] < 0) return std::nullopt;
  return std::pair{values[0], values[1]};
}

// Follows a rounds table run by run: each run once, its rounds from 0 one by one to the round its
// row stopped at; the rounds of a run whose row was never written are the table's last and go.
class RoundsContinuation {
 public:
  RoundsContinuation(std::string file, const SweepOutputState& done, bool withMeasures)
      : file_(std::move(file)), done_(done), withMeasures_(withMeasures) {}

  // Whether the line stays.
  bool Line(std::string_view line, std::size_t number) {
    const std::string where = file_ + " line " + std::to_string(number);
    const auto read = ReadRoundsLine(line, withMeasures_);
    if (!read) throw BadInput(where + " is not a row of a rounds table; nothing was changed");
    const auto [id, round] = *read;
    if (id != current_) StartRun(id, number, where);
    if (round != nextRound_) {
      throw BadInput(where + ": run " + std::to_string(id) + " has round " + std::to_string(round) +
                     " where round " + std::to_string(nextRound_) +
                     " belongs; nothing was changed");
    }
    ++nextRound_;
    return !cutting_;
  }

  // At the end of the table: every run of the output has its rounds.
  void Finish() {
    EndRun(0);
    const RunSet lacking = done_.done.Minus(seen_);
    if (!lacking.Empty()) {
      throw BadInput(file_ + " lacks the rounds of run " + std::to_string(lacking.Front()) +
                     ", which the output holds; continue it with the table it was begun with");
    }
  }

 private:
  void StartRun(int64_t id, std::size_t number, const std::string& where) {
    if (cutting_) {
      throw BadInput(where + " holds run " + std::to_string(id) + " after the rounds of run " +
                     std::to_string(current_) + ", whose row the output does not have; " +
                     "nothing was changed");
    }
    EndRun(number);
    if (seen_.Contains(id)) {
      throw BadInput(where + " holds run " + std::to_string(id) +
                     " a second time; nothing was changed");
    }
    seen_.Add(id);
    current_ = id;
    nextRound_ = 0;
    // Rounds whose row was never written were cut off by a kill: they go, and are written again.
    cutting_ = !done_.done.Contains(id);
  }

  // A run's rounds end with the round its row says it stopped at.
  void EndRun(std::size_t number) const {
    if (current_ < 0 || cutting_) return;
    const int32_t last = done_.roundsRun.at(current_);
    if (nextRound_ != last + 1) {
      throw BadInput(file_ + (number > 0 ? " line " + std::to_string(number) : " at its end") +
                     ": the rounds of run " + std::to_string(current_) + " stop at round " +
                     std::to_string(nextRound_ - 1) + ", its row at round " + std::to_string(last) +
                     "; nothing was changed");
    }
  }

  std::string file_;
  const SweepOutputState& done_;
  bool withMeasures_;
  RunSet seen_;
  int64_t current_ = -1;
  int64_t nextRound_ = 0;
  bool cutting_ = false;  // the last run's rounds, whose row was never written
};

}  // namespace

void ContinueRoundsOutput(RowOutput& output, std::string_view source, const std::string& shownPath,
                          const SweepOutputState& done, bool withMeasures) {
  const std::string header = RoundsOutHeader(withMeasures);
  const std::string file = std::string(source) + ": " + Quote(shownPath);
  const std::string notARoundsTable = file +
                                      " is not the rounds table of a sweep (its first line is " +
                                      "not the header); nothing was changed";
  RoundsContinuation rounds(file, done, withMeasures);
  bool sawHeader = false;
  output.ReadLines(
      [&](std::string_view line, std::size_t number) {
        if (number == 1) return sawHeader = CheckHeader(line, header, notARoundsTable);
        return rounds.Line(line, number);
      },
      kMaxRowLine);
  rounds.Finish();
  CheckCutOffHeader(output, sawHeader, header, notARoundsTable);
}

}  // namespace trelvane
