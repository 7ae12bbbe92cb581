// Continuing a sweep's output after an interruption: which runs it holds, checked row by row
// against the design before anything is played.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "files/row_output.h"
#include "study/run_set.h"
#include "study/sweep_design.h"

namespace trelvane {

struct SweepOutputState {
  RunSet done;                           // runs with a complete row, as intervals
  int64_t rows = 0;                      // how many
  bool sorted = true;                    // the rows are in rising run-id order
  std::map<int64_t, int32_t> roundsRun;  // of each of those runs, when asked for
  std::optional<uint64_t> baseSeed;      // of the rows present
};

// Reads the output to continue and cuts away a last line that was cut off while being
// written. Every row must parse, belong to the design with the design's options, carry the
// seed that its id and the base seed give, and appear once; the base seed must be `baseSeed`
// when given. Any fault is bad input naming the line, and leaves the file as it was. Memory
// grows with the intervals of the runs held, and with the runs when `keepRoundsRun` (to check a
// rounds table against them).
// The output is named `source` in messages (the option that gave it).
SweepOutputState ContinueSweepOutput(RowOutput& output, std::string_view source,
                                     const std::string& shownPath, const SweepDesign& design,
                                     std::optional<uint64_t> baseSeed, bool keepRoundsRun = false);

// Continues the --rounds-out table of a continued output whose complete runs are `done`: keeps
// the rounds of those runs, cuts away the rounds of a run whose row was never written, and
// refuses a table that lacks the rounds of a done run or is not such a table (with the measures'
// columns when `withMeasures`, without them otherwise).
void ContinueRoundsOutput(RowOutput& output, std::string_view source, const std::string& shownPath,
                          const SweepOutputState& done, bool withMeasures = false);

}  // namespace trelvane
