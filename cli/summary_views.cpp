/*
 * Turns a SweepSummary into heatmaps, charts and the HTML report. For the report, StudyOf splits
 * the options into varying and fixed, Place gives the varying ones an axis, a colour, panels or
 * pooling, and OutcomeFigure groups the summary to match and hands the rows to ChartOfTable.
 * ChartOfTable and ChartOfValues share ChartOfSources, which builds levels, panels and data from
 * any kind of source. The order of Placement::Used is also the order of a cell's values, and
 * TrajectoryFigure reads them by position.
 */
#include "cli/summary_views.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

#include "files/error.h"
#include "files/fields.h"
#include "version/version.h"

namespace trelvane {
namespace {

// A report's figures at most: panels of lines and of heatmaps, pairs of options, and points
// of a trajectory.
constexpr std::size_t kMostLinePanels = 24;
constexpr std::size_t kMostHeatmapPanels = 12;
constexpr std::size_t kMostPairs = 6;
// Sets the stride between plotted rounds. The last round may be added to these, so a line can have
// 101 points.
constexpr std::size_t kTrajectoryPoints = 100;

// Declared here for TrajectoryFigure; the definition stands in the second unnamed namespace below,
// which is the same namespace within one translation unit.
ChartLevels LevelsOf(std::string title, const std::vector<std::string>& column);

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
    // A cell without an interval keeps an empty half width. An interval from 0.40 to 0.50 gives
    // 0.05.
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

// The outcomes the report gives a section each: the summary's column, what it is, and the
// table's columns that belong to it.
struct Outcome {
  const char* title;
  // Charted as y, so it has to be a numeric column of the summary's rows: ChartOfTable throws on
  // any other name.
  const char* column;
  const char* intro;
  // Compared with the start of a column's name, so "extinct" would take extinct_lo along with
  // extinct.
  std::vector<const char*> prefixes;  // of the table's columns of this outcome
};
// Built on the first call and kept, so the reference stays valid. The order here is the order of
// the report's sections and of its column groups.
const std::vector<Outcome>& Outcomes() {
  static const std::vector<Outcome> kOutcomes{
      {"Share of group 2 at the end",
       "share2_mean",
       "The mean end share of group 2 with its 95 % interval (ribbons).",
       {"share2_"}},
      {"Growth",
       "grew",
       "The share of runs in which group 2 ended larger than it started, with its 95 % Wilson "
       "interval.",
       {"grew", "shrank"}},
      {"Extinction",
       "extinct",
       "The share of runs in which group 2 died out, with its 95 % Wilson interval.",
       {"extinct", "won"}},
      {"Settling",
       "rounds_mean",
       "The mean number of rounds run, with its 95 % interval: the run stops at the round "
       "limit, or after rounds without change, or at unanimity (counted in the table).",
       {"rounds_", "last_change", "round_limit", "no_change", "unanimity"}}};
  return kOutcomes;
}

// The options that vary, with their numbers of values, most values first; and the fixed ones.
struct Study {
  // Place relies on this order when it takes x and a heatmap's colour from the front.
  std::vector<std::pair<std::string, std::size_t>> varying;
  std::vector<std::string> fixed;  // "grid 50"
};

Study StudyOf(const SweepSummary& summary) {
  OptionSpread spread = SpreadOf(summary);
  Study study;
  study.varying = std::move(spread.varying);
  for (const auto& [flag, value] : spread.fixed)
    study.fixed.push_back(flag + " " + value);
  // Stable, so options with equally many values keep the order SpreadOf gave them: counts of 3, 10
  // and 3 become 10, 3, 3 with the earlier 3 still ahead.
  std::stable_sort(study.varying.begin(), study.varying.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return study;
}

// Where the varying options go in one chart, and what it averages over.
struct Placement {
  // x stays empty when nothing varies or when the caller keeps the axis for something else, as the
  // trajectories do for the round.
  std::optional<std::string> x, colour;
  std::vector<std::string> facets;
  std::vector<std::string> pooled;  // "radius (10 values)"
  // The grouping to ask of the summary: x, then colour, then facets. Pooled options are left out,
  // which is what makes their runs fall into common cells. Changing the order would break
  // TrajectoryFigure, which expects the colour first when there is no x.
  std::vector<std::string> Used() const {
    std::vector<std::string> used;
    if (x) used.push_back(*x);
    if (colour) used.push_back(*colour);
    used.insert(used.end(), facets.begin(), facets.end());
    return used;
  }
};

// x: the option with the most values (skipped with `withX` false); colour: the next (a heatmap's
// rows), or for lines the one with the most values a palette tells apart; facets: the fewest
// values first while the panels stay within `mostPanels`; the rest pooled.
Placement Place(const Study& study, bool withX, bool heatmap, std::size_t mostPanels,
                std::vector<std::string> first = {}) {
  Placement place;
  // A working copy that shrinks as options are placed; whatever is still here after x and colour
  // becomes a facet or is pooled.
  std::vector<std::pair<std::string, std::size_t>> left = study.varying;
  auto take = [&](auto at) {
    // Copied before the erase, which destroys the element the iterator points to.
    const std::string name = at->first;
    left.erase(at);
    return name;
  };
  // Names given in `first` fix x and then the colour, whatever withX and heatmap say. They must be
  // among the study's varying options, because take erases the element the search returns.
  if (!first.empty()) {
    auto named = [&](const std::string& n) {
      return std::find_if(left.begin(), left.end(), [&](const auto& v) { return v.first == n; });
    };
    place.x = take(named(first[0]));
    if (first.size() > 1) place.colour = take(named(first[1]));
  } else {
    if (withX && !left.empty()) place.x = take(left.begin());
    if (!left.empty()) {
      if (heatmap) {
        // A heatmap's rows need no palette, so the next option is taken however many values it
        // has.
        place.colour = take(left.begin());
      } else {
        // An option with too many values for the palette is passed over, not dropped: it stays in
        // `left` and may still become a facet. If none fits, the chart has no colour.
        const auto fits = std::find_if(left.begin(), left.end(),
                                       [](const auto& v) { return v.second <= kCategoryColours; });
        if (fits != left.end()) place.colour = take(fits);
      }
    }
  }
  // From here the fewest values come first, the reverse of the study's order, so that as many
  // options as possible get panels.
  std::stable_sort(left.begin(), left.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  std::size_t panels = 1;
  for (const auto& [name, levels] : left) {
    // Panels multiply. With 24 allowed and options of 2, 3 and 5 values left, the first two make 6
    // panels; the third would make 30 and is pooled. As the counts only rise, once one option is
    // pooled all later ones are too.
    if (panels * levels <= mostPanels) {
      place.facets.push_back(name);
      panels *= levels;
    } else {
      place.pooled.push_back(name + " (" + std::to_string(levels) + " values)");
    }
  }
  return place;
}

std::string AveragedOver(const Placement& place) {
  return place.pooled.empty() ? "" : "Averaged over " + Joined(place.pooled) + ". ";
}

// A cell's run count is taken from its share2 statistics, whichever outcome the figure shows.
std::vector<int64_t> RunsOf(const std::vector<SweepSummary::Cell>& cells) {
  std::vector<int64_t> runs;
  for (const auto& cell : cells)
    runs.push_back(cell.stats.share2.n);
  return runs;
}

// A chart of `column` of the summary grouped as `place` says.
ReportFigure OutcomeFigure(const SweepSummary& summary, const Study& study, const Placement& place,
                           ChartKind kind, const std::string& column, std::string title) {
  const auto used = place.Used();
  // Grouped by the placed options alone, so a cell's statistics are computed over all runs of the
  // pooled options together rather than averaged from finer cells.
  const auto cells = summary.Group(used);
  ChartChoice choice;
  choice.kind = kind;
  choice.y = column;
  choice.x = place.x;
  choice.colour = place.colour;
  choice.facets = place.facets;
  choice.title = std::move(title);
  // A heatmap's title gives the fixed settings; the caption does for other charts.
  choice.caption =
      FigureCaption(kind == ChartKind::Heatmap ? std::vector<std::string>{} : study.fixed,
                    place.pooled, RunsOf(cells));
  std::string note = AveragedOver(place);
  if (!place.facets.empty()) note += "A panel per value of " + Joined(place.facets, " and ") + ".";
  // ChartOfTable finds x, colour and facets by name in the header of these rows, so the table must
  // be grouped by the same `used` as the cells.
  return {note, ChartOfTable(SummaryRows(GroupsNamed(used), cells), choice)};
}

// The mean share round by round, a line per cell of `place`, every 1 in `stride` rounds.
ReportFigure TrajectoryFigure(const SummaryReport& report, const Study& study,
                              const Placement& place) {
  const auto used = place.Used();
  const auto cells = report.summary->Group(used);
  // Called with the same grouping and cells as the loop below, which takes trajectories[c] as the
  // line of cells[c]. The same row filter goes in as well, and a missing one becomes a default
  // RowFilter.
  const auto trajectories =
      ReadTrajectories("--rounds", *report.rounds, report.sweepPath, *report.standardInput, used,
                       cells, report.filter != nullptr ? *report.filter : RowFilter{});
  // Starts at 1 so that longest - 1 cannot wrap below zero and the axis has round 0 even without
  // trajectories.
  std::size_t longest = 1;
  for (const Trajectory& t : trajectories)
    longest = std::max(longest, t.mean.size());
  // Rounded up, which keeps the regular points within the limit: 250 entries give a stride of 3
  // and 84 points, where rounding down would give 2 and 125 points.
  const std::size_t stride = (longest + kTrajectoryPoints - 1) / kTrajectoryPoints;
  ChartInput chart;
  chart.kind = ChartKind::Line;
  chart.valueTitle = "share of group 2";
  chart.x.title = "round";
  for (std::size_t r = 0; r < longest; r += stride) {
    chart.x.names.push_back(std::to_string(r));
    chart.x.values.push_back(static_cast<double>(r));
  }
  // The stride can step over the final round. With 200 entries it is 2 and the loop ends at 198,
  // so 199 is added; with 250 it ends at 249 and nothing is.
  if (chart.x.names.back() != std::to_string(longest - 1)) {
    chart.x.names.push_back(std::to_string(longest - 1));
    chart.x.values.push_back(static_cast<double>(longest - 1));
  }
  std::vector<std::string> facets;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const auto& values = cells[c].values;
    std::string facet, colour;
    std::size_t i = 0;
    // The placement has no x, so the colour, if there is one, is the first value and the rest
    // belong to the facets. `i` indexes `used` and `values` alike.
    if (place.colour) {
      colour = values[i++];
      if (std::find(chart.colour.names.begin(), chart.colour.names.end(), colour) ==
          chart.colour.names.end())
        chart.colour.names.push_back(colour);
    }
    for (; i < values.size(); ++i)
      facet += (facet.empty() ? "" : ", ") + used[i] + " " + values[i];
    // Panels are listed in the order the cells first bring them up; an empty name means there are
    // no panels to list.
    if (!facet.empty() && std::find(facets.begin(), facets.end(), facet) == facets.end())
      facets.push_back(facet);
    const Trajectory& t = trajectories[c];
    for (std::size_t n = 0; n < chart.x.names.size(); ++n) {
      const auto r = static_cast<std::size_t>(chart.x.values[n]);
      // Past its end a trajectory repeats its last entry: with 40 entries, round 60 reads index
      // 39. It needs at least one entry, since size() - 1 would wrap on an empty one, and lo and
      // hi must be as long as mean.
      const std::size_t at = std::min(r, t.mean.size() - 1);
      ChartDatum datum{facet, colour, chart.x.names[n], t.mean[at], t.lo[at], t.hi[at], {}};
      chart.data.push_back(std::move(datum));
    }
  }
  // LevelsOf puts the names in numeric order when all of them are numbers. The values are then
  // cleared, so the colour levels carry names only.
  chart.colour = LevelsOf(place.colour.value_or(""), chart.colour.names);
  chart.colour.values.clear();
  chart.facets = facets;
  chart.caption = FigureCaption(study.fixed, place.pooled, RunsOf(cells));
  std::string note =
      "The mean share of group 2 round by round, with its 95 % band; a run that "
      "stopped keeps its last share. " +
      AveragedOver(place);
  return {note, chart};
}

// A heatmap of the share for each pair of the varying options, faceted by a moderator.
// The first pair, the two options with the most values, is in each outcome's section already.
std::vector<ReportFigure> PairFigures(const SweepSummary& summary, const Study& study) {
  std::vector<ReportFigure> figures;
  for (std::size_t a = 0; a < study.varying.size(); ++a) {
    for (std::size_t b = a + 1; b < study.varying.size(); ++b) {
      if (a == 0 && b == 1) continue;
      // Five varying options make 10 pairs, 9 without the first, and 6 are drawn. Because the
      // study lists the most values first, the pairs left out are those among the last three
      // options.
      if (figures.size() == kMostPairs) return figures;
      const Placement place = Place(study, true, true, kMostHeatmapPanels,
                                    {study.varying[a].first, study.varying[b].first});
      std::string title =
          "share2_mean by " + study.varying[a].first + " and " + study.varying[b].first;
      title += study.fixed.empty() ? "" : "; fixed: " + Joined(study.fixed);
      figures.push_back(
          OutcomeFigure(summary, study, place, ChartKind::Heatmap, "share2_mean", title));
    }
  }
  return figures;
}

// A cell whose runs all gave one value says so, in place of the flag the CSV holds.
void SayWhereAllRunsAreEqual(std::vector<std::vector<std::string>>& table) {
  const auto& header = table.front();
  // The table needs a header row and a "runs" column; the count in that column goes into the text
  // that replaces a flag.
  const auto runs = std::find(header.begin(), header.end(), "runs") - header.begin();
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (!header[c].ends_with("_degenerate")) continue;
    for (std::size_t r = 1; r < table.size(); ++r) {
      // A reference into the table, so the cell changes in place. With 8 runs, "1" becomes
      // AllRunsEqual(8) and "0" becomes blank; any other text stays, as does a "1" whose run count
      // cannot be parsed.
      std::string& flag = table[r][c];
      int64_t n = 0;
      if (flag == "1" && ParseNumber(table[r][static_cast<std::size_t>(runs)], n)) {
        flag = AllRunsEqual(n);
      } else if (flag == "0") {
        flag.clear();
      }
    }
  }
}

}  // namespace

HeatmapFigure SummaryHeatmap(std::string title, const std::vector<const Knob*>& by,
                             const std::vector<SweepSummary::Cell>& cells) {
  return HeatmapFigure(std::move(title), GroupingOptionsOf(by), ShareCellsOf(cells));
}

std::string FigureCaption(const std::vector<std::string>& fixed,
                          const std::vector<std::string>& pooled,
                          const std::vector<int64_t>& runs) {
  // Parts that are empty are left out whole. Fixed "grid 50", nothing pooled and cells of 8 and 10
  // runs give "Fixed: grid 50. 8 to 10 runs per cell. " and then the program's name and version.
  std::string caption = fixed.empty() ? "" : "Fixed: " + Joined(fixed) + ". ";
  if (!pooled.empty()) caption += "Pooled over " + Joined(pooled) + ". ";
  if (!runs.empty()) {
    // Safe to dereference only because runs is not empty here; the iterators of an empty range
    // would point at its end.
    const auto [least, most] = std::minmax_element(runs.begin(), runs.end());
    caption += (*least == *most ? std::to_string(*least)
                                : std::to_string(*least) + " to " + std::to_string(*most)) +
               " runs per cell. ";
  }
  return caption + "trelvane-cli " + std::string(Version()) + ".";
}

OptionSpread SpreadOf(const SweepSummary& summary) {
  OptionSpread spread;
  const auto varying = summary.Varying();
  for (const Knob& knob : Knobs()) {
    const std::string flag(knob.flag);
    // Grouping by a single option gives a cell per value, so the number of cells is the number of
    // values.
    const auto cells = summary.Group({flag});
    if (std::find(varying.begin(), varying.end(), flag) != varying.end()) {
      spread.varying.emplace_back(flag, cells.size());
    } else if (!cells.empty()) {
      // The only value sits in the first cell. A summary without runs has no cells, and its
      // options then appear in neither list.
      spread.fixed.emplace_back(flag, cells.front().values.front());
    }
  }
  return spread;
}

std::string ReportHtml(const SummaryReport& report) {
  const SweepSummary& summary = *report.summary;
  const Study study = StudyOf(summary);
  ReportInput input;
  input.sweepPath = report.sweepPath;
  input.runs = summary.rows();
  if (report.filter != nullptr && !report.filter->KeepsAll()) {
    input.selection = "Runs where " + Joined(report.filter->Texts(), " and ") + ": " +
                      std::to_string(summary.rows()) + " of the " +
                      std::to_string(summary.rowsRead()) + " rows.";
  }
  if (report.manifest) input.provenance = ProvenanceOf(*report.manifest);
  std::vector<std::string> varying;
  for (const auto& [name, levels] : study.varying)
    varying.push_back(name + " (" + std::to_string(levels) + " values)");
  input.overview = (varying.empty() ? "Nothing varies" : "Varying: " + Joined(varying)) + ". " +
                   (study.fixed.empty() ? "" : "Fixed: " + Joined(study.fixed) + ".");
  // The table follows the grouping and intervals asked for on the command line; the figures
  // further down are grouped by their own placements and do not depend on either.
  input.table = SummaryRows(GroupsNamed(report.by), summary.Group(report.by), report.intervals);
  // Each row starts with its option values, one per name in `by`, so this is also the index of the
  // first figure column, where the column loops begin.
  input.optionColumns = report.by.size();
  // Changes only the table shown. The figures build their own rows from the summary, so this
  // wording never reaches a chart.
  SayWhereAllRunsAreEqual(input.table);
  // The columns: a group of the main figures, one per outcome, and all of them.
  ReportColumnGroup main{"main figures", {"runs"}}, all{"all columns", {}};
  std::vector<ReportColumnGroup> groups;
  for (const Outcome& outcome : Outcomes()) {
    main.columns.push_back(outcome.column);
    ReportColumnGroup group{outcome.title, {"runs"}};
    for (std::size_t c = input.optionColumns; c < input.table.front().size(); ++c) {
      const std::string& name = input.table.front()[c];
      for (const char* prefix : outcome.prefixes) {
        // The prefixes of one outcome exclude each other ("rounds_" and "round_limit" part at the
        // sixth letter), so a column enters a group once. An added prefix that overlaps another
        // would list columns twice.
        if (name.starts_with(prefix)) group.columns.push_back(name);
      }
    }
    groups.push_back(group);
  }
  for (std::size_t c = input.optionColumns; c < input.table.front().size(); ++c)
    all.columns.push_back(input.table.front()[c]);
  input.columnGroups.push_back(main);
  input.columnGroups.insert(input.columnGroups.end(), groups.begin(), groups.end());
  input.columnGroups.push_back(all);

  for (const Outcome& outcome : Outcomes()) {
    ReportSection section{outcome.title, outcome.intro, {}};
    const Placement lines = Place(study, true, false, kMostLinePanels);
    // x is empty here only when no option varies; a single cell has no line to draw and is shown
    // as a point.
    const ChartKind kind = lines.x ? ChartKind::Line : ChartKind::Point;
    section.figures.push_back(
        OutcomeFigure(summary, study, lines, kind, outcome.column,
                      std::string(outcome.column) + (lines.x ? " by " + *lines.x : "")));
    // Two varying options guarantee that Place fills both x and colour for a heatmap, and the
    // title dereferences both.
    if (study.varying.size() >= 2) {
      const Placement tiles = Place(study, true, true, kMostHeatmapPanels);
      std::string title = std::string(outcome.column) + " by " + *tiles.x + " and " + *tiles.colour;
      if (!study.fixed.empty()) title += "; fixed: " + Joined(study.fixed);
      section.figures.push_back(
          OutcomeFigure(summary, study, tiles, ChartKind::Heatmap, outcome.column, title));
    }
    input.sections.push_back(std::move(section));
  }
  // With just two varying options the one pair is already in every outcome's section, and this
  // section would be empty.
  if (study.varying.size() >= 3) {
    input.sections.push_back({"Pairs of options",
                              "The mean end share of group 2 over each pair of the varying "
                              "options, a panel per value of a third (the moderator); what a "
                              "heatmap averages over is said above it.",
                              PairFigures(summary, study)});
  }
  if (report.rounds) {
    // The round takes the x axis, so no option may: withX is false and the options go to colour,
    // panels or pooling.
    const Placement place = Place(study, false, false, kMostLinePanels);
    input.sections.push_back(
        {"Share of group 2 round by round", "", {TrajectoryFigure(report, study, place)}});
  }
  // Resolves to the overload that takes a ReportInput, not back to this function.
  return ReportHtml(input);
}

}  // namespace trelvane

namespace trelvane {
namespace {

// `text` as a number, a trailing % allowed ("30%": 30).
std::optional<double> NumberIn(std::string text) {
  // `text` is a copy, so the sign can be cut off without changing the caller's name for the level.
  if (!text.empty() && text.back() == '%') text.pop_back();
  double value = 0.0;
  // Infinities and NaN count as no number: they have no place on an axis, and a NaN would break
  // the ordering LevelsOf sorts by.
  if (!ParseNumber(text, value) || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The distinct values of a column, numeric ones sorted by value and carrying it, others in the
// order they first come.
ChartLevels LevelsOf(std::string title, const std::vector<std::string>& column) {
  ChartLevels levels{std::move(title), {}, {}};
  for (const auto& value : column) {
    // Compared as text, so "5" and "5.0" stay two levels although their values are equal.
    if (std::find(levels.names.begin(), levels.names.end(), value) == levels.names.end())
      levels.names.push_back(value);
  }
  std::vector<double> values;
  for (const auto& name : levels.names) {
    const auto number = NumberIn(name);
    // One name that is not a number makes the whole column categorical: the names stay in
    // first-come order and values is left empty.
    if (!number) return levels;
    values.push_back(*number);
  }
  // Indices are sorted in place of the names so that names and values move together: "10", "5",
  // "30" gives the order 1, 0, 2 and the levels 5, 10, 30.
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  ChartLevels sorted{levels.title, {}, {}};
  for (const std::size_t i : order) {
    sorted.names.push_back(levels.names[i]);
    sorted.values.push_back(values[i]);
  }
  return sorted;
}

// Looks `name` up in the whole header; `choices` serves only the message, so a name found outside
// it is accepted and callers that need more must check for themselves.
std::size_t ColumnOf(const TextTable& table, const std::string& name, const std::string& option,
                     const std::vector<std::string>& choices) {
  const auto& header = table.front();
  const auto at = std::find(header.begin(), header.end(), name);
  if (at == header.end()) {
    std::string known;
    for (const auto& c : choices)
      known += (known.empty() ? "" : ", ") + c;
    throw BadValue(option, Quote(name) + " is not a column of the summary; use one of " + known);
  }
  return static_cast<std::size_t>(at - header.begin());
}

// The option columns of a table: those named for a knob.
std::vector<std::string> OptionColumns(const TextTable& table) {
  std::vector<std::string> names;
  for (const auto& name : table.front()) {
    if (FindKnob(name) != nullptr) names.push_back(name);
  }
  return names;
}

// Facets named by the values of their options ("radius 5, minority 30%"), in the order of the
// options' levels.
struct FacetNamer {
  FacetNamer(const std::vector<std::string>& facets,
             const std::vector<std::vector<std::string>>& columns) {
    // columns[f] holds the values of facets[f], so both lists must have the same length and order.
    for (std::size_t f = 0; f < facets.size(); ++f)
      levels.push_back(LevelsOf(facets[f], columns[f]));
  }
  // `values` holds one entry per level list, in the same order as the facets given to the
  // constructor.
  std::string Name(const std::vector<std::string>& values) const {
    std::string name;
    for (std::size_t f = 0; f < levels.size(); ++f)
      name += (name.empty() ? "" : ", ") + levels[f].title + " " + values[f];
    return name;
  }
  // Every facet that occurs, in level order.
  std::vector<std::string> Order(const std::vector<std::vector<std::string>>& occurring) const {
    // Sorting on level positions puts "radius 5" before "radius 10", which plain text order would
    // reverse.
    std::vector<std::pair<std::vector<std::size_t>, std::string>> keyed;
    for (const auto& values : occurring) {
      std::vector<std::size_t> key;
      for (std::size_t f = 0; f < levels.size(); ++f) {
        const auto& names = levels[f].names;
        key.push_back(static_cast<std::size_t>(std::find(names.begin(), names.end(), values[f]) -
                                               names.begin()));
      }
      keyed.emplace_back(key, Name(values));
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> names;
    for (const auto& [key, name] : keyed) {
      // Equal values give equal keys and names, so repeats are neighbours after the sort and
      // comparing with the last name is enough.
      if (names.empty() || names.back() != name) names.push_back(name);
    }
    return names;
  }
  std::vector<ChartLevels> levels;
};

// Copies what does not depend on the data; ChartOfSources fills in the levels, the panels and the
// data afterwards.
ChartInput ChartFrame(const ChartChoice& choice) {
  ChartInput chart;
  chart.kind = choice.kind;
  chart.title = choice.title;
  chart.caption = choice.caption;
  chart.valueTitle = choice.y;
  chart.logX = choice.logX;
  chart.range = choice.range;
  chart.freeScales = choice.freeScales;
  return chart;
}

}  // namespace

std::vector<std::string> NumericColumns(const TextTable& table) {
  std::vector<std::string> names;
  const auto options = OptionColumns(table);
  for (std::size_t c = 0; c < table.front().size(); ++c) {
    const std::string& name = table.front()[c];
    if (std::find(options.begin(), options.end(), name) != options.end()) continue;
    bool numeric = true;
    // A blank counts as numeric, since a figure can be missing for a cell; a column blank in every
    // row therefore qualifies too. A row too short to reach the column rules it out.
    for (std::size_t r = 1; r < table.size() && numeric; ++r)
      numeric = c < table[r].size() && (table[r][c].empty() || NumberIn(table[r][c]));
    if (numeric) names.push_back(name);
  }
  return names;
}

namespace {

using TextRow = std::vector<std::string>;

// A chart of `sources` (a table's rows, or cells), a datum each: its x, colour and panel from the
// option values `valuesOf(source)` holds at `x`, `colour` and `facets`, and its figures from
// `fill(source, datum)`, which leaves the source out by returning false.
template <typename Source, typename ValuesOf, typename Fill>
ChartInput ChartOfSources(const ChartChoice& choice, std::span<const Source> sources,
                          ValuesOf valuesOf, const std::optional<std::size_t>& x,
                          const std::optional<std::size_t>& colour,
                          const std::vector<std::size_t>& facets, Fill fill) {
  // Collects one option's value from every source, in source order. Without an index each source
  // gives the same text, so they all share one level.
  auto column = [&](const std::optional<std::size_t>& at) {
    std::vector<std::string> values;
    for (const Source& source : sources)
      values.push_back(at ? valuesOf(source)[*at] : "");
    return values;
  };
  ChartInput chart = ChartFrame(choice);
  // Levels come from all sources, also those `fill` later leaves out, so the axis keeps a value
  // whose cells have no figure.
  chart.x = LevelsOf(choice.x.value_or(""), column(x));
  chart.colour = colour ? LevelsOf(*choice.colour, column(colour)) : ChartLevels{};
  std::vector<std::vector<std::string>> facetColumns, occurring;
  for (const std::size_t f : facets)
    facetColumns.push_back(column(f));
  const FacetNamer namer(choice.facets, facetColumns);
  for (const Source& source : sources) {
    ChartDatum datum;
    if (!fill(source, datum)) continue;
    const auto& values = valuesOf(source);
    std::vector<std::string> facetValues;
    for (const std::size_t f : facets)
      facetValues.push_back(values[f]);
    // Recorded only after `fill` has accepted the source, so a panel that would hold no datum is
    // not listed.
    if (!facets.empty()) occurring.push_back(facetValues);
    datum.facet = facets.empty() ? "" : namer.Name(facetValues);
    datum.colour = colour ? values[*colour] : "";
    datum.x = x ? values[*x] : "";
    chart.data.push_back(std::move(datum));
  }
  chart.facets = namer.Order(occurring);
  return chart;
}

}  // namespace

ChartInput ChartOfTable(const TextTable& table, const ChartChoice& choice) {
  const auto numeric = NumericColumns(table);
  const auto options = OptionColumns(table);
  const std::size_t y = ColumnOf(table, choice.y, "y", numeric);
  // ColumnOf accepts any name in the header, so a column that exists but holds text, or is an
  // option, is turned away here with its own message.
  if (std::find(numeric.begin(), numeric.end(), choice.y) == numeric.end()) {
    throw BadValue("y", Quote(choice.y) + " is not numeric; use one of " + Joined(numeric));
  }
  // "share2_mean" becomes "share2" and leads to share2_lo and share2_hi; "grew" has no such ending
  // and leads to grew_lo and grew_hi.
  const std::string stem = choice.y.ends_with("_mean")
                               ? choice.y.substr(0, choice.y.size() - std::string("_mean").size())
                               : choice.y;
  auto find = [&](const std::string& name) -> std::optional<std::size_t> {
    const auto& header = table.front();
    const auto at = std::find(header.begin(), header.end(), name);
    if (at == header.end()) return std::nullopt;
    return static_cast<std::size_t>(at - header.begin());
  };
  const auto lo = find(stem + "_lo"), hi = find(stem + "_hi");
  const auto x = choice.x ? std::optional(ColumnOf(table, *choice.x, "x", options)) : std::nullopt;
  const auto colour = choice.colour
                          ? std::optional(ColumnOf(table, *choice.colour, "color", options))
                          : std::nullopt;
  std::vector<std::size_t> facets;
  for (const auto& f : choice.facets)
    facets.push_back(ColumnOf(table, f, "facet", options));

  // subspan(1) skips the header row. The lambda states its return type so that it hands back the
  // row by reference; a deduced type would copy it.
  return ChartOfSources(
      choice, std::span(table).subspan(1), [](const TextRow& row) -> const TextRow& { return row; },
      x, colour, facets,
      [&](const TextRow& row, ChartDatum& datum) {
        const auto value = NumberIn(row[y]);
        if (!value) return false;  // no value for this cell (a deviation of one run)
        datum.y = *value;
        // An interval is all or nothing: it needs both columns, and if either end is blank or not
        // a number both are cleared, while the datum itself stays.
        if (lo && hi) {
          datum.lo = NumberIn(row[*lo]);
          datum.hi = NumberIn(row[*hi]);
          if (!datum.lo || !datum.hi) datum.lo = datum.hi = std::nullopt;
        }
        return true;
      });
}

ChartInput ChartOfValues(const std::vector<CellValues>& cells, const std::vector<std::string>& by,
                         const ChartChoice& choice) {
  // Gives the position of an option in `by`, which is also its position in each cell's values. The
  // name has to be in `by`: the search yields by.size() otherwise, which is past the end of the
  // values.
  auto indexOf = [&](const std::optional<std::string>& name) -> std::optional<std::size_t> {
    if (!name) return std::nullopt;
    return static_cast<std::size_t>(std::find(by.begin(), by.end(), *name) - by.begin());
  };
  const auto x = indexOf(choice.x), colour = indexOf(choice.colour);
  std::vector<std::size_t> facets;
  for (const auto& f : choice.facets)
    facets.push_back(*indexOf(f));
  return ChartOfSources(
      choice, std::span(cells),
      [](const CellValues& cell) -> const std::vector<std::string>& { return cell.values; }, x,
      colour, facets,
      [](const CellValues& cell, ChartDatum& datum) {
        // The datum carries the runs' own values in place of a single y and interval, and no cell
        // is left out, not even one without samples.
        datum.samples = cell.samples;
        return true;
      });
}

}  // namespace trelvane
