// A sweep's report as one self-contained HTML page: the manifest, the summary table, a heatmap
// for each pair of options that vary, and the mean share of group 2 round by round. Pictures are
// inline SVG; the page loads nothing from the network or from other files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "study/manifest.h"
#include "study/summary.h"

namespace trelvane {

struct ReportInput {
  std::string sweepPath;
  std::optional<Manifest> manifest;
  const SweepSummary* summary = nullptr;
  std::vector<std::string> by;
  std::optional<std::vector<Trajectory>> trajectories;
};

std::string ReportHtml(const ReportInput& input);

}  // namespace trelvane
