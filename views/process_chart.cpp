/*
 * Draws the chart piece by piece onto a surface that must keep its pixels between calls, since no
 * earlier column is stored or redrawn here. ProcessFrame goes first, as it paints over the whole
 * area; then each round adds its column, in order, from two sets of counts. Column turns the round
 * into a position for both the drawing and ColumnRect, so the reported rectangle follows the
 * painted one.
 */
#include "views/process_chart.h"

#include <QFont>
#include <array>

#include "views/canvas.h"
#include "views/map_view.h"

namespace trelvane {
namespace {

constexpr int kAxisX = 10;
constexpr int kAxisTop = 30;
constexpr int kAxisY = PlotHeight - 20;     // 330
constexpr int kAxisRight = PlotWidth - 10;  // 210
constexpr int kColumnWidth = 8;
constexpr int kStackHeight = 250;                 // all cells: 1 pixel per 10 cells on the 50-grid
constexpr int kStackTop = kAxisY - kStackHeight;  // 80

int Column(int32_t iRound) {
  // Rounds count from 1: round 25 gives column 25, and round 26 gives column 1 again.
  return (iRound - 1) % ChartColumns + 1;
}

QFont ChartFont(int points) {
  QFont font;
  // Its metric-compatible stand-in where the face is missing, without touching the process's
  // font substitutions: every picture of the chart, on a screen or not, uses the same face.
  font.setFamilies({"Times New Roman", "Liberation Serif"});
  font.setBold(true);
  font.setPointSize(points);
  return font;
}

}  // namespace

void ProcessChart::DrawAxes(QPainter& painter) const {
  Canvas canvas(painter);
  canvas.pen = Qt::black;
  canvas.MoveTo(kAxisX, kAxisTop);
  canvas.LineTo(kAxisX, kAxisY);
  canvas.LineTo(kAxisRight, kAxisY);
}

void ProcessChart::ProcessFrame(QPainter& painter) const {
  Canvas canvas(painter);
  canvas.pen = Qt::black;
  canvas.brush = Qt::white;
  canvas.Rectangle(0, 0, ChartWidth + 1, ChartHeight + 1);
  canvas.TextOut(PlotWidth / 2 - 50, 2, "Evolution Process", ChartFont(11), QColor(0, 0, 128));
  DrawAxes(painter);
  canvas.TextOut(10, 16, "frequency", ChartFont(10), Qt::black);
  canvas.TextOut(PlotWidth / 2 - 30, PlotHeight - 15, "Round", ChartFont(10), Qt::black);
}

QRect ProcessChart::ColumnRect(int32_t iRound) {
  // The first column clears the plot and redraws the axes, so the whole plot changes, not just a
  // strip.
  if (Column(iRound) == 1)
    return QRect(kAxisX, kAxisTop, kAxisRight - kAxisX + 1, kAxisY - kAxisTop + 1);
  // The extra pixel each way takes in the far edges, which the outline also paints. Round 3 gives
  // x from 26 to 34 and y from 80 to 330.
  return QRect((Column(iRound) - 1) * kColumnWidth + kAxisX, kStackTop, kColumnWidth + 1,
               kAxisY - kStackTop + 1);
}

void ProcessChart::DrawProcess(QPainter& painter, int32_t iRound) const {
  DrawColumn(painter, iRound, model_.PrevTypeFreq(), model_.TypeFreq());
}

void ProcessChart::DrawColumn(QPainter& painter, int32_t iRound, const Model::TypeCounts& previous,
                              const Model::TypeCounts& current) const {
  Canvas canvas(painter);
  const int col = Column(iRound);
  if (col == 1) {
    canvas.pen = Qt::white;
    canvas.brush = Qt::white;
    canvas.Rectangle(kAxisX, kAxisTop, kAxisRight, kAxisY);
    // The white rectangle has just covered the axes, whose lines run along its edges.
    DrawAxes(painter);
  }
  const int x1 = (col - 1) * kColumnWidth + kAxisX;
  const int x2 = col * kColumnWidth + kAxisX;
  // Running sums of the counts, so that the bands of a column tile the stack without gaps.
  int64_t cur = 0;
  int64_t prev = 0;
  const int64_t cells = model_.Cells();
  auto y = [cells](int64_t count) {
    // A count of 0 maps to 80 and all cells to 330; 500 of 2500 cells give 80 + 50 = 130. The
    // product is taken in 64 bits before dividing, so large grids do not overflow it.
    return kStackTop + static_cast<int>(count * kStackHeight / cells);
  };
  // Counting down puts the highest type at the top of the stack and type 1 on the axis.
  for (int t = model_.TypeCount(); t >= 1; --t) {
    // Only a type absent from both rounds is skipped. One that appears or dies out has a zero
    // count on one side, and its band narrows to a point there.
    if (current[t] <= 0 && previous[t] <= 0) continue;
    const QPoint topLeft(x1, y(prev));
    const QPoint topRight(x2, y(cur));
    // The top corners are taken before these sums grow and the bottom corners after, so each band
    // starts where the one above it ended.
    cur += current[t];
    prev += previous[t];
    const std::array<QPoint, 4> band{topLeft, topRight, QPoint(x2, y(cur)), QPoint(x1, y(prev))};
    canvas.pen = TypeColors[static_cast<std::size_t>(t)];
    canvas.brush = TypeColors[static_cast<std::size_t>(t)];
    canvas.Polygon(band.data(), static_cast<int>(band.size()));
  }
}

}  // namespace trelvane
