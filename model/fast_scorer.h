// Decides between the two groups from each cell's score difference, kept up to date as cells
// change, and says when the decision is too close to call without the literal neighbour walk.
//
// Every neighbour term of Influence(x, y, c) is one of two values per ring r: T0[r] for a
// neighbour of group c and T1[r] for one of the other group. So the exact difference of the two
// groups' scores follows from A[r], the number of neighbours on ring r whose Opinion[1] is 1:
//   D = own(1) - own(2) + s * sum over r of (2 A[r] - 4 r) (T0[r] - T1[r]),
// computed as 2 Strength + base + sum over r of A[r] w[r], with the constant parts folded,
// with s = +1 in the type view and -1 in the group-code view (there group 1 is code 2).
//
// D is held in fixed point: whole multiples of a power of two, chosen per set of terms so that
// every D fits in 62 bits. Each term is rounded once to that grid; after that a change adds or
// takes away whole numbers, so D is exact, the same in any order and on any path, and never
// drifts however many changes it has followed.
//
// The literal walk rounds as it sums, so its scores differ from the exact ones by at most a few
// units in the last place per term, times the sum of the terms' magnitudes. Outside a margin well
// above that bound plus the fixed point's rounding, the literal comparison is certain to come out
// the same way; inside it, the caller must walk.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/cell_grid.h"
#include "model/parameters.h"
#include "model/simd.h"

namespace trelvane {

// The two values of a neighbour term on each ring 1..R ([0] is unused).
struct RingTerms {
  std::vector<double> same;   // T0[r]: the neighbour is in the scored group
  std::vector<double> other;  // T1[r]: it is in the other group
  double sign = 1.0;          // s
  double strengthMax = 0.0;
};

// Counts, for every cell of a wrapped square grid, its neighbours in group one on each ring
// r = |dx| + |dy| of 1..R, in O(cells x R) rather than one visit per neighbour.
class RingCounter {
 public:
  // Takes the grid's flags (1 where the cell's Opinion[1] is 1, [x - 1][y - 1]) for radius < side.
  void Start(const uint8_t* groupOne, int side, int radius);
  // Column x's counts: [r * RowLength() + y - 1] for ring r of (x, y); rows 0 and beyond the
  // radius hold 0. Valid until the next call.
  const uint8_t* Column(int x);
  std::size_t RowLength() const { return rowLength_; }

 private:
  int side_ = 0;
  int radius_ = 0;
  std::size_t rowLength_ = 0;  // the side, rounded up to whole blocks of 16 cells
  // Running sums along the diagonals of the padded grid, one padded column's flags, and one
  // column's counts ring by ring.
  std::vector<uint8_t> downRight_;
  std::vector<uint8_t> downLeft_;
  std::vector<uint8_t> paddedFlags_;
  std::vector<uint8_t> byRing_;
};

class FastScorer {
 public:
  // The count updates after a change run on the widest of `path`'s instruction sets that the
  // processor has; every path gives the same differences.
  explicit FastScorer(SimdPath path = WidestSimdPath()) : stamp_(StampFor(path)) {}

  enum class Call : int8_t { GroupOne, GroupTwo, TooClose };

  // The grid a change's stamps are added to, and the function that adds them on one of the
  // instruction sets (chosen once, when the engine is made).
  struct StampGeometry {
    int side;
    int radius;
  };
  using StampFn = void (*)(const StampGeometry&, int64_t* differences, const int64_t* stamps, int x,
                           int y, bool joins);

  // Takes the run's term values (whose size gives the radius) and builds every cell's D from the
  // grid.
  void Prepare(const RingTerms& terms, const CellGrid& grid);
  // The same for a grid of `side` whose cells are all default: in no group, of strength 0.
  void PrepareEmpty(const RingTerms& terms, int side);
  // Takes new term values of the same radius. Each D is rebuilt from the cells the engine has
  // followed, at the next Refresh, unless the terms come out the same.
  void ChangeTerms(const RingTerms& terms);
  // Rebuilds each D after ChangeTerms, if it needs it; to be called before the next decision.
  void Refresh() {
    if (stale_) Rebuild();
  }
  // Builds every cell's D from a grid of the side it was prepared for, in O(cells x radius).
  void CountRings(const CellGrid& grid);

  Call Decide(int x, int y) const {
    const int64_t d = d_[Index(x, y)];
    if (d > margin_) return Call::GroupOne;
    if (d < -margin_) return Call::GroupTwo;
    return Call::TooClose;
  }

  // Whether the visit of (x, y) keeps the cell's group for certain, with no branch on which group
  // that is. The view reads group 1 as Opinion[1] = 1 in the type view, and as code 1
  // (Opinion[1] = 2) in the group-code view; D > 0 favours group 1.
  bool KeepsGroup(int x, int y, bool typeView) const {
    const std::size_t cell = Index(x, y);
    const int64_t d = d_[cell];
    const int64_t towardCurrent = (groupOne_[cell] != 0) == typeView ? d : -d;
    return towardCurrent > margin_;
  }

  // Whether the cell's Opinion[1] is 1, as the engine last learnt it.
  bool InGroupOne(int x, int y) const { return groupOne_[Index(x, y)] != 0; }

  // Asks the processor to fetch what Decide(x, y) reads.
  void Prefetch(int x, int y) const {
    const std::size_t cell = Index(x, y);
    PrefetchLine(&d_[cell]);
    PrefetchLine(&groupOne_[cell]);
  }

  // Takes the new state of the cell at (x, y): its strength, and its group, which moves the
  // D of its neighbours.
  void CellChanged(int x, int y, const TCell& cell);

  // The cell's D in whole units of the fixed point; for tests.
  int64_t Difference(int x, int y) const { return d_[Index(x, y)]; }

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(x - 1) * static_cast<std::size_t>(side_) +
           static_cast<std::size_t>(y - 1);
  }
  void Resize(int side, int radius);
  // Returns whether the fixed-point terms changed.
  bool SetTerms(const RingTerms& terms);
  // 2 Strength + base in whole units.
  int64_t Own(double strength) const;
  // Every D from the followed cells.
  void Rebuild();

  static StampFn StampFor(SimdPath path);

  StampFn stamp_;
  int side_ = 0;
  int radius_ = 0;
  bool stale_ = false;  // the terms changed since each D was built
  template <typename T>
  using Large = std::vector<T, LargeAllocator<T>>;
  Large<int64_t> d_;                              // D in units of 1 / perUnit_
  Large<double> strength_;                        // each cell's Strength
  Large<uint8_t> groupOne_;                       // 1 where the cell's Opinion[1] is 1
  std::array<int64_t, kMaxRadius + 1> weight_{};  // [ring] w[r] in units; [0] and beyond R are 0
  std::vector<int64_t> stamps_;  // [|dx|][dy + R]: what a change adds to the D of (x+dx, y+dy)
  double base_ = 0.0;            // -StrengthMax - sum over r of 4 r (T0[r] - T1[r]) sign
  double perUnit_ = 1.0;         // units of D in 1: a power of two
  int64_t margin_ = 0;           // |D| above this decides for certain
  RingCounter counter_;
};

}  // namespace trelvane
