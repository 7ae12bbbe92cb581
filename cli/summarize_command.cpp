/*
 * Reads the rows of a sweep once into a SweepSummary, groups them, and writes the result as a CSV
 * with a JSON record, a plot, an HTML report or a table on standard output. Paths and conditions
 * are settled first, then the outputs are opened, then the rows are read, and the grouped cells
 * feed the CSV, the plot and the table. An output is committed only after its content has been
 * written. The plot and the report exist only in a build with views.
 */
#include <array>
#include <ostream>
#include <sstream>

#include "cli/commands.h"
#include "cli/plot_format.h"
#include "files/file_plan.h"
#include "files/input.h"
#include "files/output.h"
#include "study/limits.h"
#include "study/manifest.h"
#include "study/summary.h"
#include "version/version.h"

#ifdef TRELVANE_WITH_VIEWS
#include "cli/image_support.h"
#include "cli/summary_views.h"
#endif

namespace trelvane {
namespace {

// The manifest beside the rows, when there is one.
std::optional<Manifest> ManifestBeside(const std::string& sweepPath) {
  if (sweepPath == "-") return std::nullopt;
  std::istringstream none;
  try {
    // The empty stream takes the place of standard input, so looking for a manifest never touches
    // the stream that carries the caller's data.
    return ParseManifest(ReadBounded("summarize", ManifestPath(sweepPath), none, kManifestLimits));
  } catch (const Problem&) {
    // A manifest that cannot be read or parsed counts as none, and the summary still goes out.
    return std::nullopt;
  }
}

}  // namespace

void SummarizeCommand(const SummarizeRequest& request, const Streams& streams) {
  // Every file resolved, then every output opened, before the work: a bad path fails early and
  // leaves nothing.
  FilePlan files;
  files.AddInput("the sweep summarized", request.sweep);
  if (request.sweep != "-")
    files.AddInput("the manifest of the sweep", ManifestPath(request.sweep));
  if (request.rounds) files.AddInput("--rounds", *request.rounds);
  // The conditions read before any file is touched: a bad one leaves nothing.
  const RowFilter filter = RowFilter::Parse(request.where);
  CheckFigureColumns(request.columns);
  // With - there is no file name to build on, so no record is kept; runs.csv gets runs.csv.json.
  const bool recorded = request.out && *request.out != "-";
  std::optional<OutputFile> out, plot, report, record;
  std::optional<PlotFormat> format;
  const std::array outputs{std::tuple{"--out", &request.out, &out},
                           std::tuple{"--plot", &request.plot, &plot},
                           std::tuple{"--report", &request.report, &report}};
  // Two passes over the same three outputs: each path is in the plan before the first file is
  // opened.
  for (const auto& [option, path, file] : outputs) {
    if (*path) files.AddOutput(option, **path);
  }
  if (recorded) files.AddOutput("the record of --out", *request.out + ".json");
  for (const auto& [option, path, file] : outputs) {
    if (!*path) continue;
    // Set whenever plot is, which the dereference of format further down relies on.
    if (file == &plot) format = PlotFormatOf(**path);
    file->emplace(OutputFile::Open(option, **path, streams.out, ProblemKind::BadInput));
  }
  if (recorded) {
    record.emplace(
        OutputFile::Open("--out", *request.out + ".json", streams.out, ProblemKind::BadInput));
  }
#ifndef TRELVANE_WITH_VIEWS
  if (plot || report) {
    throw BadInput(std::string(plot ? "--plot" : "--report") +
                   ": this build of trelvane-cli draws no pictures (it was built without Qt)");
  }
#endif
  if (request.rounds && request.sweep == "-") {
    throw BadInput("--rounds: the rows are read twice with it; name the sweep's file, not -");
  }

  const SweepSummary summary = SweepSummary::Read(request.sweep, streams.in, filter);
  // rowsRead() counts before the filter, rows() after it. 0 of 500 means the conditions exclude
  // everything; 0 of 0 is an empty sweep, which may still give a CSV or a table.
  if (summary.rows() == 0 && summary.rowsRead() > 0) {
    throw BadInput("--where: none of the " + std::to_string(summary.rowsRead()) + " runs of " +
                   Quote(request.sweep) + " meets every condition");
  }
  if (summary.rows() == 0 && (plot || report)) {
    throw BadInput(std::string(plot ? "--plot" : "--report") + ": " + Quote(request.sweep) +
                   " holds no runs yet; there is nothing to draw");
  }
  const std::vector<std::string> by = request.by ? *request.by : summary.Varying();
  const auto groups = GroupsNamed(by);
  const auto cells = summary.Group(by);
  if (out) {
    out->Write(SummaryCsv(groups, cells, request.ci, request.columns));
    if (record) {
      record->Write(SummaryRecordJson({std::string(Version()), request.commandLine, request.sweep,
                                       ManifestBeside(request.sweep), summary.rowsRead(),
                                       summary.rows(), request.where, by, request.ci}));
    }
    // Both files are fully written before either is committed, so a failure while writing the
    // record leaves the CSV uncommitted too.
    out->Commit();
    if (record) record->Commit();
  } else if (!files.TakesStandardOutput()) {
    // Printed even when a plot or a report goes to a file, but not when an output has claimed
    // standard output. The flush makes a failed write show in the stream's state for the check
    // that follows.
    streams.out << SummaryTable(groups, cells, request.ci, request.columns) << std::flush;
    if (!streams.out) throw OutputFailed("cannot write the summary to standard output");
  }
#ifdef TRELVANE_WITH_VIEWS
  if (plot || report) {
    const ImageSupport images;
    if (plot) {
      std::string title = "Mean end share of group 2 (" + std::to_string(summary.rows()) +
                          " runs of " + request.sweep + ")";
      const HeatmapFigure figure = SummaryHeatmap(title, groups, cells);
      plot->Write(*format == PlotFormat::Png ? FigurePng(figure) : FigureSvg(figure));
      plot->Commit();
    }
    if (report) {
      SummaryReport input;
      input.sweepPath = request.sweep;
      input.manifest = ManifestBeside(request.sweep);
      // The summary, the filter and the input stream are lent by pointer; they all outlive the
      // ReportHtml call.
      input.summary = &summary;
      input.by = by;
      input.rounds = request.rounds;
      input.standardInput = &streams.in;
      input.filter = &filter;
      input.intervals = request.ci;
      report->Write(ReportHtml(input));
      report->Commit();
    }
  }
#endif
}

}  // namespace trelvane
