// The neighbourhood walk: the 480 cells within Manhattan distance 15 of a cell on the torus,
// ring by ring, side by side, in the order that fixes how neighbour terms are summed.
#pragma once

#include <array>

#include "model/model.h"

namespace trelvane {

// Wraps a column or row that lies at most one grid side outside 1..50 back onto 1..50.
constexpr int WrapCoord(int v) {
  if (v <= 0) v += GridSide;
  if (v > GridSide) v -= GridSide;
  return v;
}

// Calls visit(r, nx, ny) for every neighbour of (x, y): rings r = 1..15; per ring the sides
// starting left, below, right and above the cell; per side k = 1..r steps along the diagonal.
template <typename Visit>
constexpr void ForEachNeighbour(int x, int y, Visit&& visit) {
  struct Side {
    int x0, y0, dx, dy;
  };
  for (int r = 1; r <= Radius; ++r) {
    const std::array<Side, 4> sides{
        {{x - r, y, +1, +1}, {x, y + r, +1, -1}, {x + r, y, -1, -1}, {x, y - r, -1, +1}}};
    for (const Side& s : sides) {
      for (int k = 1; k <= r; ++k) {
        visit(r, WrapCoord(s.x0 + (k - 1) * s.dx), WrapCoord(s.y0 + (k - 1) * s.dy));
      }
    }
  }
}

}  // namespace trelvane
