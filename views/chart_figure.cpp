/*
 * Turns one ChartInput into a picture: a title, a legend, a grid of panels and a caption. The
 * constructor runs Layout, which measures the texts and fixes the sizes, the shared value range
 * and the histogram's bins; Draw then only reads these. Each datum names its x level, series and
 * facet by string, and XPosition, ColourOf and PlotArea turn the names into places. DrawPanel
 * picks its facet's data, sets up the axes and passes them to the function for the chart's kind.
 * Fonts are measured on construction, so a QGuiApplication must exist by then.
 */
#include "views/chart_figure.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace trelvane {
namespace {

constexpr int kMargin = 8;
constexpr int kYTitleWidth = 20;   // the values' title, turned along the left edge
constexpr int kStripHeight = 17;   // a panel's title
constexpr int kXTicksHeight = 16;  // a panel's x tick labels
constexpr int kXTitleHeight = 20;
constexpr int kPanelGap = 10;
// Room left of a plot for its value labels; a heatmap measures its row names instead.
constexpr int kTickLabelWidth = 40;
constexpr int kLegendRow = 18;
constexpr std::size_t kMostDots = 24;  // a line shows its points up to this many
// Stands for "no such place": a name missing from the x levels, or a tile with no neighbour on one
// side.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// These kinds read a datum's samples; the others read its y, lo and hi.
bool IsDistribution(ChartKind kind) {
  return kind == ChartKind::Hist || kind == ChartKind::Ecdf || kind == ChartKind::Violin;
}

// Values along x of hist and ecdf; along y otherwise.
bool ValuesAlongX(ChartKind kind) {
  return kind == ChartKind::Hist || kind == ChartKind::Ecdf;
}

// Interpolates between the two nearest samples: for {1, 2, 3, 4} and p 0.25 the place is 0.75,
// which gives 1.75. `sorted` must be in ascending order and not empty, since size() - 1 would
// wrap. At p 1 the upper neighbour is held to the last sample.
double Quantile(const std::vector<double>& sorted, double p) {
  const double at = p * static_cast<double>(sorted.size() - 1);
  const auto i = static_cast<std::size_t>(std::floor(at));
  const std::size_t j = std::min(i + 1, sorted.size() - 1);
  return sorted[i] + (at - static_cast<double>(i)) * (sorted[j] - sorted[i]);
}

// The values' axis: their range and a little more, with round ticks inside it; a range given
// is kept as it is.
Axis PaddedAxis(double lo, double hi, bool given, double from, double to, int ticks, double& step) {
  // A single value has no width to scale by, so it gets some: 5 becomes 4.5 to 5.5, and 0, of
  // which a tenth is nothing, becomes -0.5 to 0.5.
  if (!(hi > lo)) {
    const double half = lo == 0.0 ? 0.5 : std::abs(lo) * 0.1;
    lo -= half;
    hi += half;
  }
  // The step comes from the range before padding, so the padding does not change which ticks are
  // chosen.
  step = TickStep(hi - lo, ticks);
  // 4% on either side: 0 to 10 is drawn as -0.4 to 10.4, which keeps the extreme values off the
  // frame.
  const double pad = given ? 0.0 : (hi - lo) * 0.04;
  return {lo - pad, hi + pad, from, to};
}

QColor Faded(QColor colour, int alpha) {
  colour.setAlpha(alpha);
  return colour;
}

}  // namespace

ChartFigure::ChartFigure(ChartInput input) : in_(std::move(input)) {
  // Layout reads in_, so it runs in the body, after the input has been moved into place.
  Layout();
}

// A chart without facets still has one panel, whose facet name is the empty string.
std::size_t ChartFigure::Panels() const {
  return std::max<std::size_t>(1, in_.facets.size());
}

// The place of the series in the legend's order, which also picks its colour. An unlisted name
// gives names.size(), one past the last; DrawHeatmap leaves such data out.
std::size_t ChartFigure::ColourOf(const std::string& name) const {
  const auto& names = in_.colour.names;
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Turns an x level's name into its place on the axis: its index for categories, its value for
// numeric levels, and the value's log10 on a log scale, so 100 lies at 2. When there are values
// there must be one for each name, above zero on a log scale. An unknown name gives NaN, which the
// drawing methods test for before they draw.
double ChartFigure::XPosition(const std::string& name) const {
  const auto& names = in_.x.names;
  const auto i =
      static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  if (i == names.size()) return kNan;
  if (in_.x.values.empty()) return static_cast<double>(i);
  return in_.logX ? std::log10(in_.x.values[i]) : in_.x.values[i];
}

// The ends of the x axis in XPosition's units, so already in log10 on a log scale.
ChartFigure::Range ChartFigure::XSpan() const {
  if (in_.x.values.empty()) {
    // Each category is one unit wide around its index: three names span -0.5 to 2.5.
    return {-0.5, static_cast<double>(std::max<std::size_t>(1, in_.x.names.size())) - 0.5};
  }
  Range r{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const auto& name : in_.x.names) {
    r.lo = std::min(r.lo, XPosition(name));
    r.hi = std::max(r.hi, XPosition(name));
  }
  // Half the narrowest gap on either side: the outer points and tiles stay inside.
  std::vector<double> at;
  for (const auto& name : in_.x.names)
    at.push_back(XPosition(name));
  std::sort(at.begin(), at.end());
  double gap = r.hi - r.lo;
  for (std::size_t i = 1; i < at.size(); ++i) {
    // Equal positions are passed over, as a gap of zero would leave no room for padding or slots.
    if (at[i] > at[i - 1]) gap = std::min(gap, at[i] - at[i - 1]);
  }
  // Bars and violins take a slot each; lines and points only a margin.
  const bool inSlots = in_.kind == ChartKind::Bar || in_.kind == ChartKind::Violin;
  // For points at 10 and 20 the gap is 10 and 6% of the range is 0.6, so the axis runs from 9.4 to
  // 20.6; bars at the same places get 5 to 25. A single level has no gap and gets 0.5 on either
  // side.
  const double pad = gap > 0 ? (inSlots ? gap / 2 : std::min(gap / 2, (r.hi - r.lo) * 0.06)) : 0.5;
  return {r.lo - pad, r.hi + pad};
}

// The lowest and highest value to be shown. A range given in the input wins over the data; on
// shared scales an empty facet name takes in the data of every panel.
ChartFigure::Range ChartFigure::ValueRange(const std::string& facet) const {
  if (in_.range) return {in_.range->first, in_.range->second};
  Range r{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  auto take = [&](double v) {
    // One NaN or infinity would make the whole axis useless, so such values do not count.
    if (!std::isfinite(v)) return;
    r.lo = std::min(r.lo, v);
    r.hi = std::max(r.hi, v);
  };
  for (const ChartDatum& d : in_.data) {
    if (!in_.freeScales && !facet.empty() && d.facet != facet) continue;
    if (in_.freeScales && d.facet != facet) continue;
    if (IsDistribution(in_.kind)) {
      for (const double v : d.samples)
        take(v);
    } else {
      take(d.y);
      // A tile shows y alone, so a heatmap's colours are not stretched to cover interval ends.
      // Elsewhere the ends count, so that whiskers and bands fit on the axis; a missing end falls
      // back to y.
      if (in_.kind != ChartKind::Heatmap) {
        take(d.lo.value_or(d.y));
        take(d.hi.value_or(d.y));
      }
    }
  }
  // Bars grow from zero, so zero has to be on their axis.
  if (in_.kind == ChartKind::Bar) take(0.0);
  // lo is still infinite only when no finite value was taken; 0 to 1 then gives the axes something
  // to draw.
  if (!std::isfinite(r.lo)) return {0.0, 1.0};
  return r;
}

// Works from the top down: the heights of title, legend and caption, then the grid of panels, then
// the total size. The value range comes next and the bins last, because they are cut from that
// range.
void ChartFigure::Layout() {
  const int width = kPageWidth;
  // The title is measured as wrapped within the margins, so a long one pushes everything below it
  // down.
  titleHeight_ = in_.title.empty() ? 0
                                   : QFontMetrics(Font(14, true))
                                             .boundingRect(QRect(0, 0, width - 2 * kMargin, 1000),
                                                           Qt::TextWordWrap, Text(in_.title))
                                             .height() +
                                         8;
  // The legend: a colour bar for a heatmap, else an entry per series, wrapped.
  if (in_.kind == ChartKind::Heatmap) {
    legendHeight_ = 36;
  } else if (in_.colour.names.size() > 1) {
    // A single series needs no legend, and DrawLegend draws none for it.
    const QFontMetrics metrics(Font(11));
    int x = kMargin + metrics.horizontalAdvance(Text(in_.colour.title)) + 10;
    int lines = 1;
    for (const auto& name : in_.colour.names) {
      // 22 pixels for the key and the space after it, the name, then 12 before the next entry.
      const int entry = 22 + metrics.horizontalAdvance(Text(name)) + 12;
      if (x + entry > width - kMargin) {
        ++lines;
        // Further lines are indented by 20, to set them apart from the line that holds the title.
        x = kMargin + 20;
      }
      x += entry;
    }
    legendHeight_ = lines * kLegendRow + 6;
  }
  const QFontMetrics small(Font(10));
  captionHeight_ = in_.caption.empty() ? 0
                                       : small.boundingRect(QRect(0, 0, width - 2 * kMargin, 1000),
                                                            Qt::TextWordWrap, Text(in_.caption))
                                                 .height() +
                                             6;

  // Panels wrapped into a grid as near square as the page allows.
  const std::size_t panels = Panels();
  // What the panels can share: the page less the turned title on the left and the right margin.
  const int usable = width - kYTitleWidth - kMargin;
  plotLeft_ = kTickLabelWidth;
  if (in_.kind == ChartKind::Heatmap) {
    const QFontMetrics metrics(Font(10));
    int widest = 0;
    for (const auto& name : in_.colour.names)
      widest = std::max(widest, metrics.horizontalAdvance(Text(name)));
    // The row names get the room they need plus 8, but at least 24 and no more than 120 pixels, so
    // that one long name cannot squeeze out the tiles.
    plotLeft_ = std::clamp(widest + 8, 24, 120);
    // The narrowest useful panel: the row names and 14 pixels for each column of tiles. As many
    // panels go side by side as fit at that width, up to four.
    const double least =
        plotLeft_ + 14.0 * static_cast<double>(std::max<std::size_t>(1, in_.x.names.size()));
    columns_ = std::clamp(static_cast<int>(usable / least), 1, 4);
  } else {
    // Seven panels give a root of 2.65, so three columns; the cap of four keeps panels from
    // getting too narrow.
    columns_ =
        std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(panels)))), 1, 4);
  }
  // Matters for heatmaps, whose column count above comes from the width and not from the number of
  // panels.
  columns_ = std::min<int>(columns_, static_cast<int>(panels));
  // Division rounded up: seven panels in three columns give (7 + 3 - 1) / 3 = 3 rows.
  rows_ = static_cast<int>((panels + static_cast<std::size_t>(columns_) - 1) /
                           static_cast<std::size_t>(columns_));
  panelWidth_ = (usable - (columns_ - 1) * kPanelGap) / static_cast<double>(columns_);
  const double plotWidth = panelWidth_ - plotLeft_;
  // Plots are 0.62 times as high as wide, within 90 to 300 pixels: a width of 200 gives 124.
  double plotHeight = std::clamp(plotWidth * 0.62, 90.0, 300.0);
  if (in_.kind == ChartKind::Heatmap) {
    const double rows = static_cast<double>(std::max<std::size_t>(1, in_.colour.names.size()));
    // A heatmap's height follows its rows. With 200 pixels for 5 columns a tile is 40 wide and 28
    // high, so 6 rows take 168; the lower limit of 12 is also the least height at which
    // DrawHeatmap writes a value in a tile.
    plotHeight =
        rows * std::clamp(plotWidth / std::max<double>(1, in_.x.names.size()) * 0.7, 12.0, 30.0);
  }
  const int strip = in_.facets.empty() ? 0 : kStripHeight;
  // PlotArea takes the strip and the tick labels off again to get back the plot's height, so the
  // two must change together.
  panelHeight_ = strip + plotHeight + kXTicksHeight;
  // PlotArea and Draw add up the same parts in the same order to find their places. A part added
  // here has to be added there too, or the panels and the texts below them overlap.
  const int height = titleHeight_ + legendHeight_ + kMargin +
                     static_cast<int>(std::ceil(rows_ * panelHeight_ + (rows_ - 1) * kPanelGap)) +
                     kXTitleHeight + captionHeight_ + kMargin;
  size_ = QSize(width, height);

  shared_ = ValueRange("");
  if (in_.kind == ChartKind::Hist) {
    // Bins of a round width, about 24 over the values; whole numbers get whole bins.
    bool whole = true;
    for (const ChartDatum& d : in_.data) {
      for (const double v : d.samples)
        whole = whole && v == std::floor(v);
    }
    // The floor of 1e-12 keeps the width above zero when all the samples are equal. All series and
    // panels use this one width, so their shapes can be compared.
    binWidth_ = TickStep(std::max(shared_.hi - shared_.lo, 1e-12), 24);
    // A bin narrower than 1 would leave gaps between whole numbers, so the width is rounded and is
    // at least 1.
    if (whole) binWidth_ = std::max(1.0, std::round(binWidth_));
    // Starting half a unit below puts whole numbers in the middle of their bins: from -0.5 with
    // width 1, the value 3 falls in the bin from 2.5 to 3.5.
    binOrigin_ = whole ? std::floor(shared_.lo) - 0.5 : shared_.lo;
  }
}

// The inner rectangle of panel p, without its title strip and labels; the drawing methods and
// XPixel place everything by it.
QRectF ChartFigure::PlotArea(std::size_t p) const {
  // Panels fill the grid row by row: with three columns, panel 3 is the first of the second row.
  const int column = static_cast<int>(p) % columns_;
  const int row = static_cast<int>(p) / columns_;
  const double left = kYTitleWidth + column * (panelWidth_ + kPanelGap);
  const double top = titleHeight_ + legendHeight_ + kMargin + row * (panelHeight_ + kPanelGap);
  const int strip = in_.facets.empty() ? 0 : kStripHeight;
  return QRectF(left + plotLeft_, top + strip, panelWidth_ - plotLeft_,
                panelHeight_ - strip - kXTicksHeight);
}

// Takes a value in the data's own units and applies the log itself, unlike the axes below, which
// are fed from XPosition. For points at 1, 2 and 24 the span is 0.5 to 24.5, so the value 1 lies
// 0.5 / 24, about 2%, across the plot.
double ChartFigure::XPixel(std::size_t p, double value) const {
  const QRectF area = PlotArea(p);
  const Range span = XSpan();
  const double at = in_.logX ? std::log10(value) : value;
  return area.left() + (at - span.lo) / (span.hi - span.lo) * area.width();
}

// The pixels between the two closest levels, the most that one level's marks can take without
// running into the next. Bars at 1, 2 and 24 span 0.5 to 24.5, so a slot is 1/24 of the plot.
double ChartFigure::SlotWidth(const QRectF& area) const {
  const Range span = XSpan();
  std::vector<double> at;
  for (const auto& name : in_.x.names)
    at.push_back(XPosition(name));
  std::sort(at.begin(), at.end());
  // The starting gap stands when there is only one level: that level then has the whole plot.
  double gap = in_.x.values.empty() ? 1.0 : span.hi - span.lo;
  for (std::size_t i = 1; i < at.size(); ++i) {
    if (at[i] > at[i - 1]) gap = std::min(gap, at[i] - at[i - 1]);
  }
  return gap / (span.hi - span.lo) * area.width();
}

// The background goes first, as it covers everything within size_. The painter needs no setting
// up, but its pen, brush and font are changed on return.
void ChartFigure::Draw(QPainter& painter) const {
  painter.fillRect(QRect(QPoint(0, 0), size_), Qt::white);
  painter.setPen(Qt::black);
  if (!in_.title.empty()) {
    painter.setFont(Font(14, true));
    painter.drawText(QRect(kMargin, 2, size_.width() - 2 * kMargin, titleHeight_),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, Text(in_.title));
  }
  DrawLegend(painter);
  for (std::size_t p = 0; p < Panels(); ++p)
    DrawPanel(painter, p);
  // The axes' titles, once for all panels.
  const double panelsTop = titleHeight_ + legendHeight_ + kMargin;
  const double panelsBottom = panelsTop + rows_ * panelHeight_ + (rows_ - 1) * kPanelGap;
  const bool valuesAlongX = ValuesAlongX(in_.kind);
  // Histograms and cumulative curves have their values along x, so the titles change sides. The
  // log note is left off for them because their value axis is linear.
  std::string xTitle = valuesAlongX ? in_.valueTitle : in_.x.title;
  if (in_.logX && !valuesAlongX) xTitle += " (log scale)";
  std::string yTitle =
      valuesAlongX ? (in_.kind == ChartKind::Hist ? "share of runs" : "share of runs at or below")
                   : (in_.kind == ChartKind::Heatmap ? in_.colour.title : in_.valueTitle);
  painter.setPen(Qt::black);
  painter.setFont(Font(12, true));
  painter.drawText(QRectF(kYTitleWidth, panelsBottom, size_.width() - kYTitleWidth, kXTitleHeight),
                   Qt::AlignCenter, Text(xTitle));
  // The shift and the turn are undone by restore(); without it the caption would be drawn
  // sideways.
  painter.save();
  painter.translate(11, (panelsTop + panelsBottom) / 2);
  painter.rotate(-90);
  // After the turn the origin is the middle of the left edge and x runs up the page, so this
  // rectangle centres the title on the panels' height.
  painter.drawText(QRectF(-300, -10, 600, 20), Qt::AlignCenter, Text(yTitle));
  painter.restore();
  if (!in_.caption.empty()) {
    painter.setFont(Font(10));
    painter.setPen(QColor(60, 60, 60));
    painter.drawText(QRectF(kMargin, panelsBottom + kXTitleHeight + 2, size_.width() - 2 * kMargin,
                            captionHeight_),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Text(in_.caption));
  }
}

// Starts just below the title, in the height that Layout set aside.
void ChartFigure::DrawLegend(QPainter& painter) const {
  const int top = titleHeight_ + 4;
  painter.setPen(Qt::black);
  if (in_.kind == ChartKind::Heatmap) {
    // The colour bar over the values' range, with round ticks.
    painter.setFont(Font(11, true));
    const QFontMetrics metrics(Font(11, true));
    const int titleWidth = metrics.horizontalAdvance(Text(in_.valueTitle)) + 12;
    painter.drawText(QRect(kMargin, top, titleWidth, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     Text(in_.valueTitle));
    const double left = kMargin + titleWidth, barWidth = 240;
    // The strips are a pixel apart but 1.2 wide, so they overlap and show no seams. Dividing by
    // 239 makes the first exactly 0 and the last exactly 1, the two ends of the colour scale.
    for (int i = 0; i < static_cast<int>(barWidth); ++i) {
      painter.fillRect(QRectF(left + i, top + 2, 1.2, 10), SequentialColour(i / (barWidth - 1)));
    }
    double step = 0.0;
    // Called for the step alone; the bar keeps the exact ends of the range and not rounded ones.
    NiceAxis(shared_.lo, shared_.hi, 0, 1, 4, step);
    painter.setFont(Font(10));
    // If all values are equal the axis is given a length of 1, so that placing a tick does not
    // divide by zero.
    const Axis bar{shared_.lo, shared_.hi > shared_.lo ? shared_.hi : shared_.lo + 1, left,
                   left + barWidth};
    // Begins at the first multiple of the step inside the range: from 0.13 with step 0.05 that is
    // 0.15. The small terms keep a tick that rounding has put just outside either end.
    for (double v = std::ceil(shared_.lo / step - 1e-9) * step; v <= shared_.hi + step * 1e-6;
         v += step) {
      const double x = bar.At(v);
      painter.drawLine(QPointF(x, top + 12), QPointF(x, top + 15));
      painter.drawText(QRectF(x - 30, top + 15, 60, 14), Qt::AlignCenter, Text(TickText(v, step)));
    }
    // A fitted scale differs from chart to chart, so its ends are written out; a given range needs
    // no such note.
    if (!in_.range) {
      painter.drawText(
          QRectF(left + barWidth + 10, top, 300, 14), Qt::AlignLeft | Qt::AlignVCenter,
          Text("fitted to the data: " + Short(shared_.lo) + " to " + Short(shared_.hi)));
    }
    return;
  }
  if (in_.colour.names.size() <= 1) return;
  const QFontMetrics metrics(Font(11));
  painter.setFont(Font(11, true));
  painter.drawText(QRect(kMargin, top, 400, kLegendRow), Qt::AlignLeft | Qt::AlignVCenter,
                   Text(in_.colour.title));
  painter.setFont(Font(11));
  int x = kMargin + QFontMetrics(Font(11, true)).horizontalAdvance(Text(in_.colour.title)) + 10;
  int y = top;
  for (std::size_t i = 0; i < in_.colour.names.size(); ++i) {
    const QString name = Text(in_.colour.names[i]);
    const int entry = 22 + metrics.horizontalAdvance(name) + 12;
    // Moves to a new line before an entry that would cross the right margin, so a key and its name
    // stay together.
    if (x + entry > size_.width() - kMargin) {
      y += kLegendRow;
      x = kMargin + 20;
    }
    const QColor colour = CategoryColour(i);
    // The key looks like the marks: a stroke for lines and cumulative curves, a square for the
    // rest.
    if (in_.kind == ChartKind::Line || in_.kind == ChartKind::Ecdf) {
      painter.setPen(QPen(colour, 2.5));
      painter.drawLine(x, y + kLegendRow / 2, x + 18, y + kLegendRow / 2);
    } else {
      painter.fillRect(QRect(x + 3, y + 3, 12, 12), colour);
    }
    painter.setPen(Qt::black);
    painter.drawText(QRect(x + 22, y, entry, kLegendRow), Qt::AlignLeft | Qt::AlignVCenter, name);
    x += entry;
  }
}

// Draws the grid lines and labels of a linear axis. It is called before the data are drawn, so the
// grid lies beneath them. `step` must be above zero or the loop would not end.
void ChartFigure::DrawValueAxis(QPainter& painter, const QRectF& area, double lo, double hi,
                                double step, bool vertical) const {
  painter.setFont(Font(10));
  // Qt's y grows downwards, so a vertical axis runs from the bottom to the top edge to put larger
  // values higher.
  const Axis axis =
      vertical ? Axis{lo, hi, area.bottom(), area.top()} : Axis{lo, hi, area.left(), area.right()};
  // The ends are usually padded and not round: 3.8 to 9.2 with step 2 gives ticks at 4, 6 and 8.
  for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-6; v += step) {
    const double at = axis.At(v);
    painter.setPen(QColor(228, 228, 228));
    if (vertical) {
      painter.drawLine(QPointF(area.left(), at), QPointF(area.right(), at));
      painter.setPen(Qt::black);
      // The label sits in the room left of the plot, ending 4 pixels short of it, with its middle
      // on the grid line.
      painter.drawText(QRectF(area.left() - kTickLabelWidth, at - 7, kTickLabelWidth - 4, 14),
                       Qt::AlignRight | Qt::AlignVCenter, Text(TickText(v, step)));
    } else {
      painter.drawLine(QPointF(at, area.top()), QPointF(at, area.bottom()));
      painter.setPen(Qt::black);
      painter.drawText(QRectF(at - 30, area.bottom() + 2, 60, 14), Qt::AlignCenter,
                       Text(TickText(v, step)));
    }
  }
}

// Labels the levels themselves for categories, bars and violins, and round numbers for lines and
// points over numeric levels. Heatmaps do not come here; they label their own tiles.
void ChartFigure::DrawXAxis(QPainter& painter, const QRectF& area) const {
  painter.setFont(Font(10));
  const Range span = XSpan();
  const Axis x{span.lo, span.hi, area.left(), area.right()};
  // Bars and violins stand at their levels: each level is labelled where it stands.
  const bool atLevels = in_.kind == ChartKind::Bar || in_.kind == ChartKind::Violin;
  if (in_.x.values.empty() || atLevels) {
    // A label per level, thinned to what fits.
    const QFontMetrics metrics(Font(10));
    int widest = 1;
    for (const auto& name : in_.x.names)
      widest = std::max(widest, metrics.horizontalAdvance(Text(name)) + 6);
    // The pixels a label can count on: an equal share for categories, the narrowest gap for
    // numeric levels.
    const double slot = in_.x.values.empty()
                            ? area.width() / std::max<double>(1, in_.x.names.size())
                            : SlotWidth(area);
    // Labels 50 pixels wide in slots of 20 give 2.5, rounded up to 3, so every third level is
    // labelled.
    const auto every = static_cast<std::size_t>(std::max(1.0, std::ceil(widest / slot)));
    painter.setPen(Qt::black);
    for (std::size_t i = 0; i < in_.x.names.size(); i += every) {
      const double at = x.At(XPosition(in_.x.names[i]));
      painter.drawLine(QPointF(at, area.bottom()), QPointF(at, area.bottom() + 3));
      painter.drawText(QRectF(at - widest / 2.0 - 20, area.bottom() + 2, widest + 40, 14),
                       Qt::AlignCenter, Text(in_.x.names[i]));
    }
    return;
  }
  // Numeric: round ticks by value, or 1, 2 and 5 times powers of ten on a log scale.
  std::vector<double> ticks;
  // About one tick for each 60 pixels, so 300 pixels ask for 5, and never fewer than three.
  const double step =
      in_.logX ? 1.0
               : TickStep(span.hi - span.lo, std::max(3, static_cast<int>(area.width() / 60)));
  if (in_.logX) {
    // The span is in log10 here. Starting a power early and dropping what lies outside also
    // catches ticks such as 5 in a span that starts between 1 and 10: 20 is tried as 1 + 0.301.
    for (int e = static_cast<int>(std::floor(span.lo)) - 1; e <= std::ceil(span.hi); ++e) {
      for (const double m : {1.0, 2.0, 5.0}) {
        const double v = std::log10(m) + e;
        if (v >= span.lo && v <= span.hi) ticks.push_back(v);
      }
    }
  } else {
    for (double v = std::ceil(span.lo / step - 1e-9) * step; v <= span.hi + 1e-9 * step; v += step)
      ticks.push_back(v);
  }
  for (const double v : ticks) {
    const double at = x.At(v);
    painter.setPen(QColor(228, 228, 228));
    painter.drawLine(QPointF(at, area.top()), QPointF(at, area.bottom()));
    painter.setPen(Qt::black);
    painter.drawLine(QPointF(at, area.bottom()), QPointF(at, area.bottom() + 3));
    // Ticks on a log scale are held as exponents, so they are raised back to the data's units for
    // the label.
    const std::string label = in_.logX ? Short(std::pow(10.0, v)) : TickText(v, step);
    painter.drawText(QRectF(at - 30, area.bottom() + 2, 60, 14), Qt::AlignCenter, Text(label));
  }
}

// Axes first, then the data, then the frame, so that the marks cover the grid and the frame stays
// whole.
void ChartFigure::DrawPanel(QPainter& painter, std::size_t p) const {
  const QRectF area = PlotArea(p);
  // Without facets only data with an empty facet name match.
  const std::string facet = in_.facets.empty() ? "" : in_.facets[p];
  std::vector<const ChartDatum*> data;
  for (const ChartDatum& d : in_.data) {
    if (d.facet == facet) data.push_back(&d);
  }
  if (!in_.facets.empty()) {
    painter.fillRect(QRectF(area.left(), area.top() - kStripHeight, area.width(), kStripHeight - 1),
                     QColor(235, 235, 235));
    painter.setPen(Qt::black);
    painter.setFont(Font(10));
    painter.drawText(
        QRectF(area.left() + 3, area.top() - kStripHeight, area.width() - 6, kStripHeight - 1),
        Qt::AlignCenter,
        QFontMetrics(Font(10)).elidedText(Text(facet), Qt::ElideRight,
                                          static_cast<int>(area.width() - 6)));
  }
  // With free scales each panel is fitted to its own data, unless a range was given; otherwise all
  // panels use the one from Layout and can be compared.
  const Range values = in_.freeScales && !in_.range ? ValueRange(facet) : shared_;
  double step = 0.0;
  if (in_.kind == ChartKind::Heatmap) {
    DrawHeatmap(painter, data, area);
  } else if (ValuesAlongX(in_.kind)) {
    // Fills in `step` as it builds the axis, so it has to come before DrawValueAxis. About 70
    // pixels are allowed for each tick along x, and 40 for each up the side further down.
    const Axis x = PaddedAxis(values.lo, values.hi, in_.range.has_value(), area.left(),
                              area.right(), std::max(2, static_cast<int>(area.width() / 70)), step);
    DrawValueAxis(painter, area, x.lo, x.hi, step, false);
    if (in_.kind == ChartKind::Hist) {
      // The tallest bin of any series sets the scale.
      double tallest = 0.0;
      for (const ChartDatum* d : data) {
        for (const double c : Bins(d->samples))
          tallest = std::max(tallest, c);
      }
      double yStep = 0.0;
      // The floor keeps the axis from having no length in a panel without samples.
      const Axis y = NiceAxis(0.0, std::max(tallest, 1e-9), area.bottom(), area.top(), 4, yStep);
      DrawValueAxis(painter, area, y.lo, y.hi, yStep, true);
      DrawHistogram(painter, data, area, x, y);
    } else {
      // Shares run from 0 to 1 whatever the data, so this axis is fixed, with a line at each
      // quarter.
      DrawValueAxis(painter, area, 0.0, 1.0, 0.25, true);
      DrawEcdf(painter, data, area, x);
    }
  } else {
    const Axis y = PaddedAxis(values.lo, values.hi, in_.range.has_value(), area.bottom(),
                              area.top(), std::max(3, static_cast<int>(area.height() / 40)), step);
    DrawValueAxis(painter, area, y.lo, y.hi, step, true);
    DrawXAxis(painter, area);
    painter.save();
    // A given range may leave data outside the plot, and these are cut off. The 6 spare pixels let
    // a dot on the very edge show whole; restore() ends the clipping before the frame is drawn.
    painter.setClipRect(area.adjusted(-6, -6, 6, 6));
    if (in_.kind == ChartKind::Line) DrawLines(painter, data, area, y);
    if (in_.kind == ChartKind::Point) DrawPoints(painter, data, area, y);
    if (in_.kind == ChartKind::Bar) DrawBars(painter, data, area, y);
    if (in_.kind == ChartKind::Violin) DrawViolins(painter, data, area, y);
    painter.restore();
  }
  painter.setPen(QColor(90, 90, 90));
  // drawRect fills with the current brush, so a brush left over from the marks would paint over
  // the plot.
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area);
}

// Draws each series as a shaded band from lo to hi with the line of its y values on top.
void ChartFigure::DrawLines(QPainter& painter, const std::vector<const ChartDatum*>& data,
                            const QRectF& area, const Axis& y) const {
  const Range span = XSpan();
  const Axis x{span.lo, span.hi, area.left(), area.right()};
  painter.setRenderHint(QPainter::Antialiasing);
  // Runs once with an empty name when there are no series, which matches data that name none.
  for (std::size_t s = 0; s < std::max<std::size_t>(1, in_.colour.names.size()); ++s) {
    const std::string name = in_.colour.names.empty() ? "" : in_.colour.names[s];
    std::vector<const ChartDatum*> line;
    for (const ChartDatum* d : data) {
      if (d->colour == name && std::isfinite(XPosition(d->x)) && std::isfinite(d->y))
        line.push_back(d);
    }
    // The points are joined in the order they are stored, so unsorted data would make the line
    // double back.
    std::sort(line.begin(), line.end(), [&](const ChartDatum* a, const ChartDatum* b) {
      return XPosition(a->x) < XPosition(b->x);
    });
    const QColor colour = CategoryColour(s);
    // The band goes out along the upper ends and back along the lower ones, which closes it into
    // one outline. Where lo and hi are missing both are y, and the band has no area.
    QPolygonF band, mean;
    for (const ChartDatum* d : line)
      band << QPointF(x.At(XPosition(d->x)), y.At(d->hi.value_or(d->y)));
    for (auto d = line.rbegin(); d != line.rend(); ++d)
      band << QPointF(x.At(XPosition((*d)->x)), y.At((*d)->lo.value_or((*d)->y)));
    for (const ChartDatum* d : line)
      mean << QPointF(x.At(XPosition(d->x)), y.At(d->y));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Faded(colour, 60));
    painter.drawPolygon(band);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 2.0));
    painter.drawPolyline(mean);
    if (line.size() <= kMostDots) {
      painter.setBrush(colour);
      for (const QPointF& at : mean)
        painter.drawEllipse(at, 2.2, 2.2);
      painter.setBrush(Qt::NoBrush);
    }
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
}

// Draws each datum as a dot, with a whisker when both of its ends are known.
void ChartFigure::DrawPoints(QPainter& painter, const std::vector<const ChartDatum*>& data,
                             const QRectF& area, const Axis& y) const {
  const Range span = XSpan();
  const Axis x{span.lo, span.hi, area.left(), area.right()};
  const std::size_t series = std::max<std::size_t>(1, in_.colour.names.size());
  // The distance between series at one level. Three series in a slot of 20 pixels stand 20 * 0.6 /
  // 3 = 4 apart; in wide slots the limit of 8 keeps them together as a group.
  const double dodge = std::min(8.0, SlotWidth(area) * 0.6 / static_cast<double>(series));
  painter.setRenderHint(QPainter::Antialiasing);
  for (const ChartDatum* d : data) {
    const double px = XPosition(d->x);
    if (!std::isfinite(px) || !std::isfinite(d->y)) continue;
    const std::size_t s = in_.colour.names.empty() ? 0 : ColourOf(d->colour);
    // Centres the group on its level: three series are moved by -1, 0 and 1 times the distance,
    // two by -0.5 and 0.5.
    const double at = x.At(px) + (static_cast<double>(s) - (series - 1) / 2.0) * dodge;
    const QColor colour = CategoryColour(s);
    if (d->lo && d->hi) {
      painter.setPen(QPen(colour, 1.5));
      Whisker(painter, QPointF(at, y.At(*d->lo)), QPointF(at, y.At(*d->hi)), false);
    }
    // The white rim keeps dots apart where they overlap. The whisker is drawn before, so the dot
    // covers its middle.
    painter.setPen(QPen(Qt::white, 0.8));
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(at, y.At(d->y)), 3.5, 3.5);
  }
  painter.setBrush(Qt::NoBrush);
  painter.setRenderHint(QPainter::Antialiasing, false);
}

// Draws the series of a level side by side, with black whiskers over the bars so that they show
// against any colour.
void ChartFigure::DrawBars(QPainter& painter, const std::vector<const ChartDatum*>& data,
                           const QRectF& area, const Axis& y) const {
  const Range span = XSpan();
  const Axis x{span.lo, span.hi, area.left(), area.right()};
  const std::size_t series = std::max<std::size_t>(1, in_.colour.names.size());
  // A fifth of the slot stays empty between levels. A slot of 60 pixels with three series gives 16
  // to each, with centres at -16, 0 and 16.
  const double width = SlotWidth(area) * 0.8 / static_cast<double>(series);
  // Bars start from zero, or from the nearer end of the axis when zero is not on it: with a range
  // of 0.2 to 1 they start at 0.2.
  const double base = y.At(std::clamp(0.0, y.lo, y.hi));
  for (const ChartDatum* d : data) {
    const double px = XPosition(d->x);
    if (!std::isfinite(px) || !std::isfinite(d->y)) continue;
    const std::size_t s = in_.colour.names.empty() ? 0 : ColourOf(d->colour);
    const double centre = x.At(px) + (static_cast<double>(s) - (series - 1) / 2.0) * width;
    const double top = y.At(d->y);
    // min() and abs() make bars below zero hang down from the base. A pixel is left between
    // neighbours, but a bar is at least one pixel wide.
    painter.fillRect(QRectF(centre - width / 2 + 0.5, std::min(top, base), std::max(1.0, width - 1),
                            std::abs(base - top)),
                     CategoryColour(s));
    if (d->lo && d->hi) {
      painter.setPen(QPen(Qt::black, 1.2));
      Whisker(painter, QPointF(centre, y.At(*d->lo)), QPointF(centre, y.At(*d->hi)), false);
    }
  }
}

// Colours a tile for each datum on a scale shared by all panels. Its axes run over the edges of
// the tiles and not over XSpan, so the tiles fill the plot from side to side.
void ChartFigure::DrawHeatmap(QPainter& painter, const std::vector<const ChartDatum*>& data,
                              const QRectF& area) const {
  // Tile edges halfway between neighbouring levels: numeric levels are spaced by their values.
  auto edges = [&](const ChartLevels& levels, bool log) {
    const std::size_t n = std::max<std::size_t>(1, levels.names.size());
    std::vector<double> at(n);
    for (std::size_t i = 0; i < n; ++i) {
      at[i] = levels.values.empty() ? static_cast<double>(i)
                                    : (log ? std::log10(levels.values[i]) : levels.values[i]);
    }
    // Sorts indices and not levels, so the result can be stored in the levels' own order and
    // looked up by index.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](auto a, auto b) { return at[a] < at[b]; });
    std::vector<std::pair<double, double>> span(n);
    for (std::size_t k = 0; k < n; ++k) {
      const double here = at[order[k]];
      const double before = k > 0 ? (here + at[order[k - 1]]) / 2 : kNan;
      const double after = k + 1 < n ? (here + at[order[k + 1]]) / 2 : kNan;
      // An outer tile reaches as far outwards as it does inwards: levels 1, 2 and 24 get edges at
      // 0.5, 1.5, 13 and 35. A lone level has no neighbour and takes half a unit on either side.
      const double lo =
          std::isfinite(before) ? before : (std::isfinite(after) ? 2 * here - after : here - 0.5);
      const double hi =
          std::isfinite(after) ? after : (std::isfinite(before) ? 2 * here - before : here + 0.5);
      span[order[k]] = {lo, hi};
    }
    return span;
  };
  const auto columns = edges(in_.x, in_.logX);
  // Rows evenly: their labels stay readable; the columns carry the numeric spacing.
  const auto rows = edges(ChartLevels{in_.colour.title, in_.colour.names, {}}, false);
  double xLo = 1e300, xHi = -1e300, yLo = 1e300, yHi = -1e300;
  for (const auto& [lo, hi] : columns) {
    xLo = std::min(xLo, lo);
    xHi = std::max(xHi, hi);
  }
  for (const auto& [lo, hi] : rows) {
    yLo = std::min(yLo, lo);
    yHi = std::max(yHi, hi);
  }
  const Axis x{xLo, xHi, area.left(), area.right()};
  // The first row lies at the bottom, as values do on the other charts.
  const Axis y{yLo, yHi, area.bottom(), area.top()};
  // This gray stays visible where a pair of levels has no datum.
  painter.fillRect(area, QColor(225, 225, 225));
  // With equal values the divisor is 1, so every tile is at 0 on the scale instead of dividing by
  // zero.
  const double span = shared_.hi > shared_.lo ? shared_.hi - shared_.lo : 1.0;
  painter.setFont(Font(9));
  const QFontMetrics metrics(Font(9));
  for (const ChartDatum* d : data) {
    const auto c = static_cast<std::size_t>(
        std::find(in_.x.names.begin(), in_.x.names.end(), d->x) - in_.x.names.begin());
    const std::size_t r = in_.colour.names.empty() ? 0 : ColourOf(d->colour);
    // Leaves out data whose level is not listed, for which the search gives an index past the end,
    // and those without a finite value.
    if (c >= columns.size() || r >= rows.size() || !std::isfinite(d->y)) continue;
    const QRectF tile(QPointF(x.At(columns[c].first), y.At(rows[r].second)),
                      QPointF(x.At(columns[c].second), y.At(rows[r].first)));
    const QColor colour = SequentialColour((d->y - shared_.lo) / span);
    painter.fillRect(tile, colour);
    const QString label = Text(Short(d->y, 2));
    // A value is written only where it fits in its tile, in black on light colours and white on
    // dark ones.
    if (tile.width() >= metrics.horizontalAdvance(label) + 4 && tile.height() >= 12) {
      painter.setPen(colour.lightness() > 130 ? Qt::black : Qt::white);
      painter.drawText(tile, Qt::AlignCenter, label);
    }
  }
  // Row names down the left, column names (or value ticks) along the bottom.
  painter.setPen(Qt::black);
  painter.setFont(Font(10));
  const double rowHeight = area.height() / std::max<double>(1, rows.size());
  // Names need 12 pixels each: rows 5 pixels high give 2.4, rounded up to every third name.
  const auto every = static_cast<std::size_t>(std::max(1.0, std::ceil(12.0 / rowHeight)));
  for (std::size_t r = 0; r < in_.colour.names.size(); r += every) {
    const double mid = y.At((rows[r].first + rows[r].second) / 2);
    painter.drawText(QRectF(area.left() - plotLeft_, mid - 7, plotLeft_ - 4, 14),
                     Qt::AlignRight | Qt::AlignVCenter, Text(in_.colour.names[r]));
  }
  const QFontMetrics labels(Font(10));
  double lastRight = -1e300;
  std::vector<std::size_t> byPlace(in_.x.names.size());
  std::iota(byPlace.begin(), byPlace.end(), 0);
  // From left to right, whatever order the levels were given in; the overlap test below compares
  // with the last label drawn and depends on this.
  std::sort(byPlace.begin(), byPlace.end(),
            [&](auto a, auto b) { return columns[a].first < columns[b].first; });
  for (const std::size_t c : byPlace) {
    const double mid = x.At((columns[c].first + columns[c].second) / 2);
    const double half = labels.horizontalAdvance(Text(in_.x.names[c])) / 2.0 + 2;
    if (mid - half < lastRight) continue;  // no overlapping labels
    painter.drawLine(QPointF(mid, area.bottom()), QPointF(mid, area.bottom() + 3));
    painter.drawText(QRectF(mid - half, area.bottom() + 2, 2 * half, 14), Qt::AlignCenter,
                     Text(in_.x.names[c]));
    lastRight = mid + half;
  }
}

// The share of the samples in each bin, counted from binOrigin_; the shares add up to 1. The
// result ends at the highest bin in use and is empty when there are no samples.
std::vector<double> ChartFigure::Bins(const std::vector<double>& samples) const {
  std::vector<double> shares;
  for (const double v : samples) {
    // The 1e-9 puts a value on an edge into the upper bin even if rounding left it a trace below.
    // Values under the origin count in the first bin, as a negative number cannot be an index.
    const auto bin =
        static_cast<std::size_t>(std::max(0.0, std::floor((v - binOrigin_) / binWidth_ + 1e-9)));
    if (shares.size() <= bin) shares.resize(bin + 1);
    shares[bin] += 1.0 / static_cast<double>(samples.size());
  }
  return shares;
}

// Draws each series as one outline over its bins, with the bins that DrawPanel used to scale the y
// axis. `counts` holds shares, not numbers of samples.
void ChartFigure::DrawHistogram(QPainter& painter, const std::vector<const ChartDatum*>& data,
                                const QRectF& area, const Axis& x, const Axis& y) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const double origin = binOrigin_;
  for (const ChartDatum* d : data) {
    if (d->samples.empty()) continue;
    const std::vector<double> counts = Bins(d->samples);
    const std::size_t s = in_.colour.names.empty() ? 0 : ColourOf(d->colour);
    const QColor colour = CategoryColour(s);
    QPolygonF outline;
    // Starts on the base line, adds the two upper corners of each bin and comes back down after
    // the last, so the shape closes along the base.
    outline << QPointF(x.At(origin), y.At(0));
    for (std::size_t b = 0; b < counts.size(); ++b) {
      const double left = origin + binWidth_ * static_cast<double>(b);
      outline << QPointF(x.At(left), y.At(counts[b]))
              << QPointF(x.At(left + binWidth_), y.At(counts[b]));
    }
    outline << QPointF(x.At(origin + binWidth_ * static_cast<double>(counts.size())), y.At(0));
    painter.setPen(QPen(colour, 1.5));
    // Several series are drawn fainter, so that those behind show through.
    painter.setBrush(Faded(colour, in_.colour.names.size() > 1 ? 70 : 150));
    painter.save();
    // The bins cover all the samples, and a given range may be narrower.
    painter.setClipRect(area);
    painter.drawPolygon(outline);
    painter.restore();
  }
  painter.setBrush(Qt::NoBrush);
  painter.setRenderHint(QPainter::Antialiasing, false);
}

// Draws the share of samples at or below each value as a staircase that climbs from 0 at the left
// edge to 1 at the right.
void ChartFigure::DrawEcdf(QPainter& painter, const std::vector<const ChartDatum*>& data,
                           const QRectF& area, const Axis& x) const {
  const Axis y{0.0, 1.0, area.bottom(), area.top()};
  painter.setRenderHint(QPainter::Antialiasing);
  for (const ChartDatum* d : data) {
    if (d->samples.empty()) continue;
    std::vector<double> sorted = d->samples;
    std::sort(sorted.begin(), sorted.end());
    const double n = static_cast<double>(sorted.size());
    QPolygonF steps;
    steps << QPointF(area.left(), y.At(0));
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      // Only the last of equal samples makes a step, at its full height: {2, 2, 5} rises to 2/3 at
      // 2 and to 1 at 5.
      if (i + 1 < sorted.size() && sorted[i + 1] == sorted[i]) continue;  // ties: one step
      // First level to the new value at the old height, then straight up.
      steps << QPointF(x.At(sorted[i]), steps.back().y())
            << QPointF(x.At(sorted[i]), y.At((i + 1) / n));
    }
    steps << QPointF(area.right(), y.At(1));
    const std::size_t s = in_.colour.names.empty() ? 0 : ColourOf(d->colour);
    painter.setPen(QPen(CategoryColour(s), 2));
    painter.drawPolyline(steps);
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
}

// Draws each datum's samples as a mirrored density curve, with the quartiles and the median
// inside. Data without samples are passed over, as Quantile and front() need at least one.
void ChartFigure::DrawViolins(QPainter& painter, const std::vector<const ChartDatum*>& data,
                              const QRectF& area, const Axis& y) const {
  const Range span = XSpan();
  const Axis x{span.lo, span.hi, area.left(), area.right()};
  const std::size_t series = std::max<std::size_t>(1, in_.colour.names.size());
  const double width = SlotWidth(area) * 0.9 / static_cast<double>(series);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const ChartDatum* d : data) {
    const double px = XPosition(d->x);
    if (!std::isfinite(px) || d->samples.empty()) continue;
    const std::size_t s = in_.colour.names.empty() ? 0 : ColourOf(d->colour);
    const double centre = x.At(px) + (static_cast<double>(s) - (series - 1) / 2.0) * width;
    std::vector<double> sorted = d->samples;
    std::sort(sorted.begin(), sorted.end());
    const double n = static_cast<double>(sorted.size());
    const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / n;
    double sd = 0.0;
    for (const double v : sorted)
      sd += (v - mean) * (v - mean);
    // The sample deviation divides by n - 1, which is zero for a single sample, so that case is
    // set to 0.
    sd = sorted.size() > 1 ? std::sqrt(sd / (n - 1)) : 0.0;
    const double iqr = Quantile(sorted, 0.75) - Quantile(sorted, 0.25);
    // The smaller of the two measures, so that a few far values do not smooth the shape away. When
    // the middle half of the samples is all one value, iqr is 0 and the deviation is used alone.
    const double spread = iqr > 0 ? std::min(sd, iqr / 1.34) : sd;
    // For 32 samples the power is 0.5, so the bandwidth is 0.45 times the spread.
    const double bandwidth = 0.9 * spread * std::pow(n, -0.2);  // Silverman's rule
    const QColor colour = CategoryColour(s);
    painter.setPen(QPen(colour.darker(130), 1));
    painter.setBrush(Faded(colour, 150));
    if (bandwidth <= 0) {
      // Every run gave the same value: a line across the slot.
      painter.setPen(QPen(colour, 3));
      painter.drawLine(QPointF(centre - width * 0.4, y.At(sorted[0])),
                       QPointF(centre + width * 0.4, y.At(sorted[0])));
      continue;
    }
    constexpr int kSteps = 48;
    std::vector<double> at(kSteps + 1), density(kSteps + 1);
    double most = 0.0;
    for (int k = 0; k <= kSteps; ++k) {
      // Evenly spaced from the least to the greatest sample, so the shape ends flat there and
      // shows no values that did not occur.
      at[k] = sorted.front() + (sorted.back() - sorted.front()) * k / kSteps;
      double sum = 0.0;
      for (const double v : sorted) {
        const double z = (at[k] - v) / bandwidth;
        sum += std::exp(-0.5 * z * z);
      }
      density[k] = sum;
      // The sum is at least 1 at the least sample, which counts itself in full, so dividing by
      // `most` is sound. Each shape is scaled to its own peak: widths compare within a violin, not
      // between two.
      most = std::max(most, sum);
    }
    QPolygonF shape;
    // Up the left side and down the right, which makes one closed outline. At its peak it takes
    // 0.45 of the width on either side, leaving a little space between neighbours.
    for (int k = 0; k <= kSteps; ++k)
      shape << QPointF(centre - density[k] / most * width * 0.45, y.At(at[k]));
    for (int k = kSteps; k >= 0; --k)
      shape << QPointF(centre + density[k] / most * width * 0.45, y.At(at[k]));
    painter.drawPolygon(shape);
    // The quartiles as a bar, the median as a white dot.
    painter.setPen(QPen(Qt::black, 3));
    painter.drawLine(QPointF(centre, y.At(Quantile(sorted, 0.25))),
                     QPointF(centre, y.At(Quantile(sorted, 0.75))));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(centre, y.At(Quantile(sorted, 0.5))), 2.5, 2.5);
  }
  painter.setBrush(Qt::NoBrush);
  painter.setRenderHint(QPainter::Antialiasing, false);
}

}  // namespace trelvane
