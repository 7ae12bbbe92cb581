// Pictures of a sweep's summary: heatmaps of the mean end share of group 2 over two options,
// with small multiples over the others, and the mean share round by round. Each figure knows its
// own size, and draws into any paint device: PNG images and SVG, with no screen.
#pragma once

#include <QColor>
#include <QPainter>
#include <QSize>
#include <string>
#include <vector>

#include "study/summary.h"

namespace trelvane {

// The colour scale of a share from 0 to 1 (viridis-like: dark violet to yellow).
QColor ShareColour(double share);

struct HeatmapPanel {
  std::string title;  // the other options' values; empty when there are none
  std::vector<std::string> columns, rows;
  // Per row then column: the cell, or none where the sweep has no runs.
  std::vector<std::vector<const SweepSummary::Cell*>> cells;
};

class HeatmapFigure {
 public:
  // Over the two grouping options with the most levels (columns the most), the others as
  // panels; `by` are the cells' grouping options.
  HeatmapFigure(std::string title, const std::vector<const Knob*>& by,
                const std::vector<SweepSummary::Cell>& cells);
  QSize Size() const;
  void Draw(QPainter& painter) const;

 private:
  std::string title_, xTitle_, yTitle_;
  std::vector<HeatmapPanel> panels_;
};

class TrajectoryFigure {
 public:
  // One line per cell, named by its options, with its 95 % band.
  TrajectoryFigure(const std::vector<const Knob*>& by, const std::vector<SweepSummary::Cell>& cells,
                   const std::vector<Trajectory>& trajectories);
  QSize Size() const;
  void Draw(QPainter& painter) const;

 private:
  std::vector<std::string> names_;
  std::vector<Trajectory> lines_;
};

// A figure as PNG or SVG bytes.
template <typename Figure>
std::string FigurePng(const Figure& figure);
template <typename Figure>
std::string FigureSvg(const Figure& figure);

}  // namespace trelvane
