/*
 * Builds CSV text in memory from a run's grid and its round records; writing it anywhere is left
 * to the caller. Grid coordinates count from 1 to Side() in each table.
 */
#include "study/run_csv.h"

#include <array>
#include <charconv>

namespace trelvane {

std::string StateCsv(const CellGrid& grid) {
  std::string out = "x,y,group,start_group,strength,flips\n";
  // Room for about 32 characters a cell, to avoid repeated growth; longer rows still fit, since
  // the string grows. The casts come before the product so that it is not computed in int.
  out.reserve(static_cast<std::size_t>(grid.Side()) * static_cast<std::size_t>(grid.Side()) * 32);
  for (int x = 1; x <= grid.Side(); ++x) {
    for (int y = 1; y <= grid.Side(); ++y) {
      const TCell& cell = grid(x, y);
      out += std::to_string(x) + ',' + std::to_string(y) + ',' + std::to_string(cell.Opinion[1]) +
             ',' + std::to_string(cell.Opinion[2]) + ',' + ExactDouble(cell.Strength) + ',' +
             std::to_string(cell.Flips) + '\n';
    }
  }
  return out;
}

// `measures` must be empty or hold at least one entry for each entry of `history`, as both are
// indexed by the same k.
std::string RoundsCsv(std::span<const RoundRecord> history, std::span<const Measures> measures) {
  std::string out = "round,changes,entropy,freq1,freq2,freq3,freq4";
  if (!measures.empty()) out += MeasureHeader();
  out += '\n';
  for (std::size_t k = 0; k < history.size(); ++k) {
    const RoundRecord& r = history[k];
    out += std::to_string(r.round) + ',' + std::to_string(r.changes) + ',' + ExactDouble(r.entropy);
    for (const int32_t f : r.freq)
      out += ',' + std::to_string(f);
    // No comma is added here or before MeasureHeader(), so both helpers have to begin with their
    // own.
    if (!measures.empty()) AppendMeasures(measures[k], out);
    out += '\n';
  }
  return out;
}

std::string StatesHeader() {
  return "round,x,y,group\n";
}

// Adds to `out` without clearing it, so one buffer can collect several rounds. The round's text is
// made once and reused for each cell.
void AppendStates(int32_t round, const CellGrid& grid, std::string& out) {
  const std::string prefix = std::to_string(round) + ',';
  // Sixteen characters hold any 32-bit int, sign included (at most 11), so the conversion cannot
  // run out of room and its error code is not read.
  std::array<char, 16> digits{};
  auto number = [&](int value) {
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
  };
  for (int x = 1; x <= grid.Side(); ++x) {
    for (int y = 1; y <= grid.Side(); ++y) {
      out += prefix;
      number(x);
      out += ',';
      number(y);
      out += ',';
      number(grid(x, y).Opinion[1]);
      out += '\n';
    }
  }
}

}  // namespace trelvane
