// The state of one opinion model: the 50 x 50 grid of cells on a torus, the model constants, the
// class counts, and the operations that read and build it. Many models may live at once; each
// owns its random generator and the source of its seeds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "model/options.h"
#include "model/random.h"

namespace trelvane {

inline constexpr int GridSide = 50;
inline constexpr int CellCount = GridSide * GridSide;
inline constexpr int MinorityCount = 750;  // 30 % of the cells start in group 2
inline constexpr int Radius = 15;          // neighbours lie within this Manhattan distance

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

// The cells, addressed by column x and row y (1..50 each), stored x outer and y inner as the
// whole-grid sweeps run.
class CellGrid {
 public:
  TCell& operator()(int x, int y) { return cells_[Index(x, y)]; }
  const TCell& operator()(int x, int y) const { return cells_[Index(x, y)]; }
  bool operator==(const CellGrid&) const = default;

  static constexpr std::size_t Index(int x, int y) {
    return static_cast<std::size_t>((x - 1) * GridSide + (y - 1));
  }

 private:
  std::array<TCell, CellCount> cells_{};
};

// Cell number n (1..2500) and its column and row: n = (y - 1) * 50 + x.
struct CellPos {
  int x;
  int y;
};
constexpr CellPos LocateCellNo(int32_t cellNo) {
  int x = cellNo % GridSide;
  if (x == 0) x = GridSide;
  return {x, (cellNo - 1) / GridSide + 1};
}

class Model {
 public:
  explicit Model(std::unique_ptr<SeedSource> seeds = std::make_unique<ClockSeedSource>());

  // The option selections, read where they are used; they do not change during a run.
  Options options;

  CellGrid Grid;
  OneBased<OneBased<double, 1, 10>, 1, 10> Distance;
  double StrengthMax = 0.0;
  uint8_t DimCount = 0;
  uint8_t GroupCount = 0;
  uint8_t TypeCount = 0;
  OneBased<int32_t, 1, 16> TypeFreq;
  OneBased<int32_t, 1, 16> PrevTypeFreq;
  OneBased<int32_t, 1, 5> ChangeHistory;

  Random random;

  // Builds a new random starting configuration from the selected minority area and distance.
  void DefaultValues();

  // Reseeds the random generator from the model's seed source.
  void Reseed() { random.Seed(seeds_->NextSeed()); }
  void SetSeedSource(std::unique_ptr<SeedSource> seeds) { seeds_ = std::move(seeds); }

  bool TypeView() const { return options.DimSize == 0; }

  // 1 + the sum over the opinion dimensions of [Opinion[k] = 1] * 2^(DimCount - k).
  uint8_t GroupCode(int x, int y) const;
  // 2 * Opinion[1] + Opinion[2] - 2: 1..4 for current and starting group.
  int TypeIndex(int x, int y) const;
  // The group of a cell as the selected view reads it.
  int ViewGroup(int x, int y) const { return TypeView() ? Grid(x, y).Opinion[1] : GroupCode(x, y); }

  // The impact of a distance between two groups, in the selected view and form.
  double Impact(double d) const;
  // The divisor of a neighbour term on ring r.
  double RingDivisor(int r) const;
  // The score of group c for the cell at (x, y): own inclination plus weighted neighbour support.
  double Influence(int x, int y, int c) const;

  // Entropy of the split over group codes, natural logarithm.
  double Entropy() const;
  // Recounts TypeFreq[1..TypeCount] by type index (type view) or group code.
  void CountTypes();

 private:
  std::unique_ptr<SeedSource> seeds_;
};

// Group code of ten opinion bytes with `dimCount` dimensions in use.
uint8_t GroupCodeOf(const OneBased<uint8_t, 1, 10>& opinion, int dimCount);

inline int TypeIndexOf(const TCell& cell) {
  return 2 * cell.Opinion[1] + cell.Opinion[2] - 2;
}

}  // namespace trelvane
