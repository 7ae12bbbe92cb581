// The map: the grid as squares, coloured by type (type view) or by group code (group-code view).
// The window's 50 x 50 grid has squares of 8 x 8 pixels; larger grids get smaller squares, so
// that the map stays within about 1000 pixels a side.
#pragma once

#include <QColor>
#include <QPainter>
#include <array>
#include <cstdint>

#include "model/model.h"

namespace trelvane {

// The window's map area: 50 squares of 8 pixels each way.
inline constexpr int MapWidth = 400;
inline constexpr int MapHeight = 400;
inline constexpr int CellPixels = 8;
// The widest a map is drawn with whole squares of at least 2 pixels.
inline constexpr int MapMostPixels = 1000;

// Indexed 1..5 by type index or group code: blue, aqua, fuchsia, red, yellow.
inline const std::array<QColor, 6> TypeColors{QColor(0, 0, 0),     QColor(0, 0, 255),
                                              QColor(0, 255, 255), QColor(255, 0, 255),
                                              QColor(255, 0, 0),   QColor(255, 255, 0)};

inline QColor TypeColor(uint8_t t) {
  return TypeColors[t];
}
QColor CodeColor(const TCell& cell, int dimCount);

// The pixels of the square of cell (x, y) on the window's map: from ((x - 1) 8, (y - 1) 8) to
// (8 x, 8 y).
inline QRect CellRect(int x, int y) {
  return QRect((x - 1) * CellPixels, (y - 1) * CellPixels, CellPixels, CellPixels);
}

// Draws onto the map's paint area; reads the model, keeps no picture of its own.
class MapView {
 public:
  explicit MapView(const Model& model) : model_(model) {}

  // Pixels a side of one square: 8 up to a 125-grid, fewer above (at least 1); and of the map.
  int SquarePixels() const;
  int Pixels() const { return model_.Side() * SquarePixels(); }

  void DrawCell(QPainter& painter, int x, int y) const;
  // Clears the whole map area to black.
  void StrategyMap(QPainter& painter) const;
  void DrawMap(QPainter& painter) const;

 private:
  const Model& model_;
};

}  // namespace trelvane
