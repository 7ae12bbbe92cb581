// A sweep's summary handed to the pictures and the report, which take plain data of their own:
// the command line converts the study's results to them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "study/manifest.h"
#include "study/settings.h"
#include "study/summary.h"
#include "views/report.h"
#include "views/summary_plots.h"

namespace trelvane {

// The heatmap of `cells`, grouped by `by`.
HeatmapFigure SummaryHeatmap(std::string title, const std::vector<const Knob*>& by,
                             const std::vector<SweepSummary::Cell>& cells);

// What the report of a sweep shows.
struct SummaryReport {
  std::string sweepPath;
  std::optional<Manifest> manifest;
  const SweepSummary* summary = nullptr;
  std::vector<std::string> by;  // the table's grouping options (command-line names)
  std::optional<std::vector<Trajectory>> trajectories;
};

std::string ReportHtml(const SummaryReport& report);

}  // namespace trelvane
