// A sweep's summary handed to the pictures and the report, which take plain data of their own:
// the command line converts the study's results to them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "study/manifest.h"
#include "study/row_values.h"
#include "study/settings.h"
#include "study/summary.h"
#include "views/chart_figure.h"
#include "views/report.h"
#include "views/summary_plots.h"

namespace trelvane {

// The heatmap of `cells`, grouped by `by`.
HeatmapFigure SummaryHeatmap(std::string title, const std::vector<const Knob*>& by,
                             const std::vector<SweepSummary::Cell>& cells);

// The options of a summary's runs: those that vary, with their number of values, and those held
// fixed, with their one value; each in the order of Knobs().
struct OptionSpread {
  std::vector<std::pair<std::string, std::size_t>> varying;
  std::vector<std::pair<std::string, std::string>> fixed;
};
OptionSpread SpreadOf(const SweepSummary& summary);

// What the report of a sweep shows.
struct SummaryReport {
  std::string sweepPath;
  std::optional<Manifest> manifest;
  const SweepSummary* summary = nullptr;
  std::vector<std::string> by;            // the table's grouping options (command-line names)
  std::optional<std::string> rounds;      // the sweep's --rounds-out table, when given
  std::istream* standardInput = nullptr;  // for a rounds table named -
  const RowFilter* filter = nullptr;      // the rows kept (--where); none: all
  IntervalChoice intervals;               // the table's intervals (--ci)
};

std::string ReportHtml(const SummaryReport& report);

// A figure's caption: the settings held fixed ("grid 50"), the options pooled over, the runs
// per cell (as a range where they differ), and the program's version.
std::string FigureCaption(const std::vector<std::string>& fixed,
                          const std::vector<std::string>& pooled, const std::vector<int64_t>& runs);

// A summary as text: a header row (option columns, then figures), then a row per cell.
using TextTable = std::vector<std::vector<std::string>>;

// Which columns of a summary go where in a chart.
struct ChartChoice {
  ChartKind kind = ChartKind::Line;
  std::string y;                      // a numeric column, or a column of the rows for
                                      // hist, ecdf and violin
  std::optional<std::string> x;       // option columns
  std::optional<std::string> colour;  // a heatmap's rows
  std::vector<std::string> facets;
  bool logX = false;
  std::optional<std::pair<double, double>> range;
  bool freeScales = false;
  std::string title;
  std::string caption;
};

// The columns of `table` that `choice` names: every row a datum, its interval from the columns
// `<name>_lo` and `<name>_hi` (`<name>_mean` takes `<name>_lo`), where they are. An option column
// whose values are all numbers (a trailing % allowed) is placed by value. An unknown column, or
// a y that is not a number, is bad input naming what can be used.
ChartInput ChartOfTable(const TextTable& table, const ChartChoice& choice);

// The runs' values per cell, the cells grouped by `by` (x, colour and facets among them).
ChartInput ChartOfValues(const std::vector<CellValues>& cells, const std::vector<std::string>& by,
                         const ChartChoice& choice);

// The numeric columns of `table`: what a chart's y may be.
std::vector<std::string> NumericColumns(const TextTable& table);

}  // namespace trelvane
