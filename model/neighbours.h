// The neighbourhood walk: the 2 R (R + 1) cells within Manhattan distance R of a cell on the
// torus, ring by ring, side by side, in the order that fixes how neighbour terms are summed.
#pragma once

#include <array>

#include "model/cell_grid.h"

namespace trelvane {

// Calls visit(r, nx, ny) for every neighbour of (x, y) on the torus of `side` cells: rings
// r = 1..radius; per ring the sides starting left, below, right and above the cell; per side
// k = 1..r steps along the diagonal. The side must be at least 2 radius + 1.
template <typename Visit>
constexpr void ForEachNeighbour(int x, int y, int radius, int side, Visit&& visit) {
  struct Side {
    int x0, y0, dx, dy;
  };
  for (int r = 1; r <= radius; ++r) {
    const std::array<Side, 4> sides{
        {{x - r, y, +1, +1}, {x, y + r, +1, -1}, {x + r, y, -1, -1}, {x, y - r, -1, +1}}};
    for (const Side& s : sides) {
      for (int k = 1; k <= r; ++k) {
        visit(r, WrapCoord(s.x0 + (k - 1) * s.dx, side), WrapCoord(s.y0 + (k - 1) * s.dy, side));
      }
    }
  }
}

}  // namespace trelvane
