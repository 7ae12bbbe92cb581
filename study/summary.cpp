/*
 * Condenses the rows of a sweep into statistics per combination of option values and prints them
 * with intervals. Reading makes one pass and keeps, for each combination, running moments, the
 * single values and outcome counts; grouping merges combinations that agree on the chosen options.
 * The figures are then computed cell by cell and laid out as rows of text, which the CSV and the
 * table share. Trajectories take a second pass over the sweep to learn each run's cell, and then
 * read the rounds table against it. Combinations and grouping keys rely on the order of the knob
 * table.
 */
#include "study/summary.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "files/error.h"
#include "files/fields.h"
#include "files/input.h"
#include "model/parameters.h"
#include "model/random.h"
#include "study/limits.h"
#include "study/run_set.h"
#include "study/sweep.h"

namespace trelvane {
namespace {

// Where each needed column of a table is, from its header.
class Columns {
 public:
  // The names are copied into strings, so the lookup does not depend on the header line staying in
  // memory.
  Columns(std::string_view header, std::string_view what) : what_(what) {
    for (const auto name : SplitFields(header))
      names_.emplace_back(name);
  }
  // For columns that must be there: a missing one is bad input, named together with the file. Find
  // is the counterpart for columns that may be absent.
  std::size_t operator()(std::string_view name) const {
    const auto at = std::find(names_.begin(), names_.end(), name);
    if (at == names_.end()) throw BadInput(what_ + " lacks the column " + Quote(name));
    return static_cast<std::size_t>(at - names_.begin());
  }
  std::optional<std::size_t> Find(std::string_view name) const {
    const auto at = std::find(names_.begin(), names_.end(), name);
    if (at == names_.end()) return std::nullopt;
    return static_cast<std::size_t>(at - names_.begin());
  }
  std::size_t size() const { return names_.size(); }

 private:
  std::string what_;
  std::vector<std::string> names_;
};

}  // namespace

// Updates mean and m2, the sum of squared deviations, without going back over earlier values.
// `delta` uses the old mean and the second factor the new one, so the order of the lines matters.
// Adding 1 and then 3 gives delta 2, mean 2 and m2 = 2 * (3 - 2) = 2.
void Moments::Add(double x) {
  ++n;
  const double delta = x - mean;
  mean += delta / static_cast<double>(n);
  m2 += delta * (x - mean);
}

// Gives what adding the other's values one by one would, up to rounding. Merging {1} with {3} has
// total 2 and delta 2, so mean 2 and m2 = 4 * 1 * 1 / 2 = 2. The early returns keep empty sides
// out of the divisions, and n is raised last because the m2 term needs the old count.
void Moments::Merge(const Moments& other) {
  if (other.n == 0) return;
  if (n == 0) {
    *this = other;
    return;
  }
  const double total = static_cast<double>(n + other.n);
  const double delta = other.mean - mean;
  mean += delta * static_cast<double>(other.n) / total;
  m2 += other.m2 + delta * delta * static_cast<double>(n) * static_cast<double>(other.n) / total;
  n += other.n;
}

// The sample standard deviation, with n - 1 as divisor; fewer than two values give 0 rather than a
// division by 0.
double Moments::Sd() const {
  return n < 2 ? 0.0 : std::sqrt(m2 / static_cast<double>(n - 1));
}

// Mean plus and minus the 97.5 % point of Student's t with n - 1 degrees of freedom, times sd /
// sqrt(n). For the values 1 and 3 that is 2 ± 12.7. One value says nothing about spread and gets
// no interval.
std::optional<Interval> TInterval(const Moments& m) {
  if (m.n < 2) return std::nullopt;
  const boost::math::students_t t(static_cast<double>(m.n - 1));
  const double half =
      boost::math::quantile(t, 0.975) * m.Sd() / std::sqrt(static_cast<double>(m.n));
  return Interval{m.mean - half, m.mean + half};
}

// Needs n > 0. Unlike mean ± z * sd, it keeps a width when no run or every run succeeds: with kZ95
// near 1.96, 0 of 10 gives about [0, 0.28]. The clamps take off what rounding may put outside [0,
// 1].
Interval WilsonInterval(int64_t successes, int64_t n) {
  const double nn = static_cast<double>(n);
  const double p = static_cast<double>(successes) / nn;
  const double z2 = kZ95 * kZ95;
  const double denominator = 1.0 + z2 / nn;
  const double centre = (p + z2 / (2.0 * nn)) / denominator;
  const double half = kZ95 / denominator * std::sqrt(p * (1.0 - p) / nn + z2 / (4.0 * nn * nn));
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// `sorted` must be ascending and not empty, as size() - 1 would wrap. The position (n - 1) * p is
// interpolated between neighbours: for 10, 20, 30, 40 at p = 0.25 it is 0.75, which gives 17.5.
double Quantile(std::span<const double> sorted, double p) {
  const double h = static_cast<double>(sorted.size() - 1) * p;
  const auto below = static_cast<std::size_t>(std::floor(h));
  // At p = 1 there is no neighbour above to interpolate with.
  if (below + 1 >= sorted.size()) return sorted.back();
  return sorted[below] + (h - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

// Moments are combined, the values appended and the counts summed. The appended order depends on
// the order of merging, which InValueOrder later undoes.
void CellStats::Merge(const CellStats& other) {
  share2.Merge(other.share2);
  rounds.Merge(other.rounds);
  lastChange.Merge(other.lastChange);
  for (const Quantity& q : Quantities())
    (this->*q.values)
        .insert((this->*q.values).end(), (other.*q.values).begin(), (other.*q.values).end());
  extinct += other.extinct;
  won += other.won;
  grew += other.grew;
  shrank += other.shrank;
  roundLimit += other.roundLimit;
  noChange += other.noChange;
  unanimity += other.unanimity;
  // The smallest id stands for the whole cell; Group sorts by it.
  firstRunId = std::min(firstRunId, other.firstRunId);
}

namespace {

// Where a sweep output keeps what a summary reads, from its header.
struct RowLayout {
  RowLayout(std::string_view header, const std::string& file) : columns(header, file) {
    // Held in a named string, because the view taken of it on the next line must not outlive it.
    // The last character of SweepHeader() is left out of the comparison.
    const std::string own = SweepHeader();
    ownHeader = header == std::string_view(own).substr(0, own.size() - 1);
    for (std::size_t k = 0; k < Knobs().size(); ++k)
      knobAt[k] = columns.Find(Knobs()[k].flag);
    // These lookups throw when a column is missing, whereas the knobs and last_change may be
    // absent.
    runId = columns("run_id");
    roundsRun = columns("rounds_run");
    stopRule = columns("stop_rule");
    start1 = columns("start_group1");
    start2 = columns("start_group2");
    end1 = columns("end_group1");
    end2 = columns("end_group2");
    lastChange = columns.Find("last_change");
  }
  Columns columns;
  bool ownHeader = false;  // this version's own header: every field of a row is checked
  // Where each knob's column is; a knob without one (an older output) has its default.
  std::vector<std::optional<std::size_t>> knobAt =
      std::vector<std::optional<std::size_t>>(Knobs().size());
  std::size_t runId = 0, roundsRun = 0, stopRule = 0, start1 = 0, start2 = 0, end1 = 0, end2 = 0;
  std::optional<std::size_t> lastChange;  // none in rows written before it was a column
};

// What one row says of its run: the value of every knob, as the row writes it, and its outcome.
struct RowOutcome {
  std::vector<std::string> combo;
  Settings settings;  // the options the row gives, the others at their defaults
  int64_t id = 0;
  int32_t rounds = 0, start1 = 0, start2 = 0, end1 = 0, end2 = 0;
  std::optional<int32_t> lastChange;
  // A view into the line that was read, so it may be used only while that line is in memory; the
  // combination, in contrast, is copied.
  std::string_view stopRules;
};

// The row `line`; nothing when it is not a row of a sweep with this layout.
std::optional<RowOutcome> ReadRowOutcome(const RowLayout& layout, std::string_view line) {
  // A row is refused by returning nothing, so that the caller can name the file and line. The
  // field count is checked first, since everything below indexes `f` by the header's positions.
  const auto f = SplitFields(line);
  if (f.size() != layout.columns.size()) return std::nullopt;
  // With this version's own header the strict parser checks the row as well.
  if (layout.ownHeader && !ParseSweepRow(line)) return std::nullopt;
  RowOutcome row;
  Settings& settings = row.settings;
  for (std::size_t k = 0; k < Knobs().size(); ++k) {
    const Knob& knob = Knobs()[k];
    if (!layout.knobAt[k]) {
      // A missing column adds the default's text, so the combination keeps one entry per knob and
      // its positions still match the table.
      row.combo.push_back(knob.write(Settings{}));
      continue;
    }
    try {
      knob.read(f[*layout.knobAt[k]], settings);
    } catch (const Problem&) {
      // The reader's complaint about one option is dropped in favour of the caller's message with
      // the line number.
      return std::nullopt;
    }
    row.combo.emplace_back(f[*layout.knobAt[k]]);
  }
  if (!ParseNumber(f[layout.runId], row.id) || !ParseNumber(f[layout.roundsRun], row.rounds) ||
      !ParseNumber(f[layout.start1], row.start1) || !ParseNumber(f[layout.start2], row.start2) ||
      !ParseNumber(f[layout.end1], row.end1) || !ParseNumber(f[layout.end2], row.end2)) {
    return std::nullopt;
  }
  // Cells change group but are neither gained nor lost: 1750 + 750 at the start must be 2500 again
  // at the end. A total above 0 also keeps the share in AddOutcome from dividing by 0.
  const bool counted = row.start1 >= 0 && row.start2 >= 0 && row.end1 >= 0 && row.end2 >= 0 &&
                       row.start1 + row.start2 > 0 &&
                       row.start1 + row.start2 == row.end1 + row.end2 && row.rounds >= 0;
  if (!counted) return std::nullopt;
  if (layout.lastChange) {
    int32_t last = 0;
    // The last change cannot come after the last round; 0 is accepted.
    if (!ParseNumber(f[*layout.lastChange], last) || last < 0 || last > row.rounds) {
      return std::nullopt;
    }
    row.lastChange = last;
  }
  row.stopRules = f[layout.stopRule];
  return row;
}

// The share is group 2's part of all cells at the end; dividing by the starting total is the same,
// as ReadRowOutcome has checked that the totals agree.
void AddOutcome(const RowOutcome& row, CellStats& cell) {
  const double share = static_cast<double>(row.end2) / static_cast<double>(row.start1 + row.start2);
  cell.share2.Add(share);
  cell.share2Values.push_back(share);
  cell.rounds.Add(row.rounds);
  cell.roundsValues.push_back(row.rounds);
  // The column is there for all rows of a file or for none, so the list of last changes is either
  // as long as the others or empty.
  if (row.lastChange) {
    cell.lastChange.Add(*row.lastChange);
    cell.lastChangeValues.push_back(*row.lastChange);
  }
  // Comparisons add 1 or 0. A run whose group 2 ends at its starting size counts neither as grown
  // nor as shrunk.
  cell.extinct += row.end2 == 0;
  cell.won += row.end1 == 0;
  cell.grew += row.end2 > row.start2;
  cell.shrank += row.end2 < row.start2;
  // The field is searched for each rule's name, so a run that stopped under several rules counts
  // for each of them.
  cell.roundLimit += row.stopRules.find("round-limit") != std::string_view::npos;
  cell.noChange += row.stopRules.find("no-change") != std::string_view::npos;
  cell.unanimity += row.stopRules.find("unanimity") != std::string_view::npos;
}

}  // namespace

// The first line fixes the layout, and later lines are read by it. Rows that the filter drops are
// still checked and counted as read; only those kept reach a cell.
SweepSummary SweepSummary::Read(const std::string& path, std::istream& standardInput,
                                const RowFilter& filter) {
  SweepSummary summary;
  const std::string file = Quote(path);
  std::optional<RowLayout> layout;
  RunSet seen;  // intervals: rows come nearly in order, so memory stays small
  ForEachLine(
      "summarize", path, standardInput, kMaxRowLine,
      [&](std::string_view line, std::size_t number) {
        const std::string where = file + " line " + std::to_string(number);
        if (number == 1) {
          // Tested before the layout is built, so that a file of another kind is called that
          // instead of being faulted for a missing column.
          if (!line.starts_with("run_id,")) {
            throw BadInput(file + " is not the output of a sweep (its first line is " +
                           "not a sweep's header)");
          }
          layout.emplace(line, file);
          return;
        }
        // Blank lines are passed over but still count in the line numbers of messages.
        if (line.empty()) return;
        const auto row = ReadRowOutcome(*layout, line);
        if (!row) throw BadInput(where + " is not a sweep row");
        if (seen.Contains(row->id)) {
          throw BadInput(where + " holds run " + std::to_string(row->id) + " a second time");
        }
        // Recorded before the filter is asked, so a repeated run is found even among rows that are
        // left out.
        seen.Add(row->id);
        ++summary.rowsRead_;
        if (!filter.Keeps(row->settings)) return;
        const auto [at, fresh] = summary.combos_.try_emplace(row->combo);
        CellStats& cell = at->second;
        // A new cell takes the row's id outright; after that the smallest is kept, as rows need
        // not come in order of id.
        cell.firstRunId = fresh ? row->id : std::min(cell.firstRunId, row->id);
        AddOutcome(*row, cell);
        ++summary.rows_;
      });
  // Without a single line the callback never ran and there is no layout.
  if (!layout) throw BadInput(file + " is empty; it is not the output of a sweep");
  return summary;
}

// A knob varies when some combination differs from the first one. Without combinations `distinct`
// is empty, any_of is false before front() is reached, and no name is returned.
std::vector<std::string> SweepSummary::Varying() const {
  std::vector<std::string> names;
  // Each cell's knobs as DistinctValue reads them, from the values the rows wrote: read once.
  std::vector<std::vector<std::string>> distinct;
  for (const auto& [combo, stats] : combos_) {
    // All knobs are read before any is written: the area's text depends on the grid, which stands
    // after it in the table.
    Settings settings;
    for (std::size_t k = 0; k < Knobs().size(); ++k)
      Knobs()[k].read(combo[k], settings);
    auto& values = distinct.emplace_back();
    for (const Knob& knob : Knobs())
      values.push_back(DistinctValue(knob, settings));
  }
  for (std::size_t k = 0; k < Knobs().size(); ++k) {
    const bool varies = std::any_of(distinct.begin(), distinct.end(), [&](const auto& values) {
      return values[k] != distinct.front()[k];
    });
    if (varies) names.emplace_back(Knobs()[k].flag);
  }
  return names;
}

// Underscores are accepted for hyphens, so "dist_stress" finds "dist-stress". The pointers lead
// into the knob table and keep the order of the names, which becomes the order of the key and of
// the leading columns.
std::vector<const Knob*> GroupsNamed(const std::vector<std::string>& names) {
  std::vector<const Knob*> groups;
  for (const auto& name : names) {
    std::string flag = name;
    std::replace(flag.begin(), flag.end(), '_', '-');
    const Knob* group = FindKnob(flag);
    if (group == nullptr) {
      std::string known;
      for (const Knob& k : Knobs())
        known += (known.empty() ? "" : ", ") + std::string(k.flag);
      throw BadValue("by", Quote(name) + " is not an option; use some of " + known);
    }
    // Compares the knobs found, so "dist_stress" beside "dist-stress" is caught as a repetition
    // too.
    if (std::find(groups.begin(), groups.end(), group) != groups.end()) {
      throw BadValue("by", Quote(name) + " is named twice");
    }
    groups.push_back(group);
  }
  return groups;
}

// Builds each combination's key from the chosen knobs alone and merges combinations with equal
// keys. With no names the key is empty and everything falls into one cell.
std::vector<SweepSummary::Cell> SweepSummary::Group(const std::vector<std::string>& by) const {
  const auto groups = GroupsNamed(by);
  std::map<std::vector<std::string>, CellStats> merged;
  for (const auto& [combo, stats] : combos_) {
    // A knob's distance from the start of the table is its position in the combination.
    std::vector<std::string> key;
    for (const Knob* group : groups)
      key.push_back(combo[static_cast<std::size_t>(group - Knobs().data())]);
    // The first combination under a key is copied in as it is; merging it again would count its
    // runs twice.
    const auto [at, fresh] = merged.try_emplace(key, stats);
    if (!fresh) at->second.Merge(stats);
  }
  std::vector<Cell> cells;
  for (auto& [key, stats] : merged)
    cells.push_back({key, stats});
  // The map orders keys as text, where "10" comes before "5"; sorting by first run restores the
  // order in which the sweep's runs are numbered.
  std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return a.stats.firstRunId < b.stats.firstRunId;
  });
  return cells;
}

// `upper` is the limit to which intervals are cut: 1 for a share, infinity for counts of rounds.
// The order here sets the order of columns and figures, and ResampledMeans has its arrays sized
// for three quantities.
std::span<const Quantity> Quantities() {
  constexpr double kCount = std::numeric_limits<double>::infinity();
  static constexpr std::array<Quantity, 3> kQuantities{{
      {"share2", 1.0, &CellStats::share2, &CellStats::share2Values},
      {"rounds", kCount, &CellStats::rounds, &CellStats::roundsValues},
      {"last_change", kCount, &CellStats::lastChange, &CellStats::lastChangeValues},
  }};
  return kQuantities;
}

// Both the column names and the computed quantiles walk this list, which keeps them in step.
std::span<const QuantileLevel> QuantileLevels() {
  static constexpr std::array<QuantileLevel, 5> kLevels{
      {{"_p05", 0.05}, {"_p25", 0.25}, {"_p50", 0.5}, {"_p75", 0.75}, {"_p95", 0.95}}};
  return kLevels;
}

namespace {

// The mean of each quantity over `resamples` draws of the cell's runs with replacement, the
// quantities of a draw from the same runs; none for a quantity without values.
std::vector<std::vector<double>> ResampledMeans(const CellStats& stats,
                                                const IntervalChoice& choice, std::size_t cell) {
  const auto quantities = Quantities();
  // The first quantity is the share, which every counted run has, so its length is the number of
  // runs. The caller comes here with at least two.
  const std::size_t runs = (stats.*quantities.front().values).size();
  // Each run's three values side by side (0 for a quantity the rows lack), so that a draw reads
  // one place.
  std::vector<std::array<double, 3>> values(runs, std::array<double, 3>{});
  std::array<bool, 3> present{};
  for (std::size_t q = 0; q < quantities.size(); ++q) {
    const auto& v = stats.*quantities[q].values;
    // A quantity takes part only if it has a value for every run, as a draw picks runs and not
    // single values.
    present[q] = v.size() == runs;
    for (std::size_t r = 0; present[q] && r < runs; ++r)
      values[r][q] = v[r];
  }
  std::vector<std::vector<double>> means(quantities.size());
  for (std::size_t q = 0; q < means.size(); ++q) {
    if (present[q]) means[q].reserve(static_cast<std::size_t>(choice.resamples));
  }
  Random random;
  // The cell's index gives each cell its own stream, repeatable from the seed. Mixing the seed
  // first matters: a plain seed ^ cell would give seed 1, cell 0 and seed 0, cell 1 the same
  // draws.
  random.Seed(SplitMix64(SplitMix64(choice.seed) ^ static_cast<uint64_t>(cell)));
  const Divisor n(runs);
  for (int64_t b = 0; b < choice.resamples; ++b) {
    std::array<double, 3> sums{};
    for (std::size_t draw = 0; draw < runs; ++draw) {
      // One index serves all the quantities, which keeps a run's values together. Sums of an
      // absent quantity stay 0 and are not used.
      const auto& run = values[random.UniformInt(n)];
      sums[0] += run[0];
      sums[1] += run[1];
      sums[2] += run[2];
    }
    for (std::size_t q = 0; q < means.size(); ++q) {
      if (present[q]) means[q].push_back(sums[q] / static_cast<double>(runs));
    }
  }
  return means;
}

// The BCa interval of the mean of `values` (not all equal) from the means of its resamples:
// the percentiles Φ(z0 + (z0 + z)/(1 − a (z0 + z))) at z = ∓1.96, with z0 the bias correction
// from the share of resampled means below the mean and a the acceleration from the jackknife,
// Σd³ / (6 (Σd²)^1.5) with d = x − mean for a mean.
Interval BcaInterval(std::vector<double> means, std::span<const double> values, double mean) {
  // `means` is taken by value because it is sorted here, both for the search below and for
  // Quantile.
  std::sort(means.begin(), means.end());
  const double draws = static_cast<double>(means.size());
  const auto [low, high] = std::equal_range(means.begin(), means.end(), mean);
  // Ties count half. If 400 of 1000 resampled means lie below the mean and 200 equal it, the share
  // is 0.5 and the bias correction z0 is 0.
  const double below =
      static_cast<double>(low - means.begin()) + 0.5 * static_cast<double>(high - low);
  // Keeps the share off 0 and 1, where the normal quantile is infinite; with 1000 draws it stays
  // within 0.0005 and 0.9995.
  const double share = std::clamp(below / draws, 0.5 / draws, 1.0 - 0.5 / draws);
  const boost::math::normal normal;
  const double z0 = boost::math::quantile(normal, share);
  double d2 = 0.0, d3 = 0.0;
  for (const double x : values) {
    const double d = x - mean;
    d2 += d * d;
    d3 += d * d * d;
  }
  // `values` must not all be equal, or this would be 0 / 0; FiguresOf settles that case
  // beforehand.
  const double a = d3 / (6.0 * std::pow(d2, 1.5));
  auto bound = [&](double z) {
    const double w = z0 + z;
    const double denominator = 1.0 - a * w;
    // With z0 = 0 and a = 0 the levels are 0.025 and 0.975, the plain percentiles. A denominator
    // of 0 or less has no usable level, so the bound goes to the outermost resampled mean on its
    // side.
    const double level =
        denominator > 0.0 ? boost::math::cdf(normal, z0 + w / denominator) : (z > 0 ? 1.0 : 0.0);
    return Quantile(means, std::clamp(level, 0.0, 1.0));
  };
  return {bound(-kZ95), bound(kZ95)};
}

}  // namespace

namespace {

// The cell's runs in the order of their values alone (share, then rounds, then last change), the
// moments summed again in that order: the figures, to the last bit, and the bootstrap's draws
// then do not depend on the order in which the runs were written, which threads and ranks set.
CellStats InValueOrder(const CellStats& stats) {
  const std::size_t n = stats.share2Values.size();
  const bool hasLast = stats.lastChangeValues.size() == n;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto key = [&](std::size_t i) {
    return std::tuple(stats.share2Values[i], stats.roundsValues[i],
                      hasLast ? stats.lastChangeValues[i] : 0.0);
  };
  // Runs that tie on every value are interchangeable, so the sort need not be stable.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  CellStats sorted = stats;
  for (const Quantity& quantity : Quantities()) {
    const std::vector<double>& from = stats.*quantity.values;
    if (from.size() != n) continue;  // a column the rows lack
    std::vector<double>& to = sorted.*quantity.values;
    Moments& moments = sorted.*quantity.moments;
    // Emptied first, since `sorted` began as a copy that already holds the old sums.
    moments = Moments{};
    for (std::size_t i = 0; i < n; ++i) {
      // Reads from the untouched `stats`, so no value is overwritten before it is used.
      to[i] = from[order[i]];
      moments.Add(to[i]);
    }
  }
  return sorted;
}

}  // namespace

// Returns one entry per quantity in the order of Quantities(), including those without values, so
// that SummaryRows can place its columns. `cell` only selects the stream of the bootstrap: the
// same runs under another index may get a slightly different interval.
std::vector<QuantityFigures> FiguresOf(const CellStats& given, const IntervalChoice& choice,
                                       std::size_t cell) {
  const CellStats stats = InValueOrder(given);
  std::vector<QuantityFigures> figures;
  std::vector<std::vector<double>> resampled;
  for (std::size_t q = 0; q < Quantities().size(); ++q) {
    const Quantity& quantity = Quantities()[q];
    const Moments& m = stats.*quantity.moments;
    const std::vector<double>& values = stats.*quantity.values;
    QuantityFigures& f = figures.emplace_back();
    f.n = m.n;
    if (m.n == 0) continue;
    f.mean = m.mean;
    f.sd = m.Sd();
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    for (const QuantileLevel& level : QuantileLevels())
      f.quantiles.push_back(Quantile(sorted, level.p));
    // A single run has a mean and quantiles but no interval.
    if (m.n < 2) continue;
    // Equal values are told by the smallest and the largest, not by an sd that rounding could
    // leave above 0. Their interval is the single point, and the BCa formula, which would divide
    // by 0, is not entered.
    f.degenerate = sorted.front() == sorted.back();
    if (f.degenerate) {
      f.interval = Interval{sorted.front(), sorted.front()};
      continue;
    }
    if (choice.method == IntervalMethod::T) {
      f.interval = TInterval(m);
    } else {
      // Drawn once per cell, at the first quantity that needs it, and shared by the others.
      if (resampled.empty()) resampled = ResampledMeans(stats, choice, cell);
      // Moving is fine because each quantity's means are used once.
      f.interval = BcaInterval(std::move(resampled[q]), values, m.mean);
    }
    // A t interval can reach past what is possible: a mean share of 0.9 with a half width of 0.2
    // ends at 1.1 and is cut to 1.
    f.interval->lo = std::clamp(f.interval->lo, 0.0, quantity.upper);
    f.interval->hi = std::clamp(f.interval->hi, 0.0, quantity.upper);
  }
  return figures;
}

// An ordered object keeps the keys in the order they are set here, where a plain one would sort
// them by name.
std::string SummaryRecordJson(const SummaryRecord& record) {
  nlohmann::ordered_json json;
  json["program"] = "trelvane-cli";
  json["version"] = record.version;
  json["command"] = record.command;
  json["rows"] = record.rows;
  // The manifest's text is parsed again so that it nests as an object rather than as a quoted
  // string; without a manifest the entry is null.
  json["rows_manifest"] =
      record.manifest ? nlohmann::ordered_json::parse(ManifestJson(*record.manifest)) : nullptr;
  json["rows_read"] = record.rowsRead;
  json["rows_kept"] = record.rowsKept;
  json["where"] = record.where;
  json["by"] = record.by;
  nlohmann::ordered_json ci;
  const bool bootstrap = record.ci.method == IntervalMethod::Bootstrap;
  ci["method"] = bootstrap ? "bootstrap-bca" : "t";
  // The t method draws nothing, so it records neither resamples nor seed.
  if (bootstrap) {
    ci["resamples"] = record.ci.resamples;
    ci["seed"] = std::to_string(record.ci.seed);  // as text: 64 bits do not survive doubles
  }
  json["interval"] = ci;
  return json.dump(2) + "\n";
}

std::string AllRunsEqual(int64_t runs) {
  return "all " + std::to_string(runs) + " runs equal";
}

// Six significant digits: 0.123456789 becomes "0.123457". The longest such text, with sign and
// exponent, is well within the buffer.
std::string SummaryNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value == 0.0 ? 0.0 : value);  // no "-0"
  return text;
}

// The names must follow the order in which SummaryRows pushes its fields, since nothing else ties
// a value to its column. With three quantities, five figures and five levels each, that is 1 + 3 *
// 10 + 12 + 3 = 46 names.
std::vector<std::string> SummaryFigureColumns() {
  std::vector<std::string> names{"runs"};
  for (const Quantity& q : Quantities()) {
    for (const char* suffix : {"_mean", "_sd", "_lo", "_hi", "_degenerate"})
      names.push_back(std::string(q.name) + suffix);
    for (const QuantileLevel& level : QuantileLevels())
      names.push_back(std::string(q.name) + std::string(level.suffix));
  }
  for (const char* name :
       {"extinct", "extinct_lo", "extinct_hi", "won", "won_lo", "won_hi", "grew", "grew_lo",
        "grew_hi", "shrank", "shrank_lo", "shrank_hi", "round_limit", "no_change", "unanimity"}) {
    names.emplace_back(name);
  }
  return names;
}

// The header comes first, then one row per cell in the order given. The cell's index goes into the
// bootstrap, so the CSV and the table show the same intervals only for the same list of cells and
// the same choice.
std::vector<std::vector<std::string>> SummaryRows(const std::vector<const Knob*>& by,
                                                  const std::vector<SweepSummary::Cell>& cells,
                                                  const IntervalChoice& choice, NumberStyle style) {
  const auto number = [style](double value) {
    if (value == 0.0) value = 0.0;  // no "-0"
    return style == NumberStyle::Exact ? ExactDouble(value) : SummaryNumber(value);
  };
  std::vector<std::string> header;
  for (const Knob* group : by)
    header.emplace_back(group->flag);
  for (std::string& name : SummaryFigureColumns())
    header.push_back(std::move(name));
  std::vector<std::vector<std::string>> rows{header};
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const SweepSummary::Cell& cell = cells[c];
    std::vector<std::string> row;
    for (std::size_t i = 0; i < by.size(); ++i)
      row.push_back(cell.values[i]);
    const CellStats& s = cell.stats;
    row.push_back(std::to_string(s.share2.n));
    for (const QuantityFigures& f : FiguresOf(s, choice, c)) {
      if (f.n == 0) {
        // Fills mean, sd, lo, hi, degenerate and the quantiles with empty fields, ten in all, so
        // that later columns stay in place.
        row.resize(row.size() + 5 + QuantileLevels().size());
        continue;
      }
      row.push_back(number(f.mean));
      row.push_back(number(f.sd));
      // Empty when there is no interval, which is the case for a single run.
      row.push_back(f.interval ? number(f.interval->lo) : "");
      row.push_back(f.interval ? number(f.interval->hi) : "");
      row.emplace_back(f.degenerate ? "1" : "0");
      for (const double q : f.quantiles)
        row.push_back(number(q));
    }
    // Each count becomes a share of the cell's runs with its Wilson bounds; a cell exists only
    // because a row was put into it, so the divisor is at least 1.
    for (const int64_t count : {s.extinct, s.won, s.grew, s.shrank}) {
      const Interval w = WilsonInterval(count, s.share2.n);
      row.push_back(number(static_cast<double>(count) / static_cast<double>(s.share2.n)));
      row.push_back(number(w.lo));
      row.push_back(number(w.hi));
    }
    for (const int64_t count : {s.roundLimit, s.noChange, s.unanimity})
      row.push_back(std::to_string(count));
    rows.push_back(row);
  }
  return rows;
}

// Accepts names of figures only; a grouping option is refused here, since its column is kept
// without being asked for.
void CheckFigureColumns(const std::vector<std::string>& columns) {
  const std::vector<std::string> known = SummaryFigureColumns();
  for (const std::string& name : columns) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      throw BadValue("columns",
                     Quote(name) + " is not a column of a summary; use some of " + Joined(known));
    }
  }
}

namespace {

// `rows` with the grouping options' columns and then only the figures named in `columns`, in
// that order; all of them when `columns` is empty.
std::vector<std::vector<std::string>> KeepColumns(std::vector<std::vector<std::string>> rows,
                                                  std::size_t options,
                                                  const std::vector<std::string>& columns) {
  if (columns.empty()) return rows;
  // The grouping columns come first, at their own positions 0 to options - 1.
  std::vector<std::size_t> kept(options);
  std::iota(kept.begin(), kept.end(), std::size_t{0});
  // Must precede the search below: once the names are known to exist, `found` cannot be the end of
  // the header.
  CheckFigureColumns(columns);
  const std::vector<std::string>& header = rows.front();
  for (const std::string& name : columns) {
    const auto found =
        std::find(header.begin() + static_cast<std::ptrdiff_t>(options), header.end(), name);
    kept.push_back(static_cast<std::size_t>(found - header.begin()));
  }
  // `header` refers to the first of these rows, so it may not be read once this loop has begun.
  for (auto& row : rows) {
    std::vector<std::string> picked;
    picked.reserve(kept.size());
    for (const std::size_t i : kept)
      picked.push_back(std::move(row[i]));
    row = std::move(picked);
  }
  return rows;
}

}  // namespace

// Writes numbers in full precision, for reading back by a program. Fields are joined as they are,
// without quoting.
std::string SummaryCsv(const std::vector<const Knob*>& by,
                       const std::vector<SweepSummary::Cell>& cells, const IntervalChoice& choice,
                       const std::vector<std::string>& columns) {
  std::string csv;
  for (const auto& row :
       KeepColumns(SummaryRows(by, cells, choice, NumberStyle::Exact), by.size(), columns)) {
    for (std::size_t i = 0; i < row.size(); ++i)
      csv += (i > 0 ? "," : "") + row[i];
    csv += '\n';
  }
  return csv;
}

// Needs two passes, one for the widths and one for the text, as a column's width is known only
// after its last row. The header row is part of both, and it is there even when there are no
// cells.
std::string SummaryTable(const std::vector<const Knob*>& by,
                         const std::vector<SweepSummary::Cell>& cells, const IntervalChoice& choice,
                         const std::vector<std::string>& columns) {
  const auto rows =
      KeepColumns(SummaryRows(by, cells, choice, NumberStyle::Short), by.size(), columns);
  std::vector<std::size_t> width(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i)
      width[i] = std::max(width[i], row[i].size());
  }
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Options to the left, figures to the right.
      const std::string pad(width[i] - row[i].size(), ' ');
      line += (i > 0 ? "  " : "") + (i < by.size() ? row[i] + pad : pad + row[i]);
    }
    // Padding at the end of a line comes from a short option or an empty figure in the last
    // column.
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    table += line + '\n';
  }
  return table;
}

namespace {

// A run of the sweep: the cell its options put it in, and the round its row says it stopped at.
struct RunRow {
  int32_t cell = 0;
  int32_t rounds = 0;
  bool seen = false;  // its rounds were read
};

// Per cell and round: the runs still going, and the final shares of runs that ended there.
struct RoundMoments {
  // A run's last round counts here as well as in endedHere; MakeTrajectories relies on that when
  // it carries ended runs forward.
  Moments going;
  Moments endedHere;
};

// Which cell each run of the sweep's rows belongs to, grouped by `by`; the runs of rows that
// `filter` leaves out go to `left`.
std::unordered_map<int64_t, RunRow> ReadRunCells(const std::string& sweepPath,
                                                 std::istream& standardInput,
                                                 const std::vector<std::string>& by,
                                                 const std::vector<SweepSummary::Cell>& cells,
                                                 const RowFilter& filter, RunSet& left) {
  // Builds the key exactly as SweepSummary::Group does, so each kept row finds the cell it was
  // counted in. The checks for a sweep's header and for repeated runs are left to
  // SweepSummary::Read.
  const auto groups = GroupsNamed(by);
  std::map<std::vector<std::string>, int32_t> cellOf;
  for (std::size_t c = 0; c < cells.size(); ++c)
    cellOf[cells[c].values] = static_cast<int32_t>(c);
  std::unordered_map<int64_t, RunRow> runs;
  std::optional<RowLayout> layout;
  const std::string file = Quote(sweepPath);
  ForEachLine(
      "summarize", sweepPath, standardInput, kMaxRowLine,
      [&](std::string_view line, std::size_t number) {
        if (number == 1) {
          layout.emplace(line, file);
          return;
        }
        if (line.empty()) return;
        const auto row = ReadRowOutcome(*layout, line);
        const std::string where = file + " line " + std::to_string(number);
        if (!row) throw BadInput(where + " is not a sweep row");
        if (!filter.Keeps(row->settings)) {
          // Remembered so that the rounds of these runs can be told from those of runs the sweep
          // does not have.
          left.Add(row->id);
          return;
        }
        std::vector<std::string> key;
        for (const Knob* group : groups)
          key.push_back(row->combo[static_cast<std::size_t>(group - Knobs().data())]);
        const auto at = cellOf.find(key);
        // The cells came from an earlier pass over the same rows, so a key without a cell means
        // that the content is no longer the same.
        if (at == cellOf.end()) {
          throw BadInput(file + " changed while it was read (line " + std::to_string(number) + ")");
        }
        runs[row->id] = RunRow{at->second, row->rounds, false};
      });
  return runs;
}

// Reads a rounds table into each cell's moments by round, checking that every run's rounds go
// from 0, one by one, to the round its row says it stopped at.
class RoundsReader {
 public:
  // Keeps references to `runs` and `left`, which must outlive the reader, and marks runs as seen
  // in the caller's map. Header comes first, then Line for each row, then Finish once.
  RoundsReader(std::string file, std::unordered_map<int64_t, RunRow>& runs, const RunSet& left,
               std::size_t cells)
      : file_(std::move(file)), runs_(runs), left_(left), perCell_(cells) {}

  void Header(std::string_view line) {
    const Columns columns(line, file_);
    idAt_ = columns("run_id");
    roundAt_ = columns("round");
    g1At_ = columns("group1");
    g2At_ = columns("group2");
    width_ = columns.size();
  }

  // A kept run's rows must follow one another in order of round. What is remembered of the current
  // run is its id, last round and last share; the arrival of another run closes it.
  void Line(std::string_view line, std::size_t number) {
    const auto f = SplitFields(line);
    const std::string where = file_ + " line " + std::to_string(number);
    int64_t id = 0;
    int32_t round = 0, g1 = 0, g2 = 0;
    // The width is tested before any field is indexed. The limit on the round also bounds how far
    // the cell's list can grow below, and a total above 0 is needed for the share.
    if (f.size() != width_ || !ParseNumber(f[idAt_], id) || !ParseNumber(f[roundAt_], round) ||
        !ParseNumber(f[g1At_], g1) || !ParseNumber(f[g2At_], g2) || round < 0 ||
        round > kMaxRounds || g1 < 0 || g2 < 0 || g1 + g2 <= 0) {
      throw BadInput(where + " is not a row of a rounds table");
    }
    const auto run = runs_.find(id);
    if (run == runs_.end() && left_.Contains(id)) return;  // a run the filter leaves out
    if (run == runs_.end()) {
      throw BadInput(where + " holds run " + std::to_string(id) +
                     ", which the sweep's rows do not have");
    }
    // The previous run is closed before anything of the new one is stored, as EndRun reads the
    // current state. A run that comes back after another is already marked as seen and is refused.
    // Setting the last round to -1 makes round 0 the first one expected.
    if (id != current_) {
      EndRun();
      if (run->second.seen) {
        throw BadInput(where + " holds run " + std::to_string(id) + " a second time");
      }
      run->second.seen = true;
      lastRound_ = -1;
    }
    // After round 4 only round 5 is accepted, so gaps, repeats and steps back all end here.
    if (round != lastRound_ + 1) {
      throw BadInput(where + ": run " + std::to_string(id) + " has round " + std::to_string(round) +
                     " where round " + std::to_string(lastRound_ + 1) + " belongs");
    }
    current_ = id;
    auto& rounds = perCell_[static_cast<std::size_t>(run->second.cell)];
    // The list grows to the cell's longest run; shorter runs find their rounds already there.
    if (rounds.size() <= static_cast<std::size_t>(round)) {
      rounds.resize(static_cast<std::size_t>(round) + 1);
    }
    lastRound_ = round;
    lastShare_ = static_cast<double>(g2) / static_cast<double>(g1 + g2);
    rounds[static_cast<std::size_t>(round)].going.Add(lastShare_);
  }

  // The moments by round of every cell, once the whole table is read.
  std::vector<std::vector<RoundMoments>> Finish() {
    // The last run has no successor to close it, so that happens here, before the search for runs
    // without rounds. The moments are moved out, which leaves the reader spent.
    EndRun();
    for (const auto& [id, run] : runs_) {
      if (!run.seen) {
        throw BadInput(file_ + " lacks the rounds of run " + std::to_string(id) +
                       "; it is not this sweep's rounds table");
      }
    }
    return std::move(perCell_);
  }

 private:
  // The run read last ends at its last round, where its final share is kept for later rounds.
  void EndRun() {
    // Before the first run there is nothing to close.
    if (current_ < 0) return;
    const RunRow& run = runs_.at(current_);
    // Catches a table that was cut short or belongs to another sweep: the last round read must be
    // the one in the run's row.
    if (lastRound_ != run.rounds) {
      throw BadInput(file_ + ": the rounds of run " + std::to_string(current_) + " stop at round " +
                     std::to_string(lastRound_) + ", its row at round " +
                     std::to_string(run.rounds) + "; it is not this sweep's rounds table");
    }
    auto& rounds = perCell_[static_cast<std::size_t>(run.cell)];
    // Line has already made room for this round.
    rounds[static_cast<std::size_t>(lastRound_)].endedHere.Add(lastShare_);
  }

  std::string file_;
  std::unordered_map<int64_t, RunRow>& runs_;
  const RunSet& left_;
  std::vector<std::vector<RoundMoments>> perCell_;
  std::size_t idAt_ = 0, roundAt_ = 0, g1At_ = 0, g2At_ = 0, width_ = 0;
  int64_t current_ = -1;
  int32_t lastRound_ = -1;
  double lastShare_ = 0.0;
};

// Each cell's mean share by round, to the last round of any run: a run that stopped keeps its
// final share in later rounds.
std::vector<Trajectory> MakeTrajectories(std::vector<std::vector<RoundMoments>> perCell) {
  // All cells get the length of the longest run in any of them, so their curves cover the same
  // rounds.
  std::size_t longest = 0;
  for (const auto& rounds : perCell)
    longest = std::max(longest, rounds.size());
  std::vector<Trajectory> trajectories;
  for (auto& rounds : perCell) {
    rounds.resize(longest);
    Trajectory t;
    Moments ended;  // runs that stopped before the round, at their last share
    for (const RoundMoments& r : rounds) {
      // Rounds with nobody going and nobody ended are skipped, which leaves such a cell's
      // trajectory empty.
      if (r.going.n == 0 && ended.n == 0) continue;  // a cell without runs
      Moments all = r.going;
      // If one run stopped at round 1 with share 0.2 and another is at 0.4 in round 2, round 2
      // averages both to 0.3. Averaging only those still going would make the curve jump whenever
      // a run stops.
      all.Merge(ended);
      const auto band = TInterval(all);
      t.mean.push_back(all.mean);
      // A single run has no t interval, so the band closes onto the mean.
      t.lo.push_back(band ? band->lo : all.mean);
      t.hi.push_back(band ? band->hi : all.mean);
      // Merged after the round is averaged: a run is still among those going in its last round and
      // would otherwise be counted twice there.
      ended.Merge(r.endedHere);
    }
    trajectories.push_back(std::move(t));
  }
  return trajectories;
}

}  // namespace

std::vector<Trajectory> ReadTrajectories(std::string_view roundsSource,
                                         const std::string& roundsPath,
                                         const std::string& sweepPath, std::istream& standardInput,
                                         const std::vector<std::string>& by,
                                         const std::vector<SweepSummary::Cell>& cells,
                                         const RowFilter& filter) {
  // Filled by ReadRunCells, which must finish before the rounds are read, as the reader looks up
  // every run in `runs` or `left`.
  RunSet left;
  auto runs = ReadRunCells(sweepPath, standardInput, by, cells, filter, left);
  RoundsReader reader(std::string(roundsSource) + ": " + Quote(roundsPath), runs, left,
                      cells.size());
  ForEachLine(roundsSource, roundsPath, standardInput, kMaxRowLine,
              [&](std::string_view line, std::size_t number) {
                if (number == 1) {
                  reader.Header(line);
                } else if (!line.empty()) {
                  reader.Line(line, number);
                }
              });
  return MakeTrajectories(reader.Finish());
}

}  // namespace trelvane
