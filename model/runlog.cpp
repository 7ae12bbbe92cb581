/*
 * Writes a run's text: every real goes through one formatting routine, which hands out pieces that
 * are added to a fixed-size line or to an ordinary string. The line builders start an empty line,
 * chain appends onto it and return it by value; whatever passes the line's end is cut. The flip
 * report first tallies the whole grid in a table on the stack, then logs the slots in use, while
 * the distance report logs its closing text and one matrix row per group.
 */
#include "model/runlog.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ostream>

namespace trelvane {
namespace {

// Hands `value` rounded to `decimals` decimals to `put` in pieces: the integer part, then, if
// there are decimals, the separator and the fraction.
template <typename Put>
void WriteFixed(double value, int decimals, std::string_view separator, Put&& put) {
  // The longest integer part has 309 digits; with a sign and the point that leaves room for 89
  // decimals.
  std::array<char, 400> buffer{};  // room for any double in fixed notation
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, decimals);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  const auto point = text.find('.');
  put(text.substr(0, point));
  // Without decimals there is no point, and the first piece was the whole number. With 2 decimals
  // and a comma, 3.14159 goes out as "3", "," and "14".
  if (point == std::string_view::npos) return;
  put(separator);
  put(text.substr(point + 1));
}

}  // namespace

RunLine& RunLine::operator+=(std::string_view text) {
  // A stage that runs past 50 characters loses its tail; cutting as it is appended gives the
  // same line as cutting at the end of each stage.
  const std::size_t room = RunLineLength - size_;
  // size_ never passes RunLineLength, so room cannot wrap: at 48 characters a 5-character text
  // gives 2, and a full line takes nothing more.
  const std::size_t taken = std::min(room, text.size());
  std::copy_n(text.data(), taken, text_.data() + size_);
  size_ += taken;
  return *this;
}

RunLine& RunLine::operator+=(int64_t number) {
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
  return *this +=
         std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data()));
}

RunLine& RunLine::AppendFixed(double value, int decimals, std::string_view separator) {
  // Each piece is cut on its own, so a full line can end inside the number.
  WriteFixed(value, decimals, separator, [this](std::string_view part) { *this += part; });
  return *this;
}

std::ostream& operator<<(std::ostream& out, const RunLine& line) {
  return out << line.view();
}

std::string FormatFixed(double value, int decimals, std::string_view separator) {
  std::string text;
  WriteFixed(value, decimals, separator, [&text](std::string_view part) { text += part; });
  return text;
}

RunLine StartLine(double entropy, std::string_view separator) {
  RunLine line;
  line += "0 : ";
  return line.AppendFixed(entropy, 4, separator);
}

RunLine RoundLine(int32_t round, int32_t changes, double entropy, std::string_view separator) {
  RunLine line;
  (line += round) += " : ";
  (line += changes) += "  ";
  return line.AppendFixed(entropy, 4, separator);
}

RunLine FlipLine(int group, int flips, int32_t cells, double mean, std::string_view separator) {
  RunLine line;
  (line += group) += " ";
  (line += flips) += " ";
  (line += cells) += " ";
  return line.AppendFixed(mean, 3, separator);
}

RunLine MatrixRow(const Model& model, int i, std::string_view separator) {
  RunLine line;
  for (int j = 1; j <= model.GroupCount(); ++j)
    (line += " ").AppendFixed(model.Distance(i, j), 1, separator);
  return line;
}

void AppendFlipReport(const Model& model, std::string_view separator, Display& display) {
  struct Slot {
    int32_t count = 0;
    double sum = 0.0;
  };
  // Rows for the groups 1..GroupCount (at most 10), slots 0..99 each.
  std::array<std::array<Slot, FlipTotalSlot + 1>, 11> table{};
  for (int x = 1; x <= model.Side(); ++x) {
    for (int y = 1; y <= model.Side(); ++y) {
      const TCell& cell = model.Grid(x, y);
      const int g = cell.Opinion[1];
      if (g < 1 || g > model.GroupCount()) continue;  // only a never-initialised grid has these
      const int f = std::min<int>(cell.Flips, FlipSlotMax);
      // Group 1 counts Strength itself, the others its complement: with a StrengthMax of 10, a
      // Strength of 7 adds 7 or 3.
      const double support = g == 1 ? cell.Strength : model.StrengthMax() - cell.Strength;
      // f stays at or below 98, so a cell never lands in the total's slot twice.
      for (const int slot : {f, FlipTotalSlot}) {
        table[static_cast<std::size_t>(g)][static_cast<std::size_t>(slot)].count += 1;
        table[static_cast<std::size_t>(g)][static_cast<std::size_t>(slot)].sum += support;
      }
    }
  }

  for (int g = 1; g <= model.GroupCount(); ++g) {
    for (int f = 0; f <= FlipTotalSlot; ++f) {
      const Slot& slot = table[static_cast<std::size_t>(g)][static_cast<std::size_t>(f)];
      // Skipping empty slots also keeps the mean from dividing by zero; a group without cells gets
      // no total line either.
      if (slot.count > 0)
        display.AppendLog(FlipLine(g, f, slot.count, slot.sum / slot.count, separator).view());
    }
  }
}

void AppendDistanceReport(const Model& model, std::string_view separator, Display& display) {
  display.AppendLog(EndOfJobLine);
  for (int i = 1; i <= model.GroupCount(); ++i)
    display.AppendLog(MatrixRow(model, i, separator).view());
}

}  // namespace trelvane
