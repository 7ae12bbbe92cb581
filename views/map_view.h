// The map: the grid as 50 x 50 squares of 8 x 8 pixels, coloured by type (type view) or by group
// code (group-code view).
#pragma once

#include <QColor>
#include <QPainter>
#include <array>
#include <cstdint>

#include "model/model.h"

namespace trelvane {

// The map's paint area: 50 squares of 8 pixels each way.
inline constexpr int MapWidth = 400;
inline constexpr int MapHeight = 400;
inline constexpr int CellPixels = 8;

// Indexed 1..5 by type index or group code: blue, aqua, fuchsia, red, yellow.
inline const std::array<QColor, 6> TypeColors{QColor(0, 0, 0),     QColor(0, 0, 255),
                                              QColor(0, 255, 255), QColor(255, 0, 255),
                                              QColor(255, 0, 0),   QColor(255, 255, 0)};

inline QColor TypeColor(uint8_t t) {
  return TypeColors[t];
}
QColor CodeColor(const TCell& cell, int dimCount);

// The pixels of the square of cell (x, y): from ((x - 1) 8, (y - 1) 8) to (8 x, 8 y).
inline QRect CellRect(int x, int y) {
  return QRect((x - 1) * CellPixels, (y - 1) * CellPixels, CellPixels, CellPixels);
}

// Draws onto the map's paint area; reads the model, keeps no picture of its own.
class MapView {
 public:
  explicit MapView(const Model& model) : model_(model) {}

  void DrawCell(QPainter& painter, int x, int y) const;
  // Clears the whole map area to black.
  void StrategyMap(QPainter& painter) const;
  void DrawMap(QPainter& painter) const;

 private:
  const Model& model_;
};

}  // namespace trelvane
