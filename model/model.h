// The state of one opinion model: the grid of cells on a torus, the run's parameters and the
// constants derived from them, the class counts, and the operations that read and build it.
// Many models may live at once; each owns its random generator and the source of its seeds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "model/cell_grid.h"
#include "model/fast_scorer.h"
#include "model/parameters.h"
#include "model/random.h"

namespace trelvane {

// How a visit decides: by the literal neighbour walk, or by score differences kept as cells
// change, with the walk as the fallback for near-ties (the same decisions, far faster).
enum class Engine { Literal, Fast };

class Model {
 public:
  explicit Model(std::unique_ptr<SeedSource> seeds = std::make_unique<ClockSeedSource>(),
                 const Parameters& parameters = {});

  // Takes new parameters, which must have no ParameterProblem (std::invalid_argument if they
  // do); a grid of another size starts empty. A model may play one run after another: with new
  // parameters and a new seed source, the next run is what a new model would play, and one of a
  // size played before allocates nothing.
  void Configure(const Parameters& parameters);
  const Parameters& Params() const { return params_; }
  int Side() const { return params_.grid; }
  int32_t Cells() const { return params_.Cells(); }

  // Keeps the fast engine's score differences with the grid from now on (Fast), or drops them.
  void UseEngine(Engine engine);
  // The two values of a neighbour term on each ring, as the fast engine takes them.
  RingTerms Terms() const;
  // Brings the fast engine up to date with the terms, and gives it while it is in use (else
  // none); it changes only through the model.
  const FastScorer* RefreshScorer() {
    if (scorer_) scorer_->Refresh();
    return scorer_.get();
  }

  const TCell& Grid(int x, int y) const { return grid_(x, y); }
  const CellGrid& Grid() const { return grid_; }
  // Edits go through the model, which keeps the engine's counts right.
  void SetCell(int x, int y, const TCell& cell);
  void SetGrid(const CellGrid& grid);
  // Grows with every edit of a cell or the grid, every new configuration and change of engine:
  // while it stays, so does everything a visit reads.
  uint64_t Edits() const { return edits_; }
  // The column and row of cell number `cellNo`, as LocateCellNo gives them, without a division.
  CellPos Locate(int32_t cellNo) const {
    const auto [y, x] = side_.Divide(static_cast<uint64_t>(cellNo - 1));
    return {static_cast<int>(x) + 1, static_cast<int>(y) + 1};
  }

  // Asks the processor to fetch what a visit of cell number `cellNo` reads.
  void Prefetch(int32_t cellNo) const {
    const CellPos pos = Locate(cellNo);
    if (scorer_) {
      scorer_->Prefetch(pos.x, pos.y);
    } else {
      PrefetchLine(&grid_(pos.x, pos.y));
    }
  }

  // The constants DefaultValues sets: the groups, the classes counted, the opinion dimensions
  // in use, the distances between groups and the inclinations' bound.
  int GroupCount() const { return groupCount_; }
  int TypeCount() const { return typeCount_; }
  int DimCount() const { return dimCount_; }
  double Distance(int i, int j) const { return distance_[i][j]; }
  double StrengthMax() const { return strengthMax_; }
  // Makes group codes read `count` opinion dimensions (1 to 4; DefaultValues sets 1).
  void UseDimensions(int count);

  // The cells of each type index (type view) or group code, 1..TypeCount, as CountTypes last
  // counted them, and as it counted them the time before.
  using TypeCounts = OneBased<int32_t, 1, 16>;
  const TypeCounts& TypeFreq() const { return typeFreq_; }
  const TypeCounts& PrevTypeFreq() const { return prevTypeFreq_; }

  // The random generator of the configurations and of the runs played on this model.
  Random& Generator() { return random_; }
  const Random& Generator() const { return random_; }

  // Builds a new random starting configuration from the minority square and distance.
  void DefaultValues();

  // Reseeds the random generator from the model's seed source.
  void Reseed() { random_.Seed(seeds_->NextSeed()); }
  void SetSeedSource(std::unique_ptr<SeedSource> seeds) { seeds_ = std::move(seeds); }

  bool TypeView() const { return params_.view == View::Type; }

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
  // Keeps TypeFreq as PrevTypeFreq, then counts TypeFreq[1..TypeCount] again by type index
  // (type view) or group code.
  void CountTypes();

 private:
  // A cell's class: its type index 1..4 when both its groups are 1 or 2 and its other opinions
  // are 0, as in every cell that a run makes; else 0. The group code and the type index of a
  // classed cell follow from its class, so CountTypes and Entropy read the class counts instead
  // of the grid.
  static int ClassOf(const TCell& cell);
  int32_t& ClassCells(int cls) { return classCells_[static_cast<std::size_t>(cls)]; }
  int32_t ClassCells(int cls) const { return classCells_[static_cast<std::size_t>(cls)]; }
  void RecountClasses();
  void FillTerms(RingTerms& terms) const;
  // Fills the terms the model keeps with the current ones (so that taking them allocates
  // nothing), and gives them.
  const RingTerms& FillKeptTerms();
  void RebuildCounts();

  Parameters params_;
  Divisor side_{50};  // divides by the grid's side
  CellGrid grid_;
  bool gridEmpty_ = true;  // every cell default, as Configure leaves a grid of a new size
  std::array<int32_t, 5> classCells_{};  // cells of each class, kept as the grid changes
  std::unique_ptr<SeedSource> seeds_;
  std::unique_ptr<FastScorer> scorer_;  // while the fast engine is in use
  RingTerms terms_;                     // what KeptTerms last gave
  uint64_t edits_ = 0;
  OneBased<OneBased<double, 1, 10>, 1, 10> distance_;
  double strengthMax_ = 0.0;
  uint8_t dimCount_ = 0;
  uint8_t groupCount_ = 0;
  uint8_t typeCount_ = 0;
  TypeCounts typeFreq_;
  TypeCounts prevTypeFreq_;
  Random random_;
};

// Group code of ten opinion bytes with `dimCount` dimensions in use.
uint8_t GroupCodeOf(const OneBased<uint8_t, 1, 10>& opinion, int dimCount);

inline int TypeIndexOf(const TCell& cell) {
  return 2 * cell.Opinion[1] + cell.Opinion[2] - 2;
}

}  // namespace trelvane
