// The CSV exports of a run: the grid and the per-round table.
#pragma once

#include <span>
#include <string>

#include "model/model.h"
#include "model/run.h"
#include "study/measures.h"

namespace trelvane {

// "x,y,group,start_group,strength,flips", one row per cell, x outer and y inner.
std::string StateCsv(const CellGrid& grid);

// "round,changes,entropy,freq1,freq2,freq3,freq4", one row per logged round, round 0 first; then
// the measures' columns (MeasureColumns) when `measures` holds those of each round.
std::string RoundsCsv(std::span<const RoundRecord> history,
                      std::span<const Measures> measures = {});

// The long table of every round's grid, "round,x,y,group", written round by round: its header,
// newline included, and the rows of one round appended to `out` (x outer, y inner).
std::string StatesHeader();
void AppendStates(int32_t round, const CellGrid& grid, std::string& out);

}  // namespace trelvane
