// The CSV exports of a run: the grid and the per-round table.
#pragma once

#include <span>
#include <string>

#include "model/model.h"
#include "model/run.h"

namespace trelvane {

// "x,y,group,start_group,strength,flips", one row per cell, x outer and y inner.
std::string StateCsv(const CellGrid& grid);

// "round,changes,entropy,freq1,freq2,freq3,freq4", one row per logged round, round 0 first.
std::string RoundsCsv(std::span<const RoundRecord> history);

}  // namespace trelvane
