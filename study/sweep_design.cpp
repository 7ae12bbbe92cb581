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

SweepDesign SweepDesign::FromRows(std::vector<DesignRow> rows, int64_t replicates) {
  SweepDesign design;
  design.fromRows_ = true;
  design.replicates_ = replicates;
  design.size_ = static_cast<int64_t>(rows.size()) * replicates;
  design.rows_ = std::move(rows);
  return design;
}

Options SweepDesign::At(int64_t runId) const {
  int64_t rest = runId / replicates_;
  if (fromRows_) return rows_[static_cast<std::size_t>(rest)].options;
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

int64_t SweepDesign::Replicate(int64_t runId) const {
  if (fromRows_) {
    const auto& replicate = rows_[static_cast<std::size_t>(runId / replicates_)].replicate;
    if (replicate) return *replicate;
  }
  return runId % replicates_;
}

uint64_t SweepDesign::SeedOf(int64_t runId, uint64_t baseSeed) const {
  if (fromRows_) {
    const auto& seed = rows_[static_cast<std::size_t>(runId / replicates_)].seed;
    if (seed) return *seed;
  }
  return SweepRunSeed(baseSeed, static_cast<uint64_t>(runId));
}

std::vector<std::string> SweepDesign::VaryingOptions() const {
  std::vector<std::string> names;
  for (std::size_t g = 0; g < OptionGroups().size(); ++g) {
    const OptionGroup& group = OptionGroups()[g];
    bool varies = false;
    if (fromRows_) {
      for (const DesignRow& row : rows_)
        varies = varies || row.options.*group.field != rows_.front().options.*group.field;
    } else {
      varies = items_[g].size() > 1;
    }
    if (varies) names.emplace_back(group.flag);
  }
  return names;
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

namespace {

// The columns of a sweep's output that say what a run gave, not what it was: ignored in a
// design, so that an output is a design.
bool IsResultColumn(std::string_view name) {
  static constexpr std::string_view kResults[] = {
      "run_id",      "base_seed",     "rounds_run",   "stop_rule",     "start_freq1",
      "start_freq2", "start_freq3",   "start_freq4",  "end_freq1",     "end_freq2",
      "end_freq3",   "end_freq4",     "start_group1", "start_group2",  "end_group1",
      "end_group2",  "start_entropy", "end_entropy",  "total_changes", "seconds"};
  for (const auto known : kResults) {
    if (name == known) return true;
  }
  return false;
}

// What a design column holds.
struct DesignColumn {
  const OptionGroup* group = nullptr;  // an option
  bool seed = false;                   // the run's seed
  bool replicate = false;              // the run's replicate
};

std::string OptionName(std::string_view name) {
  std::string flag(name);
  for (char& c : flag)
    c = c == '_' ? '-' : c;
  return flag;
}

}  // namespace

std::vector<DesignRow> ParseDesignCsv(std::string_view text, std::string_view source) {
  const std::string at(source);
  std::vector<DesignColumn> columns;
  std::vector<DesignRow> rows;
  bool header = true;
  ReadCsv(text, source, [&](const CsvRecord& record) {
    const std::string where = at + " line " + std::to_string(record.line);
    if (header) {
      header = false;
      for (const auto& field : record.fields) {
        const std::string_view name = Trim(field);
        DesignColumn column;
        if (name == "seed") {
          column.seed = true;
        } else if (name == "replicate") {
          column.replicate = true;
        } else if (!IsResultColumn(name)) {
          column.group = FindOptionGroup(OptionName(name));
          if (column.group == nullptr) {
            std::string names;
            for (const auto& g : OptionGroups())
              names += (names.empty() ? "" : ", ") + std::string(g.flag);
            throw BadInput(where + ": unknown column " + Quote(name) + "; columns are " + names +
                           " (or a sweep's output columns)");
          }
        }
        for (const DesignColumn& seen : columns) {
          if ((column.group != nullptr && seen.group == column.group) ||
              (column.seed && seen.seed) || (column.replicate && seen.replicate)) {
            throw BadInput(where + ": column " + Quote(name) + " appears twice");
          }
        }
        columns.push_back(column);
      }
      return;
    }
    if (record.fields.size() != columns.size()) {
      throw BadInput(where + ": " + std::to_string(record.fields.size()) + " values for " +
                     std::to_string(columns.size()) + " columns");
    }
    DesignRow row;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string_view value = Trim(record.fields[c]);
      if (columns[c].seed || columns[c].replicate) {
        uint64_t number = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        const uint64_t most = columns[c].seed ? UINT64_MAX : uint64_t{INT64_MAX};
        if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() ||
            number > most) {
          throw BadInput(where + ", column '" + (columns[c].seed ? "seed" : "replicate") +
                         "': " + Quote(value) + " is not accepted; use a whole decimal number " +
                         "from 0 to " + std::to_string(most));
        }
        if (columns[c].seed) {
          row.seed = number;
        } else {
          row.replicate = static_cast<int64_t>(number);
        }
        continue;
      }
      if (columns[c].group == nullptr) continue;
      const OptionGroup& group = *columns[c].group;
      const auto item = FindItem(group, value);
      if (!item) {
        throw BadInput(where + ", column " + Quote(group.flag) + ": " + Quote(value) +
                       " is not accepted; use one of " + AcceptedValues(group));
      }
      row.options.*group.field = *item;
    }
    rows.push_back(row);
  });
  if (header) {
    throw BadInput(at + " is empty; its first line names the columns, e.g. area,impact");
  }
  return rows;
}

}  // namespace trelvane
