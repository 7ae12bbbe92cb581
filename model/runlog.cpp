#include "model/runlog.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace trelvane {
namespace {

// Each stage of a line ends by keeping at most its first 50 characters.
std::string& Cut(std::string& line) {
  if (line.size() > RunLineLength) line.resize(RunLineLength);
  return line;
}

}  // namespace

std::string FormatFixed(double value, int decimals, std::string_view separator) {
  std::array<char, 400> buffer{};  // room for any double in fixed notation
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, decimals);
  std::string text(buffer.data(), result.ptr);
  const auto point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, separator);
  return text;
}

std::string StartLine(double entropy, std::string_view separator) {
  std::string line = "0 : ";
  Cut(line) += FormatFixed(entropy, 4, separator);
  return Cut(line);
}

std::string RoundLine(int32_t round, int32_t changes, double entropy, std::string_view separator) {
  std::string line = std::to_string(round) + " : ";
  Cut(line) += std::to_string(changes) + "  ";
  Cut(line) += FormatFixed(entropy, 4, separator);
  return Cut(line);
}

std::string FlipLine(int group, int flips, int32_t cells, double mean, std::string_view separator) {
  std::string line =
      std::to_string(group) + " " + std::to_string(flips) + " " + std::to_string(cells) + " ";
  Cut(line) += FormatFixed(mean, 3, separator);
  return Cut(line);
}

std::string MatrixRow(const Model& model, int i, std::string_view separator) {
  std::string line;
  for (int j = 1; j <= model.GroupCount; ++j) {
    line += ' ';
    line += FormatFixed(model.Distance[i][j], 1, separator);
    Cut(line);
  }
  return line;
}

std::vector<std::string> FlipReport(const Model& model, std::string_view separator) {
  struct Slot {
    int32_t count = 0;
    double sum = 0.0;
  };
  // Rows for the groups 1..GroupCount (at most 10), slots 0..99 each.
  std::array<std::array<Slot, FlipTotalSlot + 1>, 11> table{};
  for (int x = 1; x <= GridSide; ++x) {
    for (int y = 1; y <= GridSide; ++y) {
      const TCell& cell = model.Grid(x, y);
      const int g = cell.Opinion[1];
      if (g < 1 || g > model.GroupCount) continue;  // only a never-initialised grid has these
      const int f = std::min<int>(cell.Flips, FlipSlotMax);
      const double support = g == 1 ? cell.Strength : model.StrengthMax - cell.Strength;
      for (const int slot : {f, FlipTotalSlot}) {
        table[static_cast<std::size_t>(g)][static_cast<std::size_t>(slot)].count += 1;
        table[static_cast<std::size_t>(g)][static_cast<std::size_t>(slot)].sum += support;
      }
    }
  }

  std::vector<std::string> lines;
  for (int g = 1; g <= model.GroupCount; ++g) {
    for (int f = 0; f <= FlipTotalSlot; ++f) {
      const Slot& slot = table[static_cast<std::size_t>(g)][static_cast<std::size_t>(f)];
      if (slot.count > 0)
        lines.push_back(FlipLine(g, f, slot.count, slot.sum / slot.count, separator));
    }
  }
  return lines;
}

std::vector<std::string> DistanceReport(const Model& model, std::string_view separator) {
  std::vector<std::string> lines{std::string(EndOfJobLine)};
  for (int i = 1; i <= model.GroupCount; ++i)
    lines.push_back(MatrixRow(model, i, separator));
  return lines;
}

}  // namespace trelvane
