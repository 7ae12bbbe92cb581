/*
 * Turns a design and its result rows into sensitivity indices and writes them as CSV, a picture,
 * an HTML report or a plain table. AnalyzeCommand claims and opens the paths first; Analyze then
 * settles the method, reads both inputs and fills one Analysis. The CSV, the table and the report
 * share its flat list of lines, while the picture is drawn from the chosen method's own vectors.
 * The file outputs are built in memory before the first write, and the commits come last.
 */
#include <cstdio>
#include <filesystem>
#include <new>
#include <ostream>
#include <sstream>

#include "cli/commands.h"
#include "cli/plot_format.h"
#include "files/file_plan.h"
#include "files/input.h"
#include "files/output.h"
#include "model/parameters.h"
#include "study/limits.h"
#include "study/sensitivity.h"

#ifdef TRELVANE_WITH_VIEWS
#include "cli/image_support.h"
#include "views/sensitivity_plots.h"
#endif

namespace trelvane {
namespace {

// One index as the outputs list it: what it measures, of which factor, its value and interval.
struct IndexLine {
  std::string measure;
  std::string factor;
  double value = 0.0;
  // Empty for mu, sigma and the noise share, which are listed without an interval.
  std::optional<Interval> interval;
};

struct Analysis {
  AnalysisMethod method = AnalysisMethod::Prcc;
  std::string response;
  int64_t points = 0;
  Responses responses;
  // The flat form of the results below, made by ListIndices; only the chosen method's results are
  // filled and the others stay empty.
  std::vector<IndexLine> lines;
  std::vector<MorrisIndex> morris;
  SobolIndices sobol;
  std::vector<PrccIndex> prcc;
};

// The record beside a design, when there is one; a file there that is no record is bad input.
std::optional<DesignRecord> RecordBeside(const std::string& design) {
  // A design on standard input has no path beside which a record could lie.
  if (design == "-") return std::nullopt;
  const std::string path = design + ".json";
  std::error_code error;
  // The overload with an error code does not throw: a path that cannot be examined counts as
  // having no record.
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  // An empty stream for the reader's standard input argument; the path ends in ".json", so it can
  // never be "-".
  std::istringstream none;
  const auto record = ParseDesignRecord(ReadBounded("--design", path, none, kDesignRecordLimits));
  if (!record) {
    throw BadInput("--design: " + Quote(path) +
                   " beside the design is not the record that `design` writes");
  }
  return record;
}

// An explicit --method wins over the record, and with neither of them the request is refused
// rather than a method assumed.
AnalysisMethod MethodOf(const AnalyzeRequest& request, const std::optional<DesignRecord>& record) {
  if (request.method) return *request.method;
  if (record) return AnalysisFor(record->request.method);
  throw BadInput("--method: the design " + Quote(request.design) + " has no record beside it (" +
                 Quote(request.design + ".json") + ") to tell its method; give --method " +
                 AnalysisMethodNames());
}

// Without a record the layout is inferred from the number of points, which must be a multiple of
// 2k + 2 but not of k + 2 to count as second order. With 3 factors those are 8 and 5: 16 points
// give second order, while 40 fit both and are taken as first order.
bool SecondOrder(const std::optional<DesignRecord>& record, const DesignPoints& design) {
  if (record) return record->request.secondOrder;
  const auto k = static_cast<int64_t>(design.factors.size());
  return design.size() % (k + 2) != 0 && design.size() % (2 * k + 2) == 0;
}

// Runs over the results of all three methods without asking which was chosen, since the vectors of
// the others are empty. The order here is the order of the rows in the CSV, the table and the
// report.
void ListIndices(Analysis& a) {
  for (const MorrisIndex& m : a.morris) {
    a.lines.push_back({"mu", m.factor, m.mu, std::nullopt});
    a.lines.push_back({"mu_star", m.factor, m.muStar, m.muStarInterval});
    a.lines.push_back({"sigma", m.factor, m.sigma, std::nullopt});
  }
  for (const SobolIndex& s : a.sobol.factors) {
    a.lines.push_back({"S1", s.factor, s.s1, s.s1Interval});
    a.lines.push_back({"ST", s.factor, s.st, s.stInterval});
  }
  for (const SobolPair& p : a.sobol.pairs)
    a.lines.push_back({"S2", p.a + ":" + p.b, p.s2, p.interval});
  for (const PrccIndex& p : a.prcc)
    a.lines.push_back({"PRCC", p.factor, p.prcc, p.interval});
  // Added for every method and tied to no factor, so its factor field is empty.
  a.lines.push_back({"noise_share", "", a.responses.noiseShare, std::nullopt});
}

Analysis Analyze(const AnalyzeRequest& request, std::istream& in) {
  // One stream cannot deliver both inputs, so this is refused before anything is read from it.
  if (request.design == "-" && request.rows == "-") {
    throw BadInput("--rows: standard input is taken by --design; name one of them as a file");
  }
  const auto record = RecordBeside(request.design);
  Analysis a;
  a.method = MethodOf(request, record);
  a.response = request.response;
  const DesignPoints design = ReadDesignPoints(request.design, "--design", in, record);
  const bool secondOrder = SecondOrder(record, design);
  // An unfit design is refused here, before the rows are read.
  CheckDesignFor(a.method, design, record, secondOrder);
  a.points = design.size();
  a.responses = ReadResponses(design, request.rows, "--rows", in, request.response);
  const std::vector<double>& y = a.responses.mean;
  switch (a.method) {
    case AnalysisMethod::Morris:
      a.morris = MorrisIndices(design, y, request.bootstrap);
      break;
    case AnalysisMethod::Sobol:
      a.sobol = SobolIndicesOf(design, y, secondOrder, request.bootstrap);
      break;
    case AnalysisMethod::Prcc:
      a.prcc = PrccIndices(design, y);
      break;
  }
  ListIndices(a);
  return a;
}

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Takes a share of one: 0.1234 becomes "12.3 %".
std::string Percent(double share) {
  return Fixed(100.0 * share, 1) + " %";
}

std::string Headline(const Analysis& a) {
  const Responses& r = a.responses;
  std::string replicates = std::to_string(r.fewestReplicates);
  // Equal counts print as one number, such as "5"; unequal ones as a range, such as "3 to 5".
  if (r.mostReplicates != r.fewestReplicates)
    replicates += " to " + std::to_string(r.mostReplicates);
  return std::string(AnalysisMethodName(a.method)) + " analysis of " + a.response + ": " +
         std::to_string(a.points) + " points, " + std::to_string(r.rows) + " rows (" + replicates +
         " per distinct point); replicate noise " + Percent(r.noiseShare) + " of the variance";
}

std::string IndicesCsv(const Analysis& a) {
  std::string csv = "measure,factor,value,lo,hi\n";
  for (const IndexLine& line : a.lines) {
    csv += line.measure + ',' + line.factor + ',' + ExactDouble(line.value) + ',';
    if (line.interval) csv += ExactDouble(line.interval->lo) + ',' + ExactDouble(line.interval->hi);
    // Keeps five fields in each row: without an interval the value is followed by two commas,
    // which leaves lo and hi empty.
    if (!line.interval) csv += ',';
    csv += '\n';
  }
  return csv;
}

std::string IndicesTable(const Analysis& a) {
  std::string table = Headline(a) + "\n";
  // The length of the heading "factor"; the column widens from there to the longest factor name,
  // so the heading and the rows line up.
  std::size_t width = 6;
  for (const IndexLine& line : a.lines)
    width = std::max(width, line.factor.size());
  char row[256];
  std::snprintf(row, sizeof row, "%-12s %-*s %10s  %s\n", "measure", static_cast<int>(width),
                "factor", "value", "95 % interval");
  table += row;
  for (const IndexLine& line : a.lines) {
    // The headline above the table already gives the noise, as a percentage.
    if (line.measure == "noise_share") continue;
    const std::string interval =
        line.interval ? "[" + Fixed(line.interval->lo, 4) + ", " + Fixed(line.interval->hi, 4) + "]"
                      : "";
    std::snprintf(row, sizeof row, "%-12s %-*s %10s  %s\n", line.measure.c_str(),
                  static_cast<int>(width), line.factor.c_str(), Fixed(line.value, 4).c_str(),
                  interval.c_str());
    table += row;
  }
  return table;
}

#ifdef TRELVANE_WITH_VIEWS
std::string PictureOf(const Analysis& a, PictureFormat format) {
  const std::string title = std::string(AnalysisMethodName(a.method)) + ": " + a.response + " (" +
                            std::to_string(a.points) + " points, noise " +
                            Percent(a.responses.noiseShare) + ")";
  // Morris results are drawn as points with the interval of mu_star; the signed mu appears only in
  // the listings.
  if (a.method == AnalysisMethod::Morris) {
    std::vector<MorrisPoint> points;
    for (const MorrisIndex& m : a.morris)
      points.push_back({m.factor, m.muStar, m.sigma, m.muStarInterval.lo, m.muStarInterval.hi});
    return Picture(MorrisFigure(title, points), format);
  }
  // At most one of the two loops below adds groups, because only one method's vector is filled.
  // Sobol pairs are not drawn, so S2 values are found only in the listings.
  std::vector<BarGroup> groups;
  for (const SobolIndex& s : a.sobol.factors) {
    groups.push_back(
        {s.factor,
         {{s.s1, s.s1Interval.lo, s.s1Interval.hi}, {s.st, s.stInterval.lo, s.stInterval.hi}}});
  }
  for (const PrccIndex& p : a.prcc)
    groups.push_back({p.factor, {{p.prcc, p.interval.lo, p.interval.hi}}});
  // The names must keep the order of the bars within each group: S1 first, then ST.
  const std::vector<std::string> series = a.method == AnalysisMethod::Sobol
                                              ? std::vector<std::string>{"S1", "ST"}
                                              : std::vector<std::string>{"PRCC"};
  return Picture(BarFigure(title, series, groups), format);
}

// Covers the characters that matter in element text. Quotes pass through unchanged, so the result
// is not meant for attribute values.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReportOf(const Analysis& a, const AnalyzeRequest& request) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>Trelvane sensitivity analysis</title>\n<style>\n"
      "body{font-family:'DejaVu Sans',sans-serif;margin:24px;color:#222}\n"
      "table{border-collapse:collapse;font-size:13px}\n"
      "td,th{border:1px solid #ccc;padding:2px 8px;text-align:right}\nth{background:#f0f0f0}\n"
      "</style></head><body>\n<h1>Sensitivity analysis</h1>\n";
  html += "<p>Design <code>" + Escape(request.design) + "</code>, rows <code>" +
          Escape(request.rows) + "</code>.</p>\n<p>" + Escape(Headline(a)) + ".</p>\n";
  html += "<table>\n<tr><th>measure</th><th>factor</th><th>value</th><th>interval</th></tr>\n";
  for (const IndexLine& line : a.lines) {
    html +=
        "<tr><td>" + line.measure + "</td><td>" + Escape(line.factor) + "</td><td>" +
        Fixed(line.value, 4) + "</td><td>" +
        (line.interval ? Fixed(line.interval->lo, 4) + " to " + Fixed(line.interval->hi, 4) : "") +
        "</td></tr>\n";
  }
  html += "</table>\n<figure>";
  // The picture's text may have a prolog before its root element, which does not belong inside an
  // HTML body, so only the part from the svg tag on is embedded. If no such tag is found, the
  // whole text goes in.
  const std::string svg = PictureOf(a, PictureFormat::Svg);
  const auto start = svg.find("<svg");
  html += start == std::string::npos ? svg : svg.substr(start);
  html += "</figure>\n</body></html>\n";
  return html;
}
#endif

}  // namespace

// Works in a fixed order: claim the paths, open the outputs, analyze, draw, write, commit. A step
// that throws keeps the later ones from running, so moving a commit ahead of a step that can fail
// would break the rule of all outputs or none.
void AnalyzeCommand(const AnalyzeRequest& request, const Streams& streams) {
  // Every file is resolved and every output opened before the work, so that a bad path or two
  // roles on one file fail early and leave nothing.
  FilePlan files;
  files.AddInput("--design", request.design);
  files.AddInput("--rows", request.rows);
  for (const auto& [option, path] :
       {std::pair{"--out", &request.out}, std::pair{"--plot", &request.plot},
        std::pair{"--report", &request.report}}) {
    if (*path) files.AddOutput(option, **path);
  }
  std::optional<OutputFile> out, plot, report;
  // Names the option that claimed standard output. A second claim is refused with that name, and
  // at the end a null here means that the stream is still free for the table.
  const char* onStandardOutput = nullptr;
  for (const auto& [option, path, file] :
       {std::tuple{"--out", &request.out, &out}, std::tuple{"--plot", &request.plot, &plot},
        std::tuple{"--report", &request.report, &report}}) {
    if (!*path) continue;
    if (**path == "-") {
      if (onStandardOutput != nullptr) {
        throw BadInput(std::string(option) + ": standard output is taken by " + onStandardOutput +
                       "; send one of them to a file");
      }
      onStandardOutput = option;
    }
    // Called only for its check of the path, before the file is opened; the format is asked for
    // again when the picture is drawn.
    if (file == &plot) PlotFormatOf(**path);
    file->emplace(OutputFile::Open(option, **path, streams.out, ProblemKind::BadInput));
  }
#ifndef TRELVANE_WITH_VIEWS
  // Stops a request for pictures before the analysis starts, so no time is spent on results that
  // could not be drawn.
  if (plot || report) {
    throw BadInput(std::string(plot ? "--plot" : "--report") +
                   ": this build of trelvane-cli draws no pictures (it was built without Qt)");
  }
#endif
  // The lambda lets the result be const and limits the translation of bad_alloc to reading and
  // analyzing; running out of memory while drawing is not reported as a design that is too large.
  const Analysis analysis = [&] {
    try {
      return Analyze(request, streams.in);
    } catch (const std::bad_alloc&) {
      throw Exhausted("not enough memory for the design's points; analyze a smaller design");
    }
  }();
  // Everything is made before anything is committed: all the outputs, or none.
  std::string plotBytes, reportHtml;
#ifdef TRELVANE_WITH_VIEWS
  if (plot || report) {
    // Made only when something is to be drawn, and kept alive across both drawings.
    const ImageSupport images;
    if (plot)
      plotBytes =
          PictureOf(analysis, PlotFormatOf(*request.plot) == PlotFormat::Png ? PictureFormat::Png
                                                                             : PictureFormat::Svg);
    if (report) reportHtml = ReportOf(analysis, request);
  }
#endif
  if (out) out->Write(IndicesCsv(analysis));
  if (plot) plot->Write(plotBytes);
  if (report) report->Write(reportHtml);
  // A separate pass after all the writes, so that a write that throws leaves no other output
  // committed.
  for (auto* file : {&out, &plot, &report}) {
    if (*file) (*file)->Commit();
  }
  // The table appears only when no CSV was asked for and no output uses standard output: with just
  // --plot to a file it is printed, with --plot - it would mix with the picture.
  if (!out && onStandardOutput == nullptr) {
    streams.out << IndicesTable(analysis) << std::flush;
    // The flush above comes first because buffered text may fail only when it is really written.
    if (!streams.out) throw OutputFailed("cannot write the indices to standard output");
  }
}

}  // namespace trelvane
