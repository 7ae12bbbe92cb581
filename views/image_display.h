// A display that draws a run's map and evolution chart into images, with the window's drawing
// code and no screen: for keeping pictures of runs played without a window.
#pragma once

#include <QImage>
#include <QString>

#include "model/display.h"
#include "views/map_view.h"
#include "views/process_chart.h"

namespace trelvane {

class ImageDisplay final : public Display {
 public:
  explicit ImageDisplay(const Model& model);

  void StrategyMap() override;
  void DrawMap() override;
  // Squares are not drawn visit by visit: every square shows its cell as last visited, which is
  // the cell's state at the end, so Map() draws them all once.
  void DrawCell(int, int) override {}
  void ProcessFrame() override;
  void DrawProcess(int32_t iRound) override;

  // The map as the window would show it now; at most MapMostPixels a side.
  const QImage& Map();
  const QImage& Chart() const { return chart_; }

 private:
  MapView mapView_;
  ProcessChart chartView_;
  QImage map_;
  QImage shown_;  // the map scaled down, for grids of more than MapMostPixels cells a side
  QImage chart_;
};

}  // namespace trelvane
