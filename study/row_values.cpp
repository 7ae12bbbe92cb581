/*
 * Reads a sweep's rows line by line and gathers one number from each kept row into the cell of its
 * grouping options. The header line fixes the position of each needed column, and the lines after
 * it rely on those positions, so it has to come first. A row then passes the width check, the
 * filter, the number check and, for share2, a division by the starting total before its value is
 * stored.
 */
#include "study/row_values.h"

#include <algorithm>
#include <map>
#include <optional>

#include "files/error.h"
#include "files/fields.h"
#include "files/input.h"
#include "study/limits.h"
#include "study/settings.h"
#include "study/summary.h"
#include "study/sweep.h"

namespace trelvane {
namespace {

// Not a column of the rows: it is computed from end_group2 and the two start columns.
constexpr std::string_view kShare = "share2";
// Columns of the rows that are not numbers a run gives.
constexpr std::string_view kNotValues[] = {"stop_rule"};

std::vector<std::string> HeaderNames(std::string_view header) {
  std::vector<std::string> names;
  for (const auto name : SplitFields(header))
    names.emplace_back(name);
  return names;
}

// Tells only that a name is neither an option nor in kNotValues. A name that no header holds
// passes too, so ReadCellValues also looks the column up in the file.
bool IsValueColumn(const std::string& name) {
  return FindKnob(name) == nullptr &&
         std::find(std::begin(kNotValues), std::end(kNotValues), name) == std::end(kNotValues);
}

}  // namespace

std::vector<std::string> ValueColumns() {
  std::vector<std::string> names{std::string(kShare)};
  std::string header = SweepHeader();
  // Left in place, the line end would become part of the last column's name.
  header.pop_back();  // its line end
  for (const auto& name : HeaderNames(header)) {
    if (IsValueColumn(name)) names.push_back(name);
  }
  return names;
}

std::vector<CellValues> ReadCellValues(std::string_view option, const std::string& path,
                                       std::istream& standardInput, const std::string& column,
                                       const std::vector<std::string>& by,
                                       const RowFilter& filter) {
  const auto groups = GroupsNamed(by);
  const std::string file = Quote(path);
  std::vector<std::optional<std::size_t>> groupAt;
  // Set once from the header and read by each later call of the lambda, hence declared outside it.
  std::size_t at = 0, g1 = 0, g2 = 0, width = 0;
  std::vector<CellValues> cells;
  std::map<std::vector<std::string>, std::size_t> cellOf;
  ForEachLine(
      option, path, standardInput, kMaxRowLine, [&](std::string_view line, std::size_t number) {
        if (number == 1) {
          const auto names = HeaderNames(line);
          auto find = [&](std::string_view name) -> std::optional<std::size_t> {
            const auto it = std::find(names.begin(), names.end(), name);
            if (it == names.end()) return std::nullopt;
            return static_cast<std::size_t>(it - names.begin());
          };
          const bool share = column == kShare;
          const auto found = find(share ? "end_group2" : column);
          const auto start1 = find("start_group1"), start2 = find("start_group2");
          // share2 is read through end_group2 and needs both start columns as well; any other name
          // must be present and be a value column.
          if (!found || (!share && !IsValueColumn(column)) || (share && (!start1 || !start2))) {
            // Drops the first two characters, the dashes of a command-line option, so `option`
            // must be passed with them.
            throw BadValue(std::string(option).substr(2),
                           Quote(column) + " is not a numeric column of " + file + "; use one of " +
                               Joined(ValueColumns()));
          }
          at = *found;
          if (share) g1 = *start1, g2 = *start2;
          // An option without a column in this file leaves an empty entry, and every row then gets
          // that option's default value in its key.
          for (const Knob* group : groups)
            groupAt.push_back(find(group->flag));
          width = names.size();
          return;
        }
        if (line.empty()) return;
        const auto f = SplitFields(line);
        const std::string where = file + " line " + std::to_string(number);
        if (f.size() != width) throw BadInput(where + " is not a sweep row");
        // The full parse is made only when there are conditions to test. Without them a row is
        // checked just for its width and the fields used.
        if (!filter.KeepsAll()) {
          const auto row = ParseSweepRow(line);
          if (!row) throw BadInput(where + " is not a sweep row");
          if (!filter.Keeps(row->settings)) return;
        }
        double value = 0.0;
        // Comes after the filter, so a field that is not a number in a row left out does not stop
        // the reading.
        if (!ParseNumber(f[at], value)) {
          throw BadValue(std::string(option).substr(2),
                         Quote(column) + " is not numeric: " + where + " holds " + Quote(f[at]) +
                             "; use one of " + Joined(ValueColumns()));
        }
        if (column == kShare) {
          double start1 = 0.0, start2 = 0.0;
          // The total must be positive, which also rules out dividing by zero. With starts of 40
          // and 60 and an end_group2 of 30, the share is 30 / 100 = 0.3.
          if (!ParseNumber(f[g1], start1) || !ParseNumber(f[g2], start2) || start1 + start2 <= 0) {
            throw BadInput(where + " is not a sweep row");
          }
          value /= start1 + start2;
        }
        std::vector<std::string> key;
        for (std::size_t i = 0; i < groups.size(); ++i) {
          key.push_back(groupAt[i] ? std::string(f[*groupAt[i]]) : groups[i]->write(Settings{}));
        }
        // The map holds positions in `cells`, not pointers, because the vector may move its
        // elements as it grows. A new key gets the current size, which is exactly where the push
        // below puts its cell, so cells stay in order of first appearance although the map sorts
        // its keys.
        const auto [it, fresh] = cellOf.try_emplace(key, cells.size());
        if (fresh) cells.push_back({key, {}});
        cells[it->second].samples.push_back(value);
      });
  return cells;
}

}  // namespace trelvane
