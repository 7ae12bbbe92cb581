/*
 * Turns value lists or the rows of a CSV text into a numbered design, in which a run's id gives
 * its options, its replicate and, with the base seed, its seed. Crossed lists are not stored as
 * combinations: At decodes the id over the lists, while a design of rows looks its row up. The
 * functions at the end parse and bound the input before the design is built, and refuse bad input
 * by throwing.
 */
#include "study/sweep_design.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "files/csv_reader.h"
#include "files/error.h"
#include "files/fields.h"
#include "model/random.h"
#include "study/sampling.h"
#include "study/sweep.h"

namespace trelvane {
// Mixing the base seed before the xor keeps simple pairs apart: with a bare xor, base 1 with run 2
// and base 2 with run 1 would both give 3. A change here changes the runs that a base seed gives.
uint64_t SweepRunSeed(uint64_t baseSeed, uint64_t runId) {
  return SplitMix64(SplitMix64(baseSeed) ^ runId);
}

// `lists` has one list for each knob, in the order of Knobs(), which At relies on, and none may be
// empty. The size is the plain product, such as 3 x 4 values x 2 replicates = 24; DesignOfLists
// bounds it before calling.
SweepDesign SweepDesign::Crossed(std::vector<std::vector<Settings>> lists, int64_t replicates) {
  SweepDesign design;
  design.replicates_ = replicates;
  design.size_ = replicates;
  for (const auto& list : lists)
    design.size_ *= static_cast<int64_t>(list.size());
  design.lists_ = std::move(lists);
  design.CheckCombinations();
  return design;
}

void SweepDesign::CheckCombinations() const {
  // Knobs that constrain one another, in two groups that share only the radius: the grid, the
  // radius, the minority and its square; and the terms of the score, whose impact and ring
  // divisor may both be infinite (checked on the largest grid, where every listed radius fits
  // that fits any).
  const std::vector<Settings>& grids = lists_[Index("grid")];
  Settings widest;
  for (const Settings& s : grids)
    widest.grid = std::max(widest.grid, s.grid);
  // Crossing related knobs alone keeps the number of checks down: with 10 values a knob the two
  // groups take 10,000 and 100,000 checks, not the product of all the lists.
  CheckCrossed({"grid", "radius", "minority", "area"}, Settings{});
  CheckCrossed({"radius", "dim-size", "dist-stress", "distance-par", "impact"}, widest);
}

std::size_t SweepDesign::Index(std::string_view flag) {
  return static_cast<std::size_t>(FindKnob(flag) - Knobs().data());
}

void SweepDesign::CheckCrossed(std::initializer_list<std::string_view> flags,
                               const Settings& base) const {
  std::vector<std::size_t> knobs;
  for (const std::string_view flag : flags)
    knobs.push_back(Index(flag));
  std::vector<std::size_t> at(knobs.size(), 0);
  while (true) {
    Settings s = base;
    for (std::size_t k = 0; k < knobs.size(); ++k)
      Knobs()[knobs[k]].copy(lists_[knobs[k]][at[k]], s);
    // Called for its throw: a combination that does not hold together is refused before a run is
    // played.
    Resolve(s);
    // Counts like an odometer, the first flag fastest: with lists of 2 and 3 the places go (0,0),
    // (1,0), (0,1). A counter at its end returns to 0 and carries; a carry past the last one ends
    // the loop.
    std::size_t k = 0;
    while (k < knobs.size() && ++at[k] == lists_[knobs[k]].size())
      at[k++] = 0;
    if (k == knobs.size()) return;
  }
}

SweepDesign SweepDesign::FromRows(std::vector<DesignRow> rows, int64_t replicates) {
  SweepDesign design;
  design.fromRows_ = true;
  design.replicates_ = replicates;
  design.size_ = static_cast<int64_t>(rows.size()) * replicates;
  design.rows_ = std::move(rows);
  return design;
}

// Replicates of one setting have neighbouring ids, hence the division first. With 2 replicates and
// lists of 2 and 3 for the last two knobs, run 9 gives 9 / 2 = 4; the last knob takes place 4 % 3
// = 1 and leaves 1, the one before takes 1 % 2 = 1. The id must be at least 0 and below the
// design's size.
Settings SweepDesign::At(int64_t runId) const {
  int64_t rest = runId / replicates_;
  if (fromRows_) return rows_[static_cast<std::size_t>(rest)].settings;
  // Mixed radix, the last knob fastest.
  Settings settings;
  const auto knobs = Knobs();
  for (std::size_t k = lists_.size(); k-- > 0;) {
    const auto& list = lists_[k];
    const auto n = static_cast<int64_t>(list.size());
    knobs[k].copy(list[static_cast<std::size_t>(rest % n)], settings);
    rest /= n;
  }
  return settings;
}

// A replicate written in the row wins; otherwise it is the place in the block, so run 7 with 3
// replicates is replicate 1 of row 2, counting from 0.
int64_t SweepDesign::Replicate(int64_t runId) const {
  if (fromRows_) {
    const auto& replicate = rows_[static_cast<std::size_t>(runId / replicates_)].replicate;
    if (replicate) return *replicate;
  }
  return runId % replicates_;
}

// A seed written in the row is used as it stands, whatever the base seed, which lets an output be
// replayed. Otherwise the whole run id goes in, not the row's number, so that replicates differ.
uint64_t SweepDesign::SeedOf(int64_t runId, uint64_t baseSeed) const {
  if (fromRows_) {
    const auto& seed = rows_[static_cast<std::size_t>(runId / replicates_)].seed;
    if (seed) return *seed;
  }
  return SweepRunSeed(baseSeed, static_cast<uint64_t>(runId));
}

// Rows are compared with the first row, which is enough to find a difference. For crossed lists
// the length alone counts.
std::vector<std::string> SweepDesign::VaryingOptions() const {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < Knobs().size(); ++k) {
    const Knob& knob = Knobs()[k];
    bool varies = false;
    if (fromRows_) {
      for (const DesignRow& row : rows_)
        varies = varies ||
                 DistinctValue(knob, row.settings) != DistinctValue(knob, rows_.front().settings);
    } else {
      varies = lists_[k].size() > 1;
    }
    if (varies) names.emplace_back(knob.flag);
  }
  return names;
}

void SweepDesign::WriteValues(const std::function<void(std::string_view)>& line) const {
  line("replicates " + std::to_string(replicates_) + "\n");
  const auto knobs = Knobs();
  if (!fromRows_) {
    for (std::size_t k = 0; k < knobs.size(); ++k) {
      std::string text(knobs[k].flag);
      for (const Settings& value : lists_[k])
        text += ' ' + knobs[k].write(value);
      line(text + '\n');
    }
    return;
  }
  for (const DesignRow& row : rows_) {
    std::string text;
    for (const Knob& knob : knobs)
      text += knob.write(row.settings) + ',';
    // With no seed or replicate the place stays empty but its comma remains: two knob values end
    // as "a,b,,", and with seed 7 as "a,b,7,".
    text += (row.seed ? std::to_string(*row.seed) : "") + ',' +
            (row.replicate ? std::to_string(*row.replicate) : "") + '\n';
    line(text);
  }
}

namespace {

// The columns of a sweep's output that say what a run gave, not what it was, and those that say
// where a row sits in a written design: ignored in a design, so that an output is a design. The
// run's seed and replicate are read.
bool IsIgnoredColumn(std::string_view name) {
  if (IsDesignIndexColumn(name)) return true;
  // Comes before the table search, where both are listed as columns that are not options and would
  // be ignored.
  if (name == "seed" || name == "replicate") return false;
  const auto columns = RowColumns();
  return std::any_of(columns.begin(), columns.end(), [&](const RowColumn& column) {
    return column.role != ColumnRole::Option && column.name == name;
  });
}

// What a design column holds.
struct DesignColumn {
  const Knob* knob = nullptr;  // a knob
  bool seed = false;           // the run's seed
  bool replicate = false;      // the run's replicate
};

// Lets a column be spelled either way: dist_stress finds the knob dist-stress.
std::string OptionName(std::string_view name) {
  std::string flag(name);
  for (char& c : flag)
    c = c == '_' ? '-' : c;
  return flag;
}

// What the design column `name` holds; an unknown name is bad input.
DesignColumn ReadDesignColumn(std::string_view name, const std::string& where) {
  DesignColumn column;
  if (name == "seed") {
    column.seed = true;
  } else if (name == "replicate") {
    column.replicate = true;
  } else if (!IsIgnoredColumn(name)) {
    column.knob = FindKnob(OptionName(name));
    if (column.knob == nullptr) {
      std::string names;
      for (const Knob& knob : Knobs())
        names += (names.empty() ? "" : ", ") + std::string(knob.flag);
      throw BadInput(where + ": unknown column " + Quote(name) + "; columns are " + names +
                     " (or a sweep's output columns)");
    }
  }
  return column;
}

// The columns of the design's header line, each named once and none of a knob in `fixed`.
std::vector<DesignColumn> ReadDesignHeader(const CsvRecord& record, const std::string& where,
                                           std::span<const Knob* const> fixed) {
  std::vector<DesignColumn> columns;
  for (const auto& field : record.fields) {
    const std::string_view name = Trim(field);
    const DesignColumn column = ReadDesignColumn(name, where);
    if (column.knob != nullptr &&
        std::find(fixed.begin(), fixed.end(), column.knob) != fixed.end()) {
      throw BadValue(
          std::string(column.knob->flag),
          "the design has a column " + Quote(name) + "; give its values there or here, not both");
    }
    // Ignored columns have nothing set and may repeat. They are still kept in the result, so that
    // a column's index stays that of its field.
    for (const DesignColumn& seen : columns) {
      if ((column.knob != nullptr && seen.knob == column.knob) || (column.seed && seen.seed) ||
          (column.replicate && seen.replicate)) {
        throw BadInput(where + ": column " + Quote(name) + " appears twice");
      }
    }
    columns.push_back(column);
  }
  return columns;
}

// A run's seed (any 64-bit value) or replicate (at most 2^63 - 1), in decimal.
uint64_t ReadRunNumber(std::string_view value, const DesignColumn& column,
                       const std::string& where) {
  uint64_t number = 0;
  // from_chars accepts no sign or leading space for an unsigned number and stops at the first
  // character that is no digit, so "12x" is caught by the test on `ptr`. The lower limit for a
  // replicate lets the cast in ReadDesignRow keep its value.
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  const uint64_t most = column.seed ? UINT64_MAX : uint64_t{INT64_MAX};
  if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || number > most) {
    throw BadInput(where + ", column '" + (column.seed ? "seed" : "replicate") +
                   "': " + Quote(value) + " is not accepted; use a whole decimal number " +
                   "from 0 to " + std::to_string(most));
  }
  return number;
}

// One row of values under `columns`, checked as a run's settings.
DesignRow ReadDesignRow(const std::vector<DesignColumn>& columns, const CsvRecord& record,
                        const std::string& where, const Settings& base) {
  if (record.fields.size() != columns.size()) {
    throw BadInput(where + ": " + std::to_string(record.fields.size()) + " values for " +
                   std::to_string(columns.size()) + " columns");
  }
  DesignRow row;
  row.settings = base;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::string_view value = Trim(record.fields[c]);
    if (columns[c].seed) {
      row.seed = ReadRunNumber(value, columns[c], where);
    } else if (columns[c].replicate) {
      row.replicate = static_cast<int64_t>(ReadRunNumber(value, columns[c], where));
    } else if (columns[c].knob != nullptr) {
      try {
        columns[c].knob->read(value, row.settings);
      } catch (const Problem& failure) {
        throw BadInput(where + ", column " + Quote(columns[c].knob->flag) + ": " +
                       failure.detail());
      }
    }
  }
  try {
    // Checked after the last column, since knobs constrain one another and columns come in any
    // order.
    Resolve(row.settings);
  } catch (const Problem& failure) {
    throw BadInput(where + ": " + failure.what());
  }
  return row;
}

// The one value of each option given beside a design, and which options they are.
struct OptionsBeside {
  Settings settings;
  std::vector<const Knob*> knobs;
};

OptionsBeside ReadOptionsBeside(std::span<const std::optional<std::string>> lists) {
  OptionsBeside beside;
  for (std::size_t k = 0; k < lists.size() && k < Knobs().size(); ++k) {
    if (!lists[k]) continue;
    const Knob& knob = Knobs()[k];
    const std::vector<Settings> values = ReadValueList(knob, *lists[k]);
    if (values.size() != 1) {
      throw BadValue(std::string(knob.flag),
                     "beside --design an option takes one value, which every run of "
                     "the design uses; " +
                         Quote(*lists[k]) + " gives " + std::to_string(values.size()));
    }
    knob.copy(values.front(), beside.settings);
    beside.knobs.push_back(&knob);
  }
  return beside;
}

}  // namespace

std::vector<DesignRow> ParseDesignCsv(std::string_view text, std::string_view source,
                                      const Settings& base, std::span<const Knob* const> fixed) {
  const std::string at(source);
  std::optional<std::vector<DesignColumn>> columns;
  std::vector<DesignRow> rows;
  ReadCsv(text, source, [&](const CsvRecord& record) {
    const std::string where = at + " line " + std::to_string(record.line);
    // The first record is the header, the later ones rows. A header alone gives no rows and no
    // error.
    if (!columns) {
      columns = ReadDesignHeader(record, where, fixed);
    } else {
      rows.push_back(ReadDesignRow(*columns, record, where, base));
    }
  });
  if (!columns) {
    throw BadInput(at + " is empty; its first line names the columns, e.g. area,impact");
  }
  return rows;
}

SweepDesign DesignOfLists(std::span<const std::optional<std::string>> given, int64_t replicates) {
  std::vector<std::vector<Settings>> lists;
  int64_t runs = replicates;
  for (std::size_t k = 0; k < Knobs().size(); ++k) {
    const auto& list = k < given.size() ? given[k] : std::nullopt;
    lists.push_back(list ? ReadValueList(Knobs()[k], *list) : std::vector<Settings>{Settings{}});
    // Dividing the limit, not multiplying the count, avoids overflow. With a limit of 100 and 30
    // runs so far, a list of 4 is refused as 30 > 25, while 25 runs pass and make 100. An empty
    // list would divide by zero, so ReadValueList has to give a value.
    if (runs > kMaxRuns / static_cast<int64_t>(lists.back().size())) {
      throw BadInput("the value lists and --replicates make more than " + std::to_string(kMaxRuns) +
                     " runs");
    }
    runs *= static_cast<int64_t>(lists.back().size());
  }
  return SweepDesign::Crossed(std::move(lists), replicates);
}

SweepDesign DesignOfText(std::string_view text, const std::string& file, int64_t replicates,
                         std::span<const std::optional<std::string>> lists) {
  const OptionsBeside beside = ReadOptionsBeside(lists);
  const auto rows = ParseDesignCsv(text, "--design: " + Quote(file), beside.settings, beside.knobs);
  if (static_cast<int64_t>(rows.size()) > kMaxRuns / replicates) {
    throw BadInput("--design: more than " + std::to_string(kMaxRuns) + " runs with --replicates");
  }
  // Looking at the first row is enough, as ReadDesignRow fills the seed or replicate in every row
  // when its column is there.
  if (replicates > 1 && !rows.empty() && (rows.front().seed || rows.front().replicate)) {
    throw BadInput(
        "--replicates: the design replays runs (it has a seed or replicate column), "
        "so replicates would repeat the same runs; leave --replicates out");
  }
  return SweepDesign::FromRows(rows, replicates);
}

// The values are dropped; the call is made for its throw, with the rules that DesignOfText
// applies.
void CheckOptionsBesideDesign(std::span<const std::optional<std::string>> lists) {
  ReadOptionsBeside(lists);
}

}  // namespace trelvane
