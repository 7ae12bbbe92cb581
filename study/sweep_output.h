// Continuing a sweep's output after an interruption: which runs it holds, checked row by row
// against the design before anything is played.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "files/row_output.h"
#include "study/sweep_design.h"

namespace trelvane {

struct SweepOutputState {
  std::set<int64_t> doneIds;         // runs with a complete row
  std::optional<uint64_t> baseSeed;  // of the rows present
};

// Reads the output to continue and cuts away a last line that was cut off while being
// written. Every row must parse, belong to the design with the design's options, carry the
// seed that its id and the base seed give, and appear once; the base seed must be `baseSeed`
// when given. Any fault is bad input naming the line, and leaves the file as it was.
SweepOutputState ContinueSweepOutput(RowOutput& output, const std::string& shownPath,
                                     const SweepDesign& design, std::optional<uint64_t> baseSeed);

}  // namespace trelvane
