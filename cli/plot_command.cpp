// `plot`: a figure of any numeric column of a summary, read from a summary CSV or summarised
// from a sweep's rows on the way, or of the runs' own values per cell.
#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/commands.h"
#include "cli/plot_format.h"
#include "files/csv_reader.h"
#include "files/fields.h"
#include "files/file_plan.h"
#include "files/input.h"
#include "files/output.h"
#include "study/limits.h"
#include "study/row_filter.h"
#include "study/row_values.h"
#include "study/settings.h"
#include "study/summary.h"
#include "version/version.h"

#ifdef TRELVANE_WITH_VIEWS
#include "cli/image_support.h"
#include "cli/summary_views.h"
#include "views/plot_kit.h"
#endif

namespace trelvane {
namespace {

// The one table of kind names, read both ways: PlotKindNamed goes from name to kind, KindName from
// kind to name. PlotKindNames lists the names in the order they have here.
constexpr std::array<std::pair<std::string_view, PlotKind>, 7> kKinds{
    {{"line", PlotKind::Line},
     {"point", PlotKind::Point},
     {"heatmap", PlotKind::Heatmap},
     {"bar", PlotKind::Bar},
     {"hist", PlotKind::Hist},
     {"ecdf", PlotKind::Ecdf},
     {"violin", PlotKind::Violin}}};
#ifdef TRELVANE_WITH_VIEWS
// Series told apart by colour at most: the qualitative palette's size.
constexpr std::size_t kMostColours = 8;
// Panels on one figure at most.
constexpr std::size_t kMostPanels = 48;
// PNG pixels per figure pixel: 300 dots per inch.
constexpr double kPngScale = 300.0 / 96.0;

// The empty result is reached only for a kind that has no entry in kKinds, so a new kind needs its
// line there to be named in titles and messages.
std::string_view KindName(PlotKind kind) {
  for (const auto& [name, k] : kKinds) {
    if (k == kind) return name;
  }
  return "";
}

// These kinds draw the runs' own values instead of a figure per cell, so ChartFor refuses them for
// a summary and takes the values from ReadCellValues for a sweep's rows.
bool IsDistribution(PlotKind kind) {
  return kind == PlotKind::Hist || kind == PlotKind::Ecdf || kind == PlotKind::Violin;
}

// What a figure is drawn from: the option columns, which vary (with their levels) and which
// are fixed, and the runs per cell.
struct Source {
  bool rows = false;                                         // a sweep's rows, else a summary
  std::vector<std::pair<std::string, std::size_t>> varying;  // option, its number of values
  std::vector<std::pair<std::string, std::string>> fixed;    // option, its one value
};

// An empty file, or one that does not open, gives an empty line. ChartFor then takes the path for
// a summary and leaves any complaint to the reading that follows.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// A summary CSV as a table of text; lines starting with # are notes, not rows.
std::vector<std::vector<std::string>> ReadSummaryTable(const std::string& path,
                                                       std::istream& standardInput) {
  const std::string text = ReadBounded("plot", path, standardInput, kSummaryLimits);
  std::string rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // getline strips the line end, so it is put back for ReadCsv; a last line without one gains
    // it.
    if (!line.starts_with('#')) rows += line + '\n';
  }
  std::vector<std::vector<std::string>> table;
  ReadCsv(rows, Quote(path), [&](const CsvRecord& record) { table.push_back(record.fields); });
  // The header is a record too, so a table with one row to draw has at least two.
  if (table.size() < 2) throw BadInput(Quote(path) + " holds no rows; there is nothing to draw");
  // Equal widths are what let SourceOfTable and ChartFor index any row by a column of the header.
  // The message counts the header as row 1 and leaves the # lines out, so r = 1 is reported as row
  // 2.
  for (std::size_t r = 1; r < table.size(); ++r) {
    if (table[r].size() != table.front().size()) {
      throw BadInput(Quote(path) + " row " + std::to_string(r + 1) + " has " +
                     std::to_string(table[r].size()) + " fields where its header has " +
                     std::to_string(table.front().size()));
    }
  }
  return table;
}

// Sorts the option columns into fixed and varying by counting their distinct values. Values are
// compared as text, so 0.5 and 0.50 count as two. The table must have a row below its header, as
// ReadSummaryTable makes sure: with none, an option would have no value and be taken for a varying
// one.
Source SourceOfTable(const std::vector<std::vector<std::string>>& table) {
  Source source;
  for (std::size_t c = 0; c < table.front().size(); ++c) {
    const std::string& name = table.front()[c];
    // A column that FindKnob does not know is no option: it gets no role, and it is not held
    // against the figure when it varies.
    if (FindKnob(name) == nullptr) continue;
    std::vector<std::string> values;
    for (std::size_t r = 1; r < table.size(); ++r) {
      if (std::find(values.begin(), values.end(), table[r][c]) == values.end())
        values.push_back(table[r][c]);
    }
    if (values.size() == 1) {
      source.fixed.emplace_back(name, values.front());
    } else {
      source.varying.emplace_back(name, values.size());
    }
  }
  return source;
}

// The leading true marks the source as rows, which makes Pooled list the options without a place
// instead of refusing them.
Source SourceOfSummary(const SweepSummary& summary) {
  OptionSpread spread = SpreadOf(summary);
  return {true, std::move(spread.varying), std::move(spread.fixed)};
}

// The option columns the figure uses: x (by default the varying option with the most values not
// used otherwise; a heatmap's rows the next), colour, facets; each checked.
struct Roles {
  std::optional<std::string> x, colour;
  std::vector<std::string> facets;
  // The order is x, colour, facets, with unset roles left out. ChartFor groups the runs by this
  // list, so the order is also that of the grouping columns.
  std::vector<std::string> Used() const {
    std::vector<std::string> used;
    if (x) used.push_back(*x);
    if (colour) used.push_back(*colour);
    used.insert(used.end(), facets.begin(), facets.end());
    return used;
  }
};

// Checks the options named in the request against those of the source, then fills the empty places
// by default. Fixed options may be named as well as varying ones, but a default is picked from the
// varying ones only.
Roles RolesFor(const PlotRequest& request, const Source& source) {
  std::vector<std::string> options;
  for (const auto& [name, levels] : source.varying)
    options.push_back(name);
  for (const auto& [name, value] : source.fixed)
    options.push_back(name);
  Roles roles{request.x, request.colour, request.facets};
  const std::vector<std::pair<const char*, std::vector<std::string>>> given{
      {"x", request.x ? std::vector{*request.x} : std::vector<std::string>{}},
      {"color", request.colour ? std::vector{*request.colour} : std::vector<std::string>{}},
      {"facet", request.facets}};
  // Shared by all three options, so a name given to both --x and --facet is refused, and so is one
  // given twice to --facet.
  std::vector<std::string> seen;
  for (const auto& [option, names] : given) {
    for (const auto& name : names) {
      if (std::find(options.begin(), options.end(), name) == options.end()) {
        throw BadValue(option, Quote(name) + " is not an option of the " +
                                   (source.rows ? "rows" : "summary") + "; use one of " +
                                   Joined(options));
      }
      if (std::find(seen.begin(), seen.end(), name) != seen.end())
        throw BadValue(option, Quote(name) + " has another place in the figure already");
      seen.push_back(name);
    }
  }
  if (request.x && (request.kind == PlotKind::Hist || request.kind == PlotKind::Ecdf)) {
    throw BadValue("x", std::string("the x axis of --kind ") + std::string(KindName(request.kind)) +
                            " holds the values of --y; give the option to --color or --facet");
  }
  // Defaults: the varying options with the most values first.
  auto unused = [&]() -> std::optional<std::string> {
    // Only a strictly larger count replaces the best so far, so the first of equals wins: with a
    // at 3 values, b at 5 and c at 5, the choice is b. Nothing is returned when every varying
    // option has a place.
    std::optional<std::pair<std::string, std::size_t>> best;
    for (const auto& [name, levels] : source.varying) {
      // Read afresh from roles at each call, so a second call passes over what the first one
      // placed.
      const auto used = roles.Used();
      if (std::find(used.begin(), used.end(), name) != used.end()) continue;
      if (!best || levels > best->second) best = std::pair{name, levels};
    }
    return best ? std::optional(best->first) : std::nullopt;
  };
  // A histogram and an ECDF have the values of y along x, so no option is put there; a violin does
  // get one.
  const bool xAxisOfOption = request.kind != PlotKind::Hist && request.kind != PlotKind::Ecdf;
  if (!roles.x && xAxisOfOption) roles.x = unused();
  // Must follow the choice of x, which it then skips: with a at 5 values and b at 3, x becomes a
  // and the heatmap's second option b. Other kinds get no colour unless the request names one.
  if (!roles.colour && request.kind == PlotKind::Heatmap) roles.colour = unused();
  return roles;
}

// What the figure leaves out: options that vary but have no place, pooled over (rows) or
// refused (a summary, whose cells cannot be pooled).
std::vector<std::string> Pooled(const Source& source, const Roles& roles) {
  std::vector<std::string> pooled;
  const auto used = roles.Used();
  for (const auto& [name, levels] : source.varying) {
    if (std::find(used.begin(), used.end(), name) != used.end()) continue;
    // A summary fails at its first varying option without a place, so for a summary this method
    // returns an empty list or throws.
    if (!source.rows) {
      throw BadInput("plot: " + Quote(name) +
                     " varies in the summary but has no place in the figure; give it to --x, "
                     "--color or --facet, or plot the sweep's rows, which pool over it");
    }
    pooled.push_back(name + " (" + std::to_string(levels) + " values)");
  }
  return pooled;
}

// The caption: fixed settings, what is pooled, the runs per cell, the version.
std::string Caption(const Source& source, const Roles& roles, const std::vector<int64_t>& runs) {
  // A fixed option that has a place in the figure is left out here, since the title or the panels
  // bear its name already. The call of Pooled below is also the check that refuses a summary with
  // an unplaced option, so a summary's chart must have its caption made.
  std::vector<std::string> fixed;
  const auto used = roles.Used();
  for (const auto& [name, value] : source.fixed) {
    if (std::find(used.begin(), used.end(), name) == used.end())
      fixed.push_back(name + " " + value);
  }
  return FigureCaption(fixed, Pooled(source, roles), runs);
}

// A histogram of y with colour a is titled "hist of y per cell, colour a"; a heatmap of y over a
// and b, "y by a and b".
std::string Title(const PlotRequest& request, const Roles& roles) {
  std::string title = IsDistribution(request.kind)
                          ? std::string(KindName(request.kind)) + " of " + request.y + " per cell"
                          : request.y;
  if (roles.x) title += " by " + *roles.x;
  if (roles.colour)
    title += (request.kind == PlotKind::Heatmap ? " and " : ", colour ") + *roles.colour;
  return title;
}

// Refuses a figure too crowded to read, before any chart is built. An option that is not among the
// varying ones is fixed and counts as one level, so it adds no panels.
void CheckPanels(const Source& source, const Roles& roles, PlotKind kind) {
  auto levels = [&](const std::string& name) {
    for (const auto& [n, count] : source.varying) {
      if (n == name) return count;
    }
    return std::size_t{1};
  };
  // The panels are the product of the facets' levels: facets of 6 and 8 values make 48 and pass,
  // two of 7 make 49 and are refused. No facets leave one panel.
  std::size_t panels = 1;
  for (const auto& f : roles.facets)
    panels *= levels(f);
  if (panels > kMostPanels) {
    throw BadValue("facet", Joined(roles.facets) + " make " + std::to_string(panels) +
                                " panels; a figure holds at most " + std::to_string(kMostPanels) +
                                ": facet by fewer options");
  }
  // For a heatmap this role is the second axis, not a set of series colours, so the limit does not
  // hold there. For the other kinds 8 values pass and 9 are refused.
  if (roles.colour && kind != PlotKind::Heatmap && levels(*roles.colour) > kMostColours) {
    throw BadValue("color", Quote(*roles.colour) + " has " + std::to_string(levels(*roles.colour)) +
                                " values; colours tell at most " + std::to_string(kMostColours) +
                                " apart: give it to --x or --facet");
  }
}

// Each kind of kKinds has its case; the return after the switch only gives the function an end for
// a value outside them.
ChartKind ChartKindOf(PlotKind kind) {
  switch (kind) {
    case PlotKind::Line:
      return ChartKind::Line;
    case PlotKind::Point:
      return ChartKind::Point;
    case PlotKind::Heatmap:
      return ChartKind::Heatmap;
    case PlotKind::Bar:
      return ChartKind::Bar;
    case PlotKind::Hist:
      return ChartKind::Hist;
    case PlotKind::Ecdf:
      return ChartKind::Ecdf;
    case PlotKind::Violin:
      return ChartKind::Violin;
  }
  return ChartKind::Line;
}

PictureFormat PictureFormatOf(FigureFormat format) {
  switch (format) {
    case FigureFormat::Png:
      return PictureFormat::Png;
    case FigureFormat::Svg:
      return PictureFormat::Svg;
    case FigureFormat::Pdf:
      return PictureFormat::Pdf;
  }
  return PictureFormat::Svg;
}

// The chart the request asks for, from its file.
ChartInput ChartFor(const PlotRequest& request, std::istream& standardInput) {
  // The first header field decides what the file is: run_id followed by a comma means a sweep's
  // rows, anything else a summary.
  const bool rows = FirstLine(request.file).starts_with("run_id,");
  ChartChoice choice;
  choice.kind = ChartKindOf(request.kind);
  choice.y = request.y;
  choice.logX = request.logX;
  choice.range = request.range;
  choice.freeScales = request.freeScales;
  ChartInput chart;
  // Needed on both paths: for rows it picks the runs, for a summary any condition at all is
  // refused.
  const RowFilter filter = RowFilter::Parse(request.where);
  if (!rows) {
    if (!filter.KeepsAll()) {
      throw BadValue("where", "keeps runs of a sweep's rows; " + Quote(request.file) +
                                  " is a summary, whose cells hold runs already pooled");
    }
    if (IsDistribution(request.kind)) {
      throw BadValue("kind", std::string(KindName(request.kind)) +
                                 " draws the runs' own values; give a sweep's rows, not a "
                                 "summary");
    }
    const auto table = ReadSummaryTable(request.file, standardInput);
    const Source source = SourceOfTable(table);
    const Roles roles = RolesFor(request, source);
    CheckPanels(source, roles, request.kind);
    std::vector<int64_t> runs;
    // The runs column may be absent. The loop then does not run and the caption gets an empty
    // list; cells that are not whole numbers are passed over too.
    const auto at = std::find(table.front().begin(), table.front().end(), "runs");
    for (std::size_t r = 1; r < table.size() && at != table.front().end(); ++r) {
      int64_t n = 0;
      if (ParseNumber(table[r][static_cast<std::size_t>(at - table.front().begin())], n))
        runs.push_back(n);
    }
    choice.x = roles.x;
    choice.colour = roles.colour;
    choice.facets = roles.facets;
    choice.caption = Caption(source, roles, runs);
    choice.title = Title(request, roles);
    chart = ChartOfTable(table, choice);
  } else {
    const SweepSummary summary = SweepSummary::Read(request.file, standardInput, filter);
    // Tested before the plain empty case, because both have no rows kept: 200 rows read and none
    // kept is the fault of the conditions, while none read means a sweep without runs yet.
    if (summary.rows() == 0 && summary.rowsRead() > 0) {
      throw BadValue("where", "none of the " + std::to_string(summary.rowsRead()) + " runs of " +
                                  Quote(request.file) + " meets every condition");
    }
    if (summary.rows() == 0) {
      throw BadInput(Quote(request.file) + " holds no runs yet; there is nothing to draw");
    }
    const Source source = SourceOfSummary(summary);
    const Roles roles = RolesFor(request, source);
    CheckPanels(source, roles, request.kind);
    // One list serves the grouping, the column names and the reading of single values, so the
    // cells drawn are the ones whose runs the caption counts.
    const auto by = roles.Used();
    const auto cells = summary.Group(by);
    // The count of share2 in each cell serves as its number of runs.
    std::vector<int64_t> runs;
    for (const auto& cell : cells)
      runs.push_back(cell.stats.share2.n);
    choice.x = roles.x;
    choice.colour = roles.colour;
    choice.facets = roles.facets;
    choice.caption = (filter.KeepsAll() ? "" : "Runs where " + Joined(filter.Texts()) + ". ") +
                     Caption(source, roles, runs);
    choice.title = Title(request, roles);
    // The summary holds pooled cells, not single values, so a distribution goes through the file
    // again with the same filter and grouping. The other kinds draw the cells already at hand.
    if (IsDistribution(request.kind)) {
      chart = ChartOfValues(
          ReadCellValues("--y", request.file, standardInput, request.y, by, filter), by, choice);
    } else {
      chart = ChartOfTable(SummaryRows(GroupsNamed(by), cells), choice);
    }
  }
  // Checked on the finished chart, where the x values are known. The test for emptiness matters:
  // all_of is true of an empty list, so an axis without numbers would pass. A single 0 or negative
  // value is enough to refuse.
  if (request.logX) {
    const bool positive =
        !chart.x.values.empty() &&
        std::all_of(chart.x.values.begin(), chart.x.values.end(), [](double v) { return v > 0; });
    if (!positive) {
      throw BadValue("log-x", "the x axis " + Quote(chart.x.title) +
                                  " is not all numbers above 0; a log scale needs them");
    }
  }
  if (chart.data.empty()) {
    throw BadValue("y", Quote(request.y) + " has no value in any cell; there is nothing to draw");
  }
  return chart;
}
#endif

}  // namespace

// The match is exact, case included; an unknown name gives nullopt and leaves the message to the
// caller.
std::optional<PlotKind> PlotKindNamed(std::string_view name) {
  for (const auto& [n, kind] : kKinds) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

// Gives "line|point|heatmap|bar|hist|ecdf|violin", the bar going before each name but the first.
std::string PlotKindNames() {
  std::string names;
  for (const auto& [name, kind] : kKinds)
    names += (names.empty() ? "" : "|") + std::string(name);
  return names;
}

// Enters both files in the plan and settles the picture format from the output's name, then opens
// the output, builds the chart and writes it. The format comes before the build is looked at, so a
// name with a wrong ending is reported even where no pictures can be drawn.
void PlotCommand(const PlotRequest& request, const Streams& streams) {
  FilePlan files;
  files.AddInput("the file plotted", request.file);
  files.AddOutput("--out", request.out);
  const FigureFormat format = FigureFormatOf("--out", request.out);
#ifndef TRELVANE_WITH_VIEWS
  (void)format;
  (void)streams;
  throw BadInput("plot: this build of trelvane-cli draws no pictures (it was built without Qt)");
#else
  // FirstLine opens the path by itself and a distribution reads it twice more, which a stream that
  // can be read once does not allow.
  if (request.file == "-") {
    throw BadInput("plot: name the file to plot; it may be read more than once, so not -");
  }
  // Opened before the input is read, so a bad output path fails at once. The commit comes last, so
  // when ChartFor throws the output stays uncommitted.
  OutputFile out = OutputFile::Open("--out", request.out, streams.out, ProblemKind::BadInput);
  // Made before the figure, and as a local declared earlier it also outlives it.
  const ImageSupport images;
  const ChartFigure figure(ChartFor(request, streams.in));
  // Only PNG is enlarged, by 300 / 96 = 3.125, so 96 figure pixels become 300 picture pixels; SVG
  // and PDF keep a scale of 1.
  out.Write(
      Picture(figure, PictureFormatOf(format), format == FigureFormat::Png ? kPngScale : 1.0));
  out.Commit();
#endif
}

}  // namespace trelvane
