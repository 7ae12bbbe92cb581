/*
 * Lays a sweep's cells out as heatmap panels and paints them with a colour legend. The constructor
 * does the sorting work: it ranks the grouping options by their number of levels, gives the first
 * two to columns and rows, and files each cell under the panel that its remaining values name.
 * Drawing then only reads the result. Each panel gets the same columns and rows, and Size() and
 * PanelAt() rely on that when they measure the first panel for all.
 */
#include "views/summary_plots.h"

#include <algorithm>
#include <cmath>

namespace trelvane {
namespace {

constexpr int kCellWidth = 76;
constexpr int kCellHeight = 42;
constexpr int kMarginLeft = 96;   // row labels and the row title
constexpr int kPanelTop = 44;     // panel title and column labels
constexpr int kPanelBottom = 36;  // the column title
constexpr int kPanelGap = 24;
constexpr int kTitleHeight = 36;
constexpr int kLegendWidth = 130;
constexpr int kPanelsPerRow = 3;

}  // namespace

// Cells and legend both take their colours from here, so the scale shown matches the cells.
QColor ShareColour(double share) {
  return SequentialColour(share);
}

// Each cell has to hold a value for each option in `by`, in the same order, since the values are
// looked up by position.
HeatmapFigure::HeatmapFigure(std::string title, const std::vector<GroupingOption>& by,
                             const std::vector<ShareCell>& cells)
    : title_(std::move(title)) {
  // Levels of each grouping option, in the order the cells first show them.
  std::vector<std::vector<std::string>> levels(by.size());
  for (const auto& cell : cells) {
    for (std::size_t i = 0; i < by.size(); ++i) {
      if (std::find(levels[i].begin(), levels[i].end(), cell.values[i]) == levels[i].end())
        levels[i].push_back(cell.values[i]);
    }
  }
  // Option numbers, most levels first; the stable sort leaves ties in the order of `by`. With 2, 5
  // and 3 levels the order is 1, 2, 0: option 1 makes the columns, option 2 the rows, and option 0
  // splits the panels.
  std::vector<std::size_t> order(by.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return levels[a].size() > levels[b].size();
  });
  // -1 stands for an axis with no option. It gets one unnamed level, so a single grouping option
  // still makes a grid, one row high.
  const int x = order.size() > 0 ? static_cast<int>(order[0]) : -1;
  const int y = order.size() > 1 ? static_cast<int>(order[1]) : -1;
  xTitle_ = x >= 0 ? by[static_cast<std::size_t>(x)].title : "";
  yTitle_ = y >= 0 ? by[static_cast<std::size_t>(y)].title : "";
  auto names = [&](int option) {
    std::vector<std::string> out;
    if (option < 0) return std::vector<std::string>{""};
    for (const std::string& value : levels[static_cast<std::size_t>(option)])
      out.push_back(value);
    return out;
  };
  // The levels were gathered from these same cells, so the search finds its item and the result is
  // a valid index.
  auto indexOf = [&](int option, const std::string& item) {
    if (option < 0) return std::size_t{0};
    const auto& l = levels[static_cast<std::size_t>(option)];
    return static_cast<std::size_t>(std::find(l.begin(), l.end(), item) - l.begin());
  };
  for (const auto& cell : cells) {
    std::string panelTitle;
    // The title doubles as the panel's key: cells that agree on the options after the first two
    // build the same text and land in the same panel.
    for (std::size_t k = 2; k < order.size(); ++k) {
      const GroupingOption& group = by[order[k]];
      panelTitle += (panelTitle.empty() ? "" : ", ") + group.title + " " + cell.values[order[k]];
    }
    auto panel = std::find_if(panels_.begin(), panels_.end(),
                              [&](const HeatmapPanel& p) { return p.title == panelTitle; });
    if (panel == panels_.end()) {
      HeatmapPanel fresh;
      fresh.title = panelTitle;
      // The full level lists go in, not just those this panel's cells use, so the panels stay
      // equal in size and unfilled places stay empty.
      fresh.columns = names(x);
      fresh.rows = names(y);
      fresh.cells.assign(fresh.rows.size(),
                         std::vector<std::optional<ShareCell>>(fresh.columns.size()));
      panels_.push_back(fresh);
      // push_back may move the panels in memory, so the iterator is taken again.
      panel = panels_.end() - 1;
    }
    const std::size_t column = x >= 0 ? indexOf(x, cell.values[static_cast<std::size_t>(x)]) : 0;
    const std::size_t row = y >= 0 ? indexOf(y, cell.values[static_cast<std::size_t>(y)]) : 0;
    // A later cell with the same values replaces the earlier one.
    panel->cells[row][column] = cell;
  }
}

// Needs at least one panel, and so at least one cell given to the constructor. With 4 columns, 3
// rows and 5 panels, a panel is 400 by 206, they stand 3 across and 2 down, and the figure is 1394
// by 496.
QSize HeatmapFigure::Size() const {
  const HeatmapPanel& first = panels_.front();
  const int panelWidth = kMarginLeft + static_cast<int>(first.columns.size()) * kCellWidth;
  const int panelHeight =
      kPanelTop + static_cast<int>(first.rows.size()) * kCellHeight + kPanelBottom;
  const int across = std::min<int>(kPanelsPerRow, static_cast<int>(panels_.size()));
  // Rounds up, so that a part-filled last row counts: 5 panels give 7 / 3 = 2.
  const int down = (static_cast<int>(panels_.size()) + kPanelsPerRow - 1) / kPanelsPerRow;
  // The extra 16 pixels part the panels from the legend, which hangs on the right edge. The
  // minimum of 300 leaves the legend its height when there are few rows.
  return {across * panelWidth + (across - 1) * kPanelGap + kLegendWidth + 16,
          kTitleHeight + std::max(down * (panelHeight + kPanelGap), 300)};
}

// Fills row by row with the same panel measures as Size(), so the two have to change together. In
// the example there, panel 4 is second in the second row, at left 424 and top 266.
HeatmapFigure::PanelBox HeatmapFigure::PanelAt(std::size_t p) const {
  const HeatmapPanel& first = panels_.front();
  const int width = kMarginLeft + static_cast<int>(first.columns.size()) * kCellWidth;
  const int height = kPanelTop + static_cast<int>(first.rows.size()) * kCellHeight + kPanelBottom;
  return {static_cast<int>(p % kPanelsPerRow) * (width + kPanelGap),
          kTitleHeight + static_cast<int>(p / kPanelsPerRow) * (height + kPanelGap), width, height};
}

// The title goes first because it also paints the white background.
void HeatmapFigure::Draw(QPainter& painter) const {
  DrawTitle(painter);
  for (std::size_t p = 0; p < panels_.size(); ++p)
    DrawPanel(painter, panels_[p], PanelAt(p));
  DrawLegend(painter);
}

void HeatmapFigure::DrawTitle(QPainter& painter) const {
  const QSize size = Size();
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  painter.setPen(Qt::black);
  painter.setFont(Font(16, true));
  painter.drawText(QRect(8, 0, size.width() - 16, kTitleHeight), Qt::AlignVCenter, Text(title_));
}

void HeatmapFigure::DrawPanel(QPainter& painter, const HeatmapPanel& panel,
                              const PanelBox& box) const {
  const int gridLeft = box.left + kMarginLeft;
  const int gridTop = box.top + kPanelTop;
  painter.setPen(Qt::black);
  painter.setFont(Font(12, true));
  painter.drawText(QRect(gridLeft, box.top, box.width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   Text(panel.title));
  // This font also serves the row labels and the cells, as DrawCell sets none of its own.
  painter.setFont(Font(12));
  for (std::size_t c = 0; c < panel.columns.size(); ++c) {
    painter.drawText(
        QRect(gridLeft + static_cast<int>(c) * kCellWidth, box.top + 22, kCellWidth, 20),
        Qt::AlignCenter, Text(panel.columns[c]));
  }
  for (std::size_t r = 0; r < panel.rows.size(); ++r) {
    painter.drawText(
        QRect(box.left, gridTop + static_cast<int>(r) * kCellHeight, kMarginLeft - 6, kCellHeight),
        Qt::AlignRight | Qt::AlignVCenter, Text(panel.rows[r]));
    for (std::size_t c = 0; c < panel.columns.size(); ++c) {
      DrawCell(painter, panel.cells[r][c],
               QRect(gridLeft + static_cast<int>(c) * kCellWidth,
                     gridTop + static_cast<int>(r) * kCellHeight, kCellWidth, kCellHeight));
    }
  }
  // The axes' titles: the columns' under the grid, the rows' turned along its left side.
  painter.setFont(Font(12, true));
  painter.drawText(QRect(gridLeft, gridTop + static_cast<int>(panel.rows.size()) * kCellHeight,
                         static_cast<int>(panel.columns.size()) * kCellWidth, kPanelBottom),
                   Qt::AlignCenter, Text(xTitle_));
  // Moves the origin to the middle of the grid's height and turns it, so a text box centred on (0,
  // 0) reads upwards; restore() brings back upright drawing for the next panel.
  painter.save();
  painter.translate(box.left + 12, gridTop + static_cast<int>(panel.rows.size()) * kCellHeight / 2);
  painter.rotate(-90);
  painter.drawText(QRect(-100, -10, 200, 20), Qt::AlignCenter, Text(yTitle_));
  painter.restore();
}

void HeatmapFigure::DrawCell(QPainter& painter, const std::optional<ShareCell>& cell,
                             const QRect& box) const {
  // Grey with words keeps a combination without runs apart from one whose mean share is 0.
  if (!cell) {
    painter.fillRect(box, QColor(220, 220, 220));
    painter.drawText(box, Qt::AlignCenter, "no runs");
    return;
  }
  const QColor colour = ShareColour(cell->mean);
  painter.fillRect(box, colour);
  // The interval's half-width under the mean: how far the mean may be off.
  const std::string second =
      cell->halfWidth ? "\u00b1" + Fixed(*cell->halfWidth, 3) : "n=" + std::to_string(cell->runs);
  // Lightness runs from 0 to 255; dark text goes on the lighter colours and white on the rest, to
  // stay readable along the scale.
  painter.setPen(colour.lightness() > 140 ? Qt::black : Qt::white);
  // In a cell 42 high, the mean takes the pixels from 4 to 21 and the second line those from 19 to
  // 40.
  painter.drawText(box.adjusted(0, 4, 0, -kCellHeight / 2), Qt::AlignCenter,
                   Text(Fixed(cell->mean, 3)));
  painter.drawText(box.adjusted(0, kCellHeight / 2 - 2, 0, -2), Qt::AlignCenter, Text(second));
  // The next row label, the "no runs" text and the legend set no pen and count on black.
  painter.setPen(Qt::black);
}

void HeatmapFigure::DrawLegend(QPainter& painter) const {
  // The colour scale with its ticks.
  const int legendLeft = Size().width() - kLegendWidth;
  const int barTop = kTitleHeight + 30;
  const int barHeight = 200;
  painter.setFont(Font(12, true));
  painter.drawText(QRect(legendLeft, kTitleHeight, kLegendWidth, 24), Qt::AlignLeft,
                   "share of group 2");
  // One-pixel strips from share 1 at the top to 0 at the bottom; dividing by barHeight - 1 makes
  // the last strip exactly 0.
  for (int i = 0; i < barHeight; ++i) {
    painter.fillRect(QRect(legendLeft, barTop + i, 20, 1),
                     ShareColour(1.0 - static_cast<double>(i) / (barHeight - 1)));
  }
  painter.setFont(Font(11));
  for (int tick = 0; tick <= 4; ++tick) {
    // Uses the same 199-pixel span as the strips, so a tick meets its colour: 0.25 lies at 199 * 3
    // / 4 = 149 below the top.
    const int at = barTop + (barHeight - 1) * (4 - tick) / 4;
    painter.drawLine(legendLeft + 20, at, legendLeft + 25, at);
    painter.drawText(QRect(legendLeft + 28, at - 8, 60, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     Text(Fixed(tick / 4.0, 2)));
  }
  painter.drawText(QRect(legendLeft, barTop + barHeight + 8, kLegendWidth, 48),
                   Qt::AlignLeft | Qt::TextWordWrap, "cell: mean\n\u00b1 95% half-width");
}

template <typename Figure>
std::string FigurePng(const Figure& figure) {
  return Picture(figure, PictureFormat::Png);
}

template <typename Figure>
std::string FigureSvg(const Figure& figure) {
  return Picture(figure, PictureFormat::Svg);
}

// The header only declares the templates, so other sources link against these instances. Another
// figure type needs its own pair here.
template std::string FigurePng(const HeatmapFigure&);
template std::string FigureSvg(const HeatmapFigure&);

}  // namespace trelvane
