#include "model/fast_scorer.h"

#include <cmath>

#include "model/neighbours.h"

namespace trelvane {
namespace {

// WrapCoord(v) for v = -15..65 at index v + 15: a lookup instead of two branches per neighbour.
constexpr std::array<int, GridSide + 2 * Radius + 1> WrappedCoordsTable() {
  std::array<int, GridSide + 2 * Radius + 1> table{};
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = WrapCoord(static_cast<int>(i) - Radius);
  return table;
}
const std::array<int, GridSide + 2 * Radius + 1>& WrappedCoords() {
  static constexpr auto table = WrappedCoordsTable();
  return table;
}

}  // namespace

void FastScorer::Prepare(const Model& model) {
  // The literal walk computes each term as (2 - Impact(Distance[c][g])) / divisor; so do we.
  double magnitudes = 0.0;
  double constantPart = 0.0;
  const double sign = model.TypeView() ? 1.0 : -1.0;
  for (int r = 1; r <= Radius; ++r) {
    const double same = (2.0 - model.Impact(model.Distance[1][1])) / model.RingDivisor(r);
    const double other = (2.0 - model.Impact(model.Distance[1][2])) / model.RingDivisor(r);
    weight_[static_cast<std::size_t>(r)] = 2.0 * sign * (same - other);
    constantPart -= 4.0 * r * sign * (same - other);
    magnitudes += 4.0 * r * (std::abs(same) + std::abs(other));
  }
  base_ = constantPart - model.StrengthMax;
  // A sequential sum of n terms is off by at most about n * 2^-53 * (sum of magnitudes); 480
  // terms per score, two scores, the own terms and this computation stay far below 4096 units.
  margin_ = 4096.0 * 0x1.0p-53 * (magnitudes + 2.0 * model.StrengthMax);

  // Count from whichever group is smaller: start from full rings and take the other group away.
  int groupOne = 0;
  for (int x = 1; x <= GridSide; ++x) {
    for (int y = 1; y <= GridSide; ++y)
      groupOne += model.Grid(x, y).Opinion[1] == 1 ? 1 : 0;
  }
  const bool fromFull = groupOne > CellCount / 2;
  for (auto& cell : counts_) {
    for (int r = 0; r <= Radius; ++r) {
      cell[static_cast<std::size_t>(r)] = static_cast<uint8_t>(fromFull ? 4 * r : 0);
    }
  }
  for (int x = 1; x <= GridSide; ++x) {
    for (int y = 1; y <= GridSide; ++y) {
      const bool inGroupOne = model.Grid(x, y).Opinion[1] == 1;
      if (inGroupOne != fromFull) GroupOneChanged(x, y, inGroupOne);
    }
  }
}

FastScorer::Call FastScorer::Decide(int x, int y, double strength) const {
  const auto& rings = counts_[CellGrid::Index(x, y)];
  // Four partial sums: the additions overlap instead of waiting on one another.
  std::array<double, 4> partial{};
  for (std::size_t i = 0; i < 16; i += 4) {
    for (std::size_t k = 0; k < 4; ++k)
      partial[k] += rings[i + k] * weight_[i + k];
  }
  const double d = 2.0 * strength + base_ + ((partial[0] + partial[1]) + (partial[2] + partial[3]));
  if (d > margin_) return Call::GroupOne;
  if (d < -margin_) return Call::GroupTwo;
  return Call::TooClose;
}

void FastScorer::GroupOneChanged(int x, int y, bool nowInGroupOne) {
  // Ring distance is symmetric: (x, y) lies on ring r of each of its ring-r neighbours. Column by
  // column, the neighbours lie in consecutive rows, which are consecutive in memory.
  const auto delta = static_cast<uint8_t>(nowInGroupOne ? 1 : 255);  // +1 or -1, modulo 256
  const auto& wrap = WrappedCoords();
  for (int dx = -Radius; dx <= Radius; ++dx) {
    const int nx = wrap[static_cast<std::size_t>(x + dx + Radius)];
    auto* column = &counts_[CellGrid::Index(nx, 1)];
    const int reach = Radius - std::abs(dx);
    for (int dy = -reach; dy <= reach; ++dy) {
      const int r = std::abs(dx) + std::abs(dy);
      if (r == 0) continue;
      const int ny = wrap[static_cast<std::size_t>(y + dy + Radius)];
      uint8_t& count = column[ny - 1][static_cast<std::size_t>(r)];
      count = static_cast<uint8_t>(count + delta);
    }
  }
}

}  // namespace trelvane
