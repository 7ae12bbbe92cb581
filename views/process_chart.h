// The evolution-process chart: per round one column 8 pixels wide of stacked bands, one per
// class, joining the class counts of the round before (left edge) to this round's (right edge).
// After 25 columns the plot is cleared and starts again at the left.
#pragma once

#include <QPainter>
#include <cstdint>

#include "model/model.h"

namespace trelvane {

inline constexpr int PlotWidth = 220;
inline constexpr int PlotHeight = 350;
inline constexpr int ChartColumns = 25;

class ProcessChart {
 public:
  explicit ProcessChart(const Model& model) : model_(model) {}

  // Title, axes and axis labels on white; `width` x `height` is the area to clear (or more).
  void ProcessFrame(QPainter& painter, int width, int height) const;
  // The column of round iRound (1, 2, ...).
  void DrawProcess(QPainter& painter, int32_t iRound) const;

  // The pixels that DrawProcess(iRound) changes.
  static QRect ColumnRect(int32_t iRound);

 private:
  void DrawAxes(QPainter& painter) const;
  const Model& model_;
};

}  // namespace trelvane
