#include "views/map_view.h"

#include "views/canvas.h"

namespace trelvane {

QColor CodeColor(const TCell& cell, int dimCount) {
  const auto opinion = cell.Opinion;  // the code of a copy of the cell's opinion bytes
  return TypeColors[GroupCodeOf(opinion, dimCount)];
}

void MapView::DrawCell(QPainter& painter, int x, int y) const {
  Canvas canvas(painter);
  canvas.pen = Qt::black;
  canvas.brush = model_.TypeView() ? TypeColor(static_cast<uint8_t>(model_.TypeIndex(x, y)))
                                   : CodeColor(model_.Grid(x, y), model_.DimCount);
  canvas.Rectangle((x - 1) * CellPixels, (y - 1) * CellPixels, x * CellPixels, y * CellPixels);
}

void MapView::StrategyMap(QPainter& painter) const {
  Canvas canvas(painter);
  canvas.pen = Qt::black;
  canvas.brush = Qt::black;
  canvas.Rectangle(0, 0, MapWidth, MapHeight);
}

void MapView::DrawMap(QPainter& painter) const {
  for (int x = 1; x <= GridSide; ++x) {
    for (int y = 1; y <= GridSide; ++y)
      DrawCell(painter, x, y);
  }
}

}  // namespace trelvane
