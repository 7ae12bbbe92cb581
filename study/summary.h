// From a sweep's rows to answers: runs grouped into cells by their options, with the end share
// of group 2 and the rounds run as means with Student-t intervals, outcome fractions with
// Wilson intervals, and the stop rules counted. Rows are read as a stream; memory grows with the
// number of option combinations, not with the number of runs.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What the runs of one cell gave.
struct CellStats {
  Moments share2;  // end_group2 / cells
  Moments rounds;  // rounds_run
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
  static SweepSummary Read(const std::string& path, std::istream& standardInput);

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

 private:
  std::map<std::vector<std::string>, CellStats> combos_;  // by the value of every knob
  int64_t rows_ = 0;
};

// The knobs named by `names`, each checked; bad input names an unknown one.
std::vector<const Knob*> GroupsNamed(const std::vector<std::string>& names);

// The summary table's text: a header row, then a row per cell.
std::vector<std::vector<std::string>> SummaryRows(const std::vector<const Knob*>& by,
                                                  const std::vector<SweepSummary::Cell>& cells);
// The summary table as CSV: the grouping options, then the figures, one row per cell.
std::string SummaryCsv(const std::vector<const Knob*>& by,
                       const std::vector<SweepSummary::Cell>& cells);
// The same numbers as an aligned table for a terminal.
std::string SummaryTable(const std::vector<const Knob*>& by,
                         const std::vector<SweepSummary::Cell>& cells);

// A number as the summary writes it: 6 significant digits.
std::string SummaryNumber(double value);

// The mean share of group 2 round by round, per cell, from a --rounds-out table: a run that
// stopped keeps its last share in later rounds.
struct Trajectory {
  std::vector<double> mean;  // by round from 0
  std::vector<double> lo;    // 95 % t band; equal to the mean where fewer than 2 runs
  std::vector<double> hi;
};
// `roundsPath` is named `roundsSource` in messages (the option or argument that gave it).
std::vector<Trajectory> ReadTrajectories(std::string_view roundsSource,
                                         const std::string& roundsPath,
                                         const std::string& sweepPath, std::istream& standardInput,
                                         const std::vector<std::string>& by,
                                         const std::vector<SweepSummary::Cell>& cells);

}  // namespace trelvane
