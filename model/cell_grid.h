// The cells of the torus and how they are numbered: a side of N cells each way, addressed by
// column x and row y (1..N each).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/large_allocator.h"

namespace trelvane {

// An array indexed First..Last, so that code reads with the model's own 1-based numbering.
template <typename T, int First, int Last>
class OneBased {
 public:
  static constexpr int first = First;
  static constexpr int last = Last;

  constexpr T& operator[](int i) { return data_[static_cast<std::size_t>(i - First)]; }
  constexpr const T& operator[](int i) const { return data_[static_cast<std::size_t>(i - First)]; }
  constexpr void fill(const T& value) { data_.fill(value); }
  constexpr bool operator==(const OneBased&) const = default;

 private:
  std::array<T, Last - First + 1> data_{};
};

struct TCell {
  OneBased<uint8_t, 1, 10> Opinion;  // [1] current group, [2] group at the start of the run
  double Strength = 0.0;             // own inclination toward group 1, in [0, StrengthMax)
  uint8_t Flips = 0;                 // group changes since the last DefaultValues (wraps)

  bool operator==(const TCell&) const = default;
};

// The cells, stored x outer and y inner as the whole-grid sweeps run.
class CellGrid {
 public:
  explicit CellGrid(int side = 0)
      : side_(side), cells_(static_cast<std::size_t>(side) * static_cast<std::size_t>(side)) {}

  int Side() const { return side_; }
  // Becomes a grid of `side` whose cells are all default (in no group), keeping its storage when
  // that is large enough.
  void Reset(int side) {
    side_ = side;
    cells_.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), TCell{});
  }
  // Every cell, in storage order.
  std::span<TCell> All() { return cells_; }
  std::span<const TCell> All() const { return cells_; }
  TCell& operator()(int x, int y) { return cells_[Index(x, y)]; }
  const TCell& operator()(int x, int y) const { return cells_[Index(x, y)]; }
  bool operator==(const CellGrid&) const = default;

  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(x - 1) * static_cast<std::size_t>(side_) +
           static_cast<std::size_t>(y - 1);
  }

 private:
  int side_;
  std::vector<TCell, LargeAllocator<TCell>> cells_;
};

// Cell number n (1..N²) and its column and row: n = (y - 1) N + x.
struct CellPos {
  int x;
  int y;
};
constexpr CellPos LocateCellNo(int32_t cellNo, int side) {
  int x = cellNo % side;
  if (x == 0) x = side;
  return {x, (cellNo - 1) / side + 1};
}

// Asks the processor to fetch the cache line at `p`. The empty volatile statement keeps the
// computation of `p` (and the prefetch with it), which the optimiser would otherwise drop as
// having no effect.
inline void PrefetchLine(const void* p) {
  __builtin_prefetch(p);
  asm volatile("" : : "r"(p));
}

// Wraps a column or row that lies at most one side outside 1..side back onto 1..side.
constexpr int WrapCoord(int v, int side) {
  if (v <= 0) v += side;
  if (v > side) v -= side;
  return v;
}

}  // namespace trelvane
