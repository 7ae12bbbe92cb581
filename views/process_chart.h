// The evolution-process chart: per round one column 8 pixels wide of stacked bands, one per
// class, joining the class counts of the round before (left edge) to this round's (right edge).
// After 25 columns the plot is cleared and starts again at the left.
#pragma once

#include <QPainter>
#include <cstdint>

#include "model/model.h"

namespace trelvane {

// The chart's paint area; the plot itself is PlotWidth x PlotHeight at its top left.
inline constexpr int ChartWidth = 251;
inline constexpr int ChartHeight = 352;
inline constexpr int PlotWidth = 220;
inline constexpr int PlotHeight = 350;
inline constexpr int ChartColumns = 25;

class ProcessChart {
 public:
  explicit ProcessChart(const Model& model) : model_(model) {}

  // Title, axes and axis labels on white, over the whole paint area. The frame's rectangle is
  // the main window's, which reaches past the area's right and bottom: only its left and top
  // edges show.
  void ProcessFrame(QPainter& painter) const;
  // The column of round iRound (1, 2, ...), from the model's counts of the round before to this
  // round's.
  void DrawProcess(QPainter& painter, int32_t iRound) const;
  // The same column from the counts `previous` to `current`.
  void DrawColumn(QPainter& painter, int32_t iRound, const Model::TypeCounts& previous,
                  const Model::TypeCounts& current) const;

  // The pixels that DrawProcess(iRound) changes.
  static QRect ColumnRect(int32_t iRound);

 private:
  void DrawAxes(QPainter& painter) const;
  const Model& model_;
};

}  // namespace trelvane
