#include "cli/summary_views.h"

namespace trelvane {
namespace {

std::vector<GroupingOption> GroupingOptionsOf(const std::vector<const Knob*>& by) {
  std::vector<GroupingOption> options;
  for (const Knob* knob : by)
    options.push_back({std::string(knob->title), std::string(knob->flag)});
  return options;
}

std::vector<ShareCell> ShareCellsOf(const std::vector<SweepSummary::Cell>& cells) {
  std::vector<ShareCell> shares;
  for (const SweepSummary::Cell& cell : cells) {
    ShareCell share{cell.values, cell.stats.share2.mean, std::nullopt, cell.stats.share2.n};
    if (const auto interval = TInterval(cell.stats.share2))
      share.halfWidth = (interval->hi - interval->lo) / 2;
    shares.push_back(std::move(share));
  }
  return shares;
}

ReportProvenance ProvenanceOf(const Manifest& m) {
  std::string command;
  for (const auto& word : m.command)
    command += (command.empty() ? "" : " ") + word;
  return {m.version, command, m.baseSeed, m.runsDone, m.runs, m.started, m.ended};
}

// A heatmap for each pair of the options that vary, the others pooled; one over what varies
// when fewer than two do.
std::vector<ReportHeatmap> PairHeatmaps(const SweepSummary& summary) {
  const auto varying = summary.Varying();
  std::vector<std::vector<std::string>> pairs;
  for (std::size_t a = 0; a < varying.size(); ++a) {
    for (std::size_t b = a + 1; b < varying.size(); ++b)
      pairs.push_back({varying[a], varying[b]});
  }
  if (pairs.empty()) pairs.push_back(varying);
  std::vector<ReportHeatmap> heatmaps;
  for (const auto& pair : pairs)
    heatmaps.push_back({GroupingOptionsOf(GroupsNamed(pair)), ShareCellsOf(summary.Group(pair))});
  return heatmaps;
}

std::vector<ShareLine> ShareLinesOf(const std::vector<Trajectory>& trajectories) {
  std::vector<ShareLine> lines;
  for (const Trajectory& t : trajectories)
    lines.push_back({t.mean, t.lo, t.hi});
  return lines;
}

}  // namespace

HeatmapFigure SummaryHeatmap(std::string title, const std::vector<const Knob*>& by,
                             const std::vector<SweepSummary::Cell>& cells) {
  return HeatmapFigure(std::move(title), GroupingOptionsOf(by), ShareCellsOf(cells));
}

std::string ReportHtml(const SummaryReport& report) {
  const SweepSummary& summary = *report.summary;
  const auto by = GroupsNamed(report.by);
  const auto cells = summary.Group(report.by);
  ReportInput input;
  input.sweepPath = report.sweepPath;
  input.runs = summary.rows();
  if (report.manifest) input.provenance = ProvenanceOf(*report.manifest);
  input.table = SummaryRows(by, cells);
  input.by = GroupingOptionsOf(by);
  input.cells = ShareCellsOf(cells);
  input.heatmaps = PairHeatmaps(summary);
  if (report.trajectories) input.trajectories = ShareLinesOf(*report.trajectories);
  return ReportHtml(input);
}

}  // namespace trelvane
