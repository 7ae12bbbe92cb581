/*
 * Paints the grid square by square with a painter the caller supplies, reading each colour from
 * the model at the moment of the call. Group codes and type indices share one colour table, so
 * both views use the same five colours. The scale comes from SquarePixels throughout, so the black
 * background and the squares agree in size.
 */
#include "views/map_view.h"

#include <algorithm>

#include "views/canvas.h"

namespace trelvane {

QColor CodeColor(const TCell& cell, int dimCount) {
  const auto opinion = cell.Opinion;  // the code of a copy of the cell's opinion bytes
  return TypeColors[GroupCodeOf(opinion, dimCount)];
}

int MapView::SquarePixels() const {
  // The division rounds down: a side of 50 gives 20, cut to 8; 300 gives 3; 1500 gives 0, raised
  // to 1, and that map is then 1500 pixels wide.
  return std::clamp(MapMostPixels / model_.Side(), 1, CellPixels);
}

void MapView::DrawCell(QPainter& painter, int x, int y) const {
  const QColor colour = model_.TypeView() ? TypeColor(static_cast<uint8_t>(model_.TypeIndex(x, y)))
                                          : CodeColor(model_.Grid(x, y), model_.DimCount());
  const int pixels = SquarePixels();
  if (pixels < 6) {  // an outline would hide the colour of so small a square
    painter.fillRect((x - 1) * pixels, (y - 1) * pixels, pixels, pixels, colour);
    return;
  }
  Canvas canvas(painter);
  canvas.pen = Qt::black;
  canvas.brush = colour;
  canvas.Rectangle((x - 1) * pixels, (y - 1) * pixels, x * pixels, y * pixels);
}

void MapView::StrategyMap(QPainter& painter) const {
  Canvas canvas(painter);
  canvas.pen = Qt::black;
  canvas.brush = Qt::black;
  canvas.Rectangle(0, 0, Pixels(), Pixels());
}

void MapView::DrawMap(QPainter& painter) const {
  for (int x = 1; x <= model_.Side(); ++x) {
    for (int y = 1; y <= model_.Side(); ++y)
      DrawCell(painter, x, y);
  }
}

}  // namespace trelvane
