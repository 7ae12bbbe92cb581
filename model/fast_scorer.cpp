#include "model/fast_scorer.h"

#include <cmath>

#include "model/neighbours.h"

namespace trelvane {
namespace {

struct RingOffset {
  int r, dx, dy;
};

// The 480 neighbour offsets, read off the walk around a cell far from the edges.
const std::array<RingOffset, 480>& RingOffsets() {
  static const std::array<RingOffset, 480> offsets = [] {
    std::array<RingOffset, 480> out{};
    std::size_t i = 0;
    constexpr int centre = GridSide / 2;
    ForEachNeighbour(centre, centre, [&](int r, int nx, int ny) {
      out[i++] = {r, nx - centre, ny - centre};
    });
    return out;
  }();
  return offsets;
}

}  // namespace

void FastScorer::Prepare(const Model& model) {
  // The literal walk computes each term as (2 - Impact(Distance[c][g])) / divisor; so do we.
  double magnitudes = 0.0;
  const double sign = model.TypeView() ? 1.0 : -1.0;
  for (int r = 1; r <= Radius; ++r) {
    const double same = (2.0 - model.Impact(model.Distance[1][1])) / model.RingDivisor(r);
    const double other = (2.0 - model.Impact(model.Distance[1][2])) / model.RingDivisor(r);
    weight_[static_cast<std::size_t>(r)] = sign * (same - other);
    magnitudes += 4.0 * r * (std::abs(same) + std::abs(other));
  }
  strengthMax_ = model.StrengthMax;
  // A sequential sum of n terms is off by at most about n * 2^-53 * (sum of magnitudes); 480
  // terms per score, two scores, the own terms and this computation stay far below 4096 units.
  margin_ = 4096.0 * 0x1.0p-53 * (magnitudes + 2.0 * model.StrengthMax);

  for (auto& cell : counts_)
    cell.fill(0);
  for (int x = 1; x <= GridSide; ++x) {
    for (int y = 1; y <= GridSide; ++y) {
      if (model.Grid(x, y).Opinion[1] == 1) GroupOneChanged(x, y, true);
    }
  }
}

FastScorer::Call FastScorer::Decide(int x, int y, double strength) const {
  const auto& rings = counts_[CellGrid::Index(x, y)];
  double neighbours = 0.0;
  for (int r = 1; r <= Radius; ++r) {
    const auto i = static_cast<std::size_t>(r);
    neighbours += (2 * rings[i] - 4 * r) * weight_[i];
  }
  const double d = strength - (strengthMax_ - strength) + neighbours;
  if (d > margin_) return Call::GroupOne;
  if (d < -margin_) return Call::GroupTwo;
  return Call::TooClose;
}

void FastScorer::GroupOneChanged(int x, int y, bool nowInGroupOne) {
  // Ring distance is symmetric: (x, y) lies on ring r of each of its ring-r neighbours.
  const auto delta = static_cast<uint8_t>(nowInGroupOne ? 1 : 255);
  for (const RingOffset& o : RingOffsets()) {
    const std::size_t n = CellGrid::Index(WrapCoord(x + o.dx), WrapCoord(y + o.dy));
    counts_[n][static_cast<std::size_t>(o.r)] =
        static_cast<uint8_t>(counts_[n][static_cast<std::size_t>(o.r)] + delta);
  }
}

}  // namespace trelvane
