// The run log: the text lines that a run appends, and the end-of-run reports.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "model/display.h"
#include "model/model.h"

namespace trelvane {

inline constexpr std::size_t RunLineLength = 50;  // a log line never holds more characters

// Flip counts at or above this share its slot in the flip table; the slot above holds the total.
inline constexpr int FlipSlotMax = 98;
inline constexpr int FlipTotalSlot = 99;

// A line of the run log: at most 50 characters, kept in place, so that writing one allocates
// nothing.
class RunLine {
 public:
  RunLine& operator+=(std::string_view text);
  RunLine& operator+=(int64_t number);
  // `value` rounded to `decimals` decimals, with `separator` for the decimal point.
  RunLine& AppendFixed(double value, int decimals, std::string_view separator);

  std::string_view view() const { return {text_.data(), size_}; }
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  std::array<char, RunLineLength> text_{};
  std::size_t size_ = 0;
};
std::ostream& operator<<(std::ostream& out, const RunLine& line);

// `value` rounded to `decimals` decimals, with `separator` between the integer and the fraction.
std::string FormatFixed(double value, int decimals, std::string_view separator);

// "0 : 0.6109"
RunLine StartLine(double entropy, std::string_view separator);
// "12 : 345  0.6087"
RunLine RoundLine(int32_t round, int32_t changes, double entropy, std::string_view separator);
// "1 0 1523 3.021": group, flip count, number of cells, their mean own support.
RunLine FlipLine(int group, int flips, int32_t cells, double mean, std::string_view separator);
// " 0.0 1.0": row i of the distance matrix.
RunLine MatrixRow(const Model& model, int i, std::string_view separator);

inline constexpr std::string_view EndOfJobLine = "Normal End of Job";

// Appends to the display's log, line by line and without allocating, the flip table of the
// current grid: per group, one line per flip count that some cell has, then the group's total
// with flip count 99.
void AppendFlipReport(const Model& model, std::string_view separator, Display& display);
// The same for "Normal End of Job" and the distance matrix.
void AppendDistanceReport(const Model& model, std::string_view separator, Display& display);

}  // namespace trelvane
