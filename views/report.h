// A sweep's report as one self-contained HTML page: the provenance, the summary table, a
// heatmap for each pair of options that vary, and the mean share of group 2 round by round.
// Pictures are inline SVG; the page loads nothing from the network or from other files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "views/summary_plots.h"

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

// The cells of one heatmap: grouped by a pair of the options that vary (by one, or none, when
// fewer vary), the others pooled.
struct ReportHeatmap {
  std::vector<GroupingOption> by;
  std::vector<ShareCell> cells;
};

struct ReportInput {
  std::string sweepPath;
  int64_t runs = 0;                             // rows of the sweep
  std::optional<ReportProvenance> provenance;   // none without a manifest
  std::vector<std::vector<std::string>> table;  // the summary: a header row, then a row per cell
  std::vector<GroupingOption> by;               // the table's grouping options
  std::vector<ShareCell> cells;                 // and its cells
  std::vector<ReportHeatmap> heatmaps;
  std::optional<std::vector<ShareLine>> trajectories;  // one per cell of the table
};

std::string ReportHtml(const ReportInput& input);

}  // namespace trelvane
