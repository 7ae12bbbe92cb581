// Decides between the two groups from per-ring neighbour counts, in a few dozen operations,
// and says when the decision is too close to call without the literal neighbour walk.
//
// Every neighbour term of Influence(x, y, c) is one of two values per ring r: T0[r] for a
// neighbour of group c and T1[r] for one of the other group. So the exact difference of the two
// groups' scores follows from A[r], the number of neighbours on ring r whose Opinion[1] is 1:
//   D = own(1) - own(2) + s * sum over r of (2 A[r] - 4 r) (T0[r] - T1[r]),
// computed as 2 Strength + base + sum over r of A[r] w[r], with the constant parts folded,
// with s = +1 in the type view and -1 in the group-code view (there group 1 is code 2).
// The literal walk rounds as it sums, so its scores differ from the exact ones by at most a few
// units in the last place per term, times the sum of the terms' magnitudes. Outside a margin well
// above that bound the literal comparison is certain to come out the same way; inside it, the
// caller must walk.
#pragma once

#include <cstdint>
#include <vector>

#include "model/cell_grid.h"
#include "model/simd.h"

namespace trelvane {

// The two values of a neighbour term on each ring 1..R ([0] is unused).
struct RingTerms {
  std::vector<double> same;   // T0[r]: the neighbour is in the scored group
  std::vector<double> other;  // T1[r]: it is in the other group
  double sign = 1.0;          // s
  double strengthMax = 0.0;
};

class FastScorer {
 public:
  // The count updates after a change run on the widest of `path`'s instruction sets that the
  // processor has; every path gives the same counts.
  explicit FastScorer(SimdPath path = WidestSimdPath())
      : stamp_(StampFor(path)), support_(SupportFor(path)) {}

  enum class Call : int8_t { GroupOne, GroupTwo, TooClose };

  // The grid a change's stamps are added to, and the function that adds them on one of the
  // instruction sets (chosen once, when the engine is made).
  struct StampGeometry {
    int side;
    int radius;
    std::size_t stride;
  };
  using StampFn = void (*)(const StampGeometry&, uint8_t* counts, const uint8_t* stamps,
                           uint8_t* known, int x, int y, bool joins);
  // The sum over r of A[r] w[r] of one cell's `stride` counts, several rings at a time.
  using SupportFn = double (*)(const uint8_t* counts, const double* weights, std::size_t stride);

  // Takes the run's term values (whose size gives the radius) and counts every cell's neighbours
  // from the grid.
  void Prepare(const RingTerms& terms, const CellGrid& grid);
  // The same for a grid of `side` whose cells are all default: in no group, of strength 0.
  void PrepareEmpty(const RingTerms& terms, int side);
  // Takes new term values of the same radius; the counts stay.
  void ChangeTerms(const RingTerms& terms);
  // Counts every cell's neighbours from the grid, in O(cells x radius).
  void CountRings(const CellGrid& grid);

  // Keeps each cell's D from one visit to the next until a neighbour or the cell's strength
  // changes. A visit that keeps the cell's group reads only this engine's arrays.
  Call Decide(int x, int y) {
    const std::size_t cell = Index(x, y);
    if (known_[cell] == 0) Recount(cell);
    const double d = d_[cell];
    if (d > margin_) return Call::GroupOne;
    if (d < -margin_) return Call::GroupTwo;
    return Call::TooClose;
  }

  // Whether the visit of (x, y) keeps the cell's group for certain, with no branch on which group
  // that is. The view reads group 1 as Opinion[1] = 1 in the type view, and as code 1
  // (Opinion[1] = 2) in the group-code view; D > 0 favours group 1.
  bool KeepsGroup(int x, int y, bool typeView) {
    const std::size_t cell = Index(x, y);
    if (known_[cell] == 0) Recount(cell);
    const double d = d_[cell];
    const double towardCurrent = (groupOne_[cell] != 0) == typeView ? d : -d;
    return towardCurrent > margin_;
  }

  // Whether the cell's Opinion[1] is 1, as the engine last learnt it.
  bool InGroupOne(int x, int y) const { return groupOne_[Index(x, y)] != 0; }

  // Asks the processor to fetch what Decide(x, y) reads.
  void Prefetch(int x, int y) const {
    const std::size_t cell = Index(x, y);
    PrefetchLine(&d_[cell]);
    PrefetchLine(&known_[cell]);
    PrefetchLine(&groupOne_[cell]);
  }

  // Takes the new state of the cell at (x, y): its strength, and its group, which moves the
  // counts of its neighbours.
  void CellChanged(int x, int y, const TCell& cell);

  // The count of neighbours with Opinion[1] = 1 on ring r of (x, y); for tests.
  int RingCount(int x, int y, int r) const {
    return counts_[Index(x, y) * stride_ + static_cast<std::size_t>(r)];
  }

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(x - 1) * static_cast<std::size_t>(side_) +
           static_cast<std::size_t>(y - 1);
  }
  void Recount(std::size_t cell);
  void Resize(int side, int radius);
  // Bytes of a row of ringCounts_: the side, rounded up to whole blocks of 16 cells.
  static std::size_t RingRow(int side) { return (static_cast<std::size_t>(side) + 15) / 16 * 16; }
  void SetTerms(const RingTerms& terms);
  void GroupOneChanged(int x, int y, bool nowInGroupOne);

  static StampFn StampFor(SimdPath path);
  static SupportFn SupportFor(SimdPath path);

  StampFn stamp_;
  SupportFn support_;
  int side_ = 0;
  int radius_ = 0;
  std::size_t stride_ = 16;  // bytes of counts per cell: rings 0..R, padded to 16
  template <typename T>
  using Large = std::vector<T, LargeAllocator<T>>;
  Large<uint8_t> counts_;        // [cell][ring]
  std::vector<uint8_t> stamps_;  // [|dx|][row dy + R][ring]: what a change adds or takes away
  Large<double> d_;              // D = 2 Strength + base + sum over r of A[r] w[r], where known
  Large<uint8_t> known_;         // 1 where d_ holds the current counts' and strength's D; padded
  Large<double> strength_;       // each cell's Strength
  Large<uint8_t> groupOne_;      // 1 where the cell's Opinion[1] is 1
  std::vector<double> weight_;   // [ring] 2 (T0[r] - T1[r]) times the view's sign; [0] is 0
  double base_ = 0.0;            // -StrengthMax - sum over r of 4 r (T0[r] - T1[r]) sign
  double margin_ = 0.0;          // |D| above this decides for certain
  // For CountRings: running sums along the diagonals of the padded grid, one padded column's
  // flags, and one column's counts ring by ring.
  std::vector<uint8_t> downRight_;
  std::vector<uint8_t> downLeft_;
  std::vector<uint8_t> paddedFlags_;
  std::vector<uint8_t> ringCounts_;  // [r][y - 1], rows of RingRow(side)
};

}  // namespace trelvane
