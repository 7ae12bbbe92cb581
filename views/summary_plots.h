// Pictures of a sweep's summary: heatmaps of the mean end share of group 2 over two options,
// with small multiples over the others. Each figure knows its own size, and draws into any
// paint device: PNG images and SVG, with no screen.
#pragma once

#include <QColor>
#include <QPainter>
#include <QSize>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "views/plot_kit.h"

namespace trelvane {

// An option the cells are grouped by: its caption and its command-line name.
struct GroupingOption {
  std::string title;
  std::string flag;
};

// The runs of one combination of the grouping options' values.
struct ShareCell {
  std::vector<std::string> values;  // each grouping option's value, as rows write it
  double mean = 0.0;                // the mean end share of group 2
  std::optional<double> halfWidth;  // of the mean's 95 % interval, where there is one
  int64_t runs = 0;
};

// The colour scale of a share from 0 to 1: SequentialColour.
QColor ShareColour(double share);

struct HeatmapPanel {
  std::string title;  // the other options' values; empty when there are none
  std::vector<std::string> columns, rows;
  // Per row then column: the cell, or none where the sweep has no runs.
  std::vector<std::vector<std::optional<ShareCell>>> cells;
};

class HeatmapFigure {
 public:
  // Over the two grouping options with the most levels (columns the most), the others as
  // panels; `by` are the cells' grouping options.
  HeatmapFigure(std::string title, const std::vector<GroupingOption>& by,
                const std::vector<ShareCell>& cells);
  QSize Size() const;
  void Draw(QPainter& painter) const;

 private:
  // Where panel number `p` lies, and the size of every panel.
  struct PanelBox {
    int left, top, width, height;
  };
  PanelBox PanelAt(std::size_t p) const;
  void DrawTitle(QPainter& painter) const;
  void DrawPanel(QPainter& painter, const HeatmapPanel& panel, const PanelBox& box) const;
  void DrawCell(QPainter& painter, const std::optional<ShareCell>& cell, const QRect& box) const;
  void DrawLegend(QPainter& painter) const;

  std::string title_, xTitle_, yTitle_;
  std::vector<HeatmapPanel> panels_;
};

// A figure as PNG or SVG bytes.
template <typename Figure>
std::string FigurePng(const Figure& figure);
template <typename Figure>
std::string FigureSvg(const Figure& figure);

}  // namespace trelvane
