#include "views/report.h"

namespace trelvane {
namespace {

std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An SVG document as an element of the page.
std::string InlineSvg(const std::string& svg) {
  const auto start = svg.find("<svg");
  return start == std::string::npos ? svg : svg.substr(start);
}

std::string ProvenanceHtml(const std::optional<ReportProvenance>& provenance) {
  if (!provenance) return "<p>No manifest was found beside the rows.</p>\n";
  const ReportProvenance& m = *provenance;
  return "<h2>Provenance</h2>\n<table>\n<tr><th>version</th><td>" + Escape(m.version) +
         "</td></tr>\n<tr><th>command</th><td><code>" + Escape(m.command) +
         "</code></td></tr>\n<tr><th>base seed</th><td>" + std::to_string(m.baseSeed) +
         "</td></tr>\n<tr><th>runs</th><td>" + std::to_string(m.runsDone) + " of " +
         std::to_string(m.runs) + "</td></tr>\n<tr><th>started</th><td>" + Escape(m.started) +
         "</td></tr>\n<tr><th>ended</th><td>" + Escape(m.ended.value_or("not yet")) +
         "</td></tr>\n</table>\n";
}

std::string TableHtml(const std::vector<std::vector<std::string>>& rows) {
  std::string html = "<h2>Summary</h2>\n<div style=\"overflow-x:auto\"><table>\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    html += "<tr>";
    for (const auto& field : rows[r])
      html += (r == 0 ? "<th>" : "<td>") + Escape(field) + (r == 0 ? "</th>" : "</td>");
    html += "</tr>\n";
  }
  html += "</table></div>\n";
  return html;
}

}  // namespace

std::string ReportHtml(const ReportInput& input) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>Trelvane sweep report</title>\n<style>\n"
      "body{font-family:'DejaVu Sans',sans-serif;margin:24px;color:#222}\n"
      "table{border-collapse:collapse;font-size:12px}\n"
      "td,th{border:1px solid #ccc;padding:2px 6px;text-align:right}\n"
      "th{background:#f0f0f0}\ncode{font-size:12px}\nfigure{margin:16px 0}\n"
      "</style></head><body>\n<h1>Sweep report</h1>\n";
  html += "<p>Rows of <code>" + Escape(input.sweepPath) + "</code>: " + std::to_string(input.runs) +
          " runs.</p>\n";
  html += ProvenanceHtml(input.provenance);
  html += TableHtml(input.table);
  html += "<h2>Mean end share of group 2</h2>\n";
  for (const ReportHeatmap& heatmap : input.heatmaps) {
    std::string title = "over ";
    for (std::size_t i = 0; i < heatmap.by.size(); ++i)
      title += (i > 0 ? " and " : "") + heatmap.by[i].title;
    if (heatmap.by.empty()) title = "all runs";
    html += "<figure>" + InlineSvg(FigureSvg(HeatmapFigure(title, heatmap.by, heatmap.cells))) +
            "</figure>\n";
  }
  if (input.trajectories) {
    html +=
        "<h2>Share of group 2 round by round</h2>\n<p>Mean over the runs of each cell, with "
        "its 95 % band; a run that stopped keeps its last share.</p>\n<figure>" +
        InlineSvg(FigureSvg(TrajectoryFigure(input.by, input.cells, *input.trajectories))) +
        "</figure>\n";
  }
  html += "</body></html>\n";
  return html;
}

}  // namespace trelvane
