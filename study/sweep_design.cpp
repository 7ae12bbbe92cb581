#include "study/sweep_design.h"

#include <charconv>
#include <optional>

#include "files/csv_reader.h"
#include "files/error.h"
#include "model/random.h"

namespace trelvane {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

uint64_t SweepRunSeed(uint64_t baseSeed, uint64_t runId) {
  return SplitMix64(SplitMix64(baseSeed) ^ runId);
}

SweepDesign SweepDesign::Crossed(const std::array<std::vector<int>, 7>& items, int64_t replicates) {
  SweepDesign design;
  design.items_ = items;
  design.replicates_ = replicates;
  design.size_ = replicates;
  for (const auto& list : items)
    design.size_ *= static_cast<int64_t>(list.size());
  return design;
}

SweepDesign SweepDesign::FromRows(std::vector<Options> rows, int64_t replicates) {
  SweepDesign design;
  design.fromRows_ = true;
  design.replicates_ = replicates;
  design.size_ = static_cast<int64_t>(rows.size()) * replicates;
  design.rows_ = std::move(rows);
  return design;
}

Options SweepDesign::At(int64_t runId) const {
  int64_t rest = runId / replicates_;
  if (fromRows_) return rows_[static_cast<std::size_t>(rest)];
  // Mixed radix, the last group fastest.
  Options options;
  const auto groups = OptionGroups();
  for (std::size_t g = items_.size(); g-- > 0;) {
    const auto& list = items_[g];
    const auto n = static_cast<int64_t>(list.size());
    options.*groups[g].field = list[static_cast<std::size_t>(rest % n)];
    rest /= n;
  }
  return options;
}

std::vector<int> ParseValueList(const OptionGroup& group, std::string_view text) {
  std::vector<int> items;
  if (Trim(text) == "all") {
    for (std::size_t i = 0; i < group.items.size(); ++i)
      items.push_back(static_cast<int>(i));
    return items;
  }
  for (const auto part : Split(text, ',')) {
    const auto item = FindItem(group, part);
    if (!item) {
      throw BadInput("--" + std::string(group.flag) + ": " + Quote(Trim(part)) +
                     " is not accepted; use one or more of " + AcceptedValues(group) +
                     " separated by commas, or all");
    }
    items.push_back(*item);
  }
  return items;
}

std::vector<Options> ParseDesignCsv(std::string_view text, std::string_view source) {
  const std::string at(source);
  std::vector<const OptionGroup*> columns;
  std::vector<Options> rows;
  bool header = true;
  ReadCsv(text, source, [&](const CsvRecord& record) {
    const std::string where = at + " line " + std::to_string(record.line);
    if (header) {
      header = false;
      for (const auto& name : record.fields) {
        const OptionGroup* group = FindOptionGroup(Trim(name));
        if (group == nullptr) {
          std::string names;
          for (const auto& g : OptionGroups())
            names += (names.empty() ? "" : ", ") + std::string(g.flag);
          throw BadInput(where + ": unknown column " + Quote(Trim(name)) + "; columns are " +
                         names);
        }
        for (const OptionGroup* seen : columns) {
          if (seen == group) {
            throw BadInput(where + ": column " + Quote(group->flag) + " appears twice");
          }
        }
        columns.push_back(group);
      }
      return;
    }
    if (record.fields.size() != columns.size()) {
      throw BadInput(where + ": " + std::to_string(record.fields.size()) + " values for " +
                     std::to_string(columns.size()) + " columns");
    }
    Options options;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const auto item = FindItem(*columns[c], Trim(record.fields[c]));
      if (!item) {
        throw BadInput(where + ", column " + Quote(columns[c]->flag) + ": " +
                       Quote(Trim(record.fields[c])) + " is not accepted; use one of " +
                       AcceptedValues(*columns[c]));
      }
      options.*columns[c]->field = *item;
    }
    rows.push_back(options);
  });
  if (header) {
    throw BadInput(at + " is empty; its first line names the columns, e.g. area,impact");
  }
  return rows;
}

RowRange ParseRows(std::string_view text, int64_t size) {
  const auto colon = text.find(':');
  auto number = [&](std::string_view part, int64_t fallback) -> std::optional<int64_t> {
    part = Trim(part);
    if (part.empty()) return fallback;
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || ptr != part.data() + part.size() || value < 0) return std::nullopt;
    return value;
  };
  std::optional<int64_t> first;
  std::optional<int64_t> end;
  if (colon != std::string_view::npos) {
    first = number(text.substr(0, colon), 0);
    end = number(text.substr(colon + 1), size);
  }
  if (!first || !end || *first > *end || *end > size) {
    throw BadInput("--rows: " + Quote(text) +
                   " is not a range of run ids; use I:J for the ids I to J-1, within 0:" +
                   std::to_string(size) + " (either side may be left out)");
  }
  return RowRange{*first, *end};
}

}  // namespace trelvane
