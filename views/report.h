// A sweep's report as one self-contained HTML page: the provenance, a section per outcome with
// its charts (faceted to the page's width), and the summary table, sortable and filterable in
// the page by a small inline script. Pictures are inline SVG; the page loads nothing from the
// network or from other files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "views/chart_figure.h"

namespace trelvane {

// Where the runs came from, as the sweep's manifest tells it.
struct ReportProvenance {
  std::string version;
  std::string command;  // the whole command line, its words separated by spaces
  uint64_t baseSeed = 0;
  int64_t runsDone = 0;
  int64_t runs = 0;
  std::string started;
  std::optional<std::string> ended;  // none while the sweep goes on
};

struct ReportFigure {
  std::string note;  // a line above the chart: what it shows, what it averages over
  ChartInput chart;
};

struct ReportSection {
  std::string title;
  std::string intro;
  std::vector<ReportFigure> figures;
};

// Columns of the table shown together: the page offers each group by its name, so that no
// column hides beyond the page's width.
struct ReportColumnGroup {
  std::string name;
  std::vector<std::string> columns;
};

struct ReportInput {
  std::string sweepPath;
  int64_t runs = 0;                             // rows of the sweep
  std::optional<ReportProvenance> provenance;   // none without a manifest
  std::string overview;                         // what varies, what is fixed
  std::string selection;                        // which runs were kept; empty: all of them
  std::vector<std::vector<std::string>> table;  // the summary: a header row, then a row per cell
  std::size_t optionColumns = 0;                // the table's first columns, always shown
  std::vector<ReportColumnGroup> columnGroups;  // the first is shown at first
  std::vector<ReportSection> sections;
};

std::string ReportHtml(const ReportInput& input);

}  // namespace trelvane
