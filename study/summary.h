// From a sweep's rows to answers: runs grouped into cells by their options, with the end share
// of group 2, the rounds run and the round of the last change as means with intervals inside
// their range and quantiles, outcome fractions with Wilson intervals, and the stop rules counted.
// Rows are read as a stream; memory grows with the number of option combinations, and with the
// runs only by the three values of each run that the quantiles and the bootstrap need.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "study/manifest.h"
#include "study/row_filter.h"
#include "study/settings.h"

namespace trelvane {

// Running mean and sum of squared deviations (Welford), mergeable (Chan et al.).
struct Moments {
  int64_t n = 0;
  double mean = 0.0;
  double m2 = 0.0;
  void Add(double x);
  void Merge(const Moments& other);
  double Sd() const;  // with n - 1; 0 when n < 2
};

struct Interval {
  double lo = 0.0;
  double hi = 0.0;
};

// The two-sided 95 % Student-t interval of the mean; none when n < 2.
std::optional<Interval> TInterval(const Moments& m);
// The 95 % Wilson score interval of `successes` out of `n` (n > 0).
Interval WilsonInterval(int64_t successes, int64_t n);
inline constexpr double kZ95 = 1.959963984540054;

// The quantile at level p in [0, 1] of `sorted` (ascending, not empty): linear interpolation
// between order statistics, x[h] + (h - floor h)(x[h + 1] - x[h]) at h = (n - 1) p from 0, the
// default of R and numpy ("type 7").
double Quantile(std::span<const double> sorted, double p);

// How the interval of a cell's mean is found.
enum class IntervalMethod {
  T,          // Student t, held inside the quantity's range
  Bootstrap,  // bias-corrected and accelerated (BCa) percentiles of resampled means
};
struct IntervalChoice {
  IntervalMethod method = IntervalMethod::T;
  int64_t resamples = 2000;  // bootstrap: resamples of each cell's runs
  uint64_t seed = 1;         // bootstrap: the same seed gives the same intervals
};

// What the runs of one cell gave.
struct CellStats {
  Moments share2;      // end_group2 / cells
  Moments rounds;      // rounds_run
  Moments lastChange;  // last_change (none from rows written before it was a column)
  // Each run's values of the three, run by run in the same order, for quantiles and resampling.
  std::vector<double> share2Values, roundsValues, lastChangeValues;
  int64_t extinct = 0, won = 0, grew = 0, shrank = 0;
  int64_t roundLimit = 0, noChange = 0, unanimity = 0;
  int64_t firstRunId = 0;  // for the design's order
  void Merge(const CellStats& other);
};

// A sweep's rows read into cells of all the knobs, ready to be grouped any way.
class SweepSummary {
 public:
  // Reads the sweep output `path` ("-": `standardInput`). A file that is not a sweep output, or
  // lacks a column, is bad input naming it.
  // Only rows that `filter` keeps are summarised.
  static SweepSummary Read(const std::string& path, std::istream& standardInput,
                           const RowFilter& filter = {});

  // The knobs (command-line names) whose value differs between rows, in Knobs() order.
  std::vector<std::string> Varying() const;

  struct Cell {
    std::vector<std::string> values;  // the value of each grouping knob, as rows write it
    CellStats stats;
  };
  // The cells of the grouping options `by` (command-line names), in the order of their first
  // run. An unknown name is bad input.
  std::vector<Cell> Group(const std::vector<std::string>& by) const;

  int64_t rows() const { return rows_; }
  // The rows read, kept or not by the filter.
  int64_t rowsRead() const { return rowsRead_; }

 private:
  std::map<std::vector<std::string>, CellStats> combos_;  // by the value of every knob
  int64_t rows_ = 0;
  int64_t rowsRead_ = 0;
};

// The knobs named by `names`, each checked; bad input names an unknown one.
std::vector<const Knob*> GroupsNamed(const std::vector<std::string>& names);

// A quantity of each run that the summary describes by its mean, spread and quantiles.
struct Quantity {
  std::string_view name;  // the prefix of its columns: "share2"
  double upper;           // its range is [0, upper]
  Moments CellStats::*moments;
  std::vector<double> CellStats::*values;
};
// share2, rounds, last_change.
std::span<const Quantity> Quantities();

// The levels of the quantile columns and their suffixes: _p05 at 0.05, …
struct QuantileLevel {
  std::string_view suffix;
  double p;
};
std::span<const QuantileLevel> QuantileLevels();

// What a cell's runs say of one quantity.
struct QuantityFigures {
  int64_t n = 0;  // runs with a value; 0 when the rows lack the quantity
  double mean = 0.0;
  double sd = 0.0;
  // The 95 % interval of the mean, within [0, upper]; none when n < 2. A degenerate cell's is
  // its one value at both ends.
  std::optional<Interval> interval;
  // Every one of n >= 2 runs has the same value: no interval can be drawn from them.
  bool degenerate = false;
  std::vector<double> quantiles;  // at QuantileLevels(), when n > 0
};
// The figures of each of Quantities() in `stats`. The bootstrap draws the runs of cell number
// `cell` (in the table's order) with replacement, the three quantities of a draw from the same
// runs, from the choice's seed and `cell` alone.
std::vector<QuantityFigures> FiguresOf(const CellStats& stats, const IntervalChoice& choice,
                                       std::size_t cell);

// The words a report puts in place of a degenerate interval: "all 200 runs equal".
std::string AllRunsEqual(int64_t runs);

// How the table writes its numbers.
enum class NumberStyle {
  Exact,  // the shortest text that reads back to the same double (CSV)
  Short,  // 6 significant digits (a terminal, a page)
};

// The summary table's text: a header row, then a row per cell.
std::vector<std::vector<std::string>> SummaryRows(const std::vector<const Knob*>& by,
                                                  const std::vector<SweepSummary::Cell>& cells,
                                                  const IntervalChoice& choice = {},
                                                  NumberStyle style = NumberStyle::Short);
// The figure columns of a summary's table, in their order: `runs`, then each quantity's and
// each outcome's columns.
std::vector<std::string> SummaryFigureColumns();
// Bad input unless every name in `columns` is one of SummaryFigureColumns().
void CheckFigureColumns(const std::vector<std::string>& columns);

// The summary table as CSV, every number exact: the grouping options, then the figures, one
// row per cell. `columns` keeps only those figures, in that order (empty: all of them); a name
// that is not among SummaryFigureColumns() is bad input.
std::string SummaryCsv(const std::vector<const Knob*>& by,
                       const std::vector<SweepSummary::Cell>& cells,
                       const IntervalChoice& choice = {},
                       const std::vector<std::string>& columns = {});
// The same figures as an aligned table for a terminal, to 6 significant digits.
std::string SummaryTable(const std::vector<const Knob*>& by,
                         const std::vector<SweepSummary::Cell>& cells,
                         const IntervalChoice& choice = {},
                         const std::vector<std::string>& columns = {});

// A number as the summary's table shows it: 6 significant digits.
std::string SummaryNumber(double value);

// What a summary's table was made from, written beside it as `<out>.json`.
struct SummaryRecord {
  std::string version;
  std::vector<std::string> command;  // the full command line
  std::string rows;                  // the sweep's output summarised
  std::optional<Manifest> manifest;  // the manifest beside the rows, when there is one
  int64_t rowsRead = 0;
  int64_t rowsKept = 0;            // by the filter
  std::vector<std::string> where;  // the filter's conditions as given
  std::vector<std::string> by;
  IntervalChoice ci;
};
std::string SummaryRecordJson(const SummaryRecord& record);

// The mean share of group 2 round by round, per cell, from a --rounds-out table: a run that
// stopped keeps its last share in later rounds.
struct Trajectory {
  std::vector<double> mean;  // by round from 0
  std::vector<double> lo;    // 95 % t band; equal to the mean where fewer than 2 runs
  std::vector<double> hi;
};
// `roundsPath` is named `roundsSource` in messages (the option or argument that gave it).
// Runs of rows that `filter` leaves out are passed over in both files.
std::vector<Trajectory> ReadTrajectories(std::string_view roundsSource,
                                         const std::string& roundsPath,
                                         const std::string& sweepPath, std::istream& standardInput,
                                         const std::vector<std::string>& by,
                                         const std::vector<SweepSummary::Cell>& cells,
                                         const RowFilter& filter = {});

}  // namespace trelvane
