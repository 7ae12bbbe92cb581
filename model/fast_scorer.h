// Decides between the two groups from per-ring neighbour counts, in a few dozen operations,
// and says when the decision is too close to call without the literal neighbour walk.
//
// Every neighbour term of Influence(x, y, c) is one of two values per ring r: T0[r] for a
// neighbour of group c and T1[r] for one of the other group. So the exact difference of the two
// groups' scores follows from A[r], the number of neighbours on ring r whose Opinion[1] is 1:
//   D = own(1) - own(2) + s * sum over r of (2 A[r] - 4 r) (T0[r] - T1[r]),
// computed as 2 Strength + base + sum over r of A[r] w[r], with the constant parts folded.
// with s = +1 in the type view and -1 in the group-code view (there group 1 is code 2).
// The literal walk rounds as it sums, so its scores differ from the exact ones by at most a few
// hundred units in the last place of the sum of the terms' magnitudes. Outside a margin well
// above that bound the literal comparison is certain to come out the same way; inside it, the
// caller must walk.
#pragma once

#include <array>
#include <cstdint>

#include "model/model.h"

namespace trelvane {

class FastScorer {
 public:
  // The count updates after a change run on the widest of `path`'s instruction sets that the
  // processor has; every path gives the same counts.
  explicit FastScorer(SimdPath path = WidestSimdPath()) : stamp_(StampFor(path)) {}

  enum class Call : int8_t { GroupOne, GroupTwo, TooClose };

  // Takes the run's term values and counts every cell's neighbours from the grid.
  void Prepare(const Model& model);
  // Counts every cell's neighbours from the grid, in O(cells x radius).
  void CountRings(const Model& model);

  // Keeps each cell's neighbour support from one visit to the next until a neighbour changes.
  Call Decide(int x, int y, double strength);

  // Keeps the counts of the cell's neighbours right after (x, y) entered or left group 1.
  void GroupOneChanged(int x, int y, bool nowInGroupOne);

  // Cells whose support a change forgets at once, from the first touched row of a column on.
  static constexpr std::size_t kForgetSpan = 2 * Radius + 2;

  // The count of neighbours with Opinion[1] = 1 on ring r of (x, y); for tests.
  int RingCount(int x, int y, int r) const {
    return counts_[CellGrid::Index(x, y)][static_cast<std::size_t>(r)];
  }

 private:
  using StampFn = void (*)(uint8_t* counts, uint8_t* known, int x, int y, bool nowInGroupOne);
  static StampFn StampFor(SimdPath path);

  alignas(64) std::array<std::array<uint8_t, 16>, CellCount> counts_{};  // [cell][ring 1..15]
  StampFn stamp_;
  std::array<double, CellCount> support_{};  // sum over r of A[r] w[r], where known
  // 1 where support_ holds the current counts' sum; padded for the fixed-size stores that forget.
  std::array<uint8_t, CellCount + kForgetSpan> known_{};
  std::array<double, 16> weight_{};  // 2 (T0[r] - T1[r]) times the view's sign; [0] is 0
  double base_ = 0.0;                // -StrengthMax - sum over r of 4 r (T0[r] - T1[r]) sign
  double margin_ = 0.0;              // |D| above this decides for certain
  // Running sums along the diagonals of the padded grid, for CountRings; kept here so that a
  // run's stack stays small and nothing is allocated.
  struct DiagonalSums {
    static constexpr std::size_t kSize = (GridSide + 2 * Radius + 1) * (GridSide + 2 * Radius + 1);
    std::array<uint16_t, kSize> downRight;
    std::array<uint16_t, kSize> downLeft;
  };
  DiagonalSums sums_{};
};

}  // namespace trelvane
