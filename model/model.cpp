/*
 * Keeps one model's grid, the class counts taken from it and the optional FastScorer in step, and
 * works out scores, entropy and type counts from them. Configure takes the parameters, but the
 * group distances and the strength bound come only from DefaultValues. Whatever writes cells also
 * updates the class counts, clears gridEmpty_, raises edits_ and tells the engine last, if there
 * is one. Entropy and CountTypes work from the class counts while class 0 is empty, and walk the
 * grid otherwise.
 */
#include "model/model.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "model/neighbours.h"

namespace trelvane {

Model::Model(std::unique_ptr<SeedSource> seeds, const Parameters& parameters)
    : seeds_(std::move(seeds)) {
  Configure(parameters);
}

// Rejected parameters throw before any member changes. On an unchanged side the cells stay, as do
// the distances and the strength bound, until DefaultValues sets them again.
void Model::Configure(const Parameters& parameters) {
  if (const auto fault = ParameterProblem(parameters)) {
    throw std::invalid_argument(fault->name + ": " + fault->detail);
  }
  // The engine's cells hold while the grid and the radius stay; then only the terms need taking.
  const bool countsHold = grid_.Side() == parameters.grid && params_.radius == parameters.radius;
  // countsHold has to be worked out before this line: afterwards the two radii would always
  // compare equal, and a new radius would reach ChangeTerms, which takes only terms of the same
  // radius.
  params_ = parameters;
  ++edits_;
  side_ = Divisor(static_cast<uint64_t>(params_.grid));
  if (grid_.Side() != params_.grid) {
    grid_.Reset(params_.grid);
    gridEmpty_ = true;
    RecountClasses();
  }
  if (scorer_ && countsHold) {
    scorer_->ChangeTerms(FillKeptTerms());
  } else {
    RebuildCounts();
  }
}

void Model::UseEngine(Engine engine) {
  ++edits_;
  if (engine == Engine::Literal) {
    scorer_.reset();
    return;
  }
  if (scorer_) {
    scorer_->ChangeTerms(FillKeptTerms());  // its counts have followed the grid
    return;
  }
  scorer_ = std::make_unique<FastScorer>();
  RebuildCounts();
}

void Model::RebuildCounts() {
  if (!scorer_) return;
  // The shortcut ignores grid_ altogether, so it holds only while no cell has been written.
  if (gridEmpty_) {
    scorer_->PrepareEmpty(FillKeptTerms(), params_.grid);
  } else {
    scorer_->Prepare(FillKeptTerms(), grid_);
  }
}

int Model::ClassOf(const TCell& cell) {
  uint64_t others = 0;  // Opinion[3..10]
  static_assert(sizeof others == OneBased<uint8_t, 1, 10>::last - 2);
  std::memcpy(&others, &cell.Opinion[3], sizeof others);
  // An opinion of 0 wraps to the largest unsigned value, so the one comparison below rejects 0 as
  // well as anything above 2. Opinions 2 and 1 give current = 1 and start = 0, hence class 3, the
  // same as TypeIndexOf.
  const unsigned current = cell.Opinion[1] - 1u;
  const unsigned start = cell.Opinion[2] - 1u;
  if ((current | start) > 1u || others != 0) return 0;
  return static_cast<int>(2 * current + start + 1);
}

void Model::RecountClasses() {
  classCells_.fill(0);
  const int side = params_.grid;
  for (int x = 1; x <= side; ++x) {
    for (int y = 1; y <= side; ++y)
      ++ClassCells(ClassOf(grid_(x, y)));
  }
}

RingTerms Model::Terms() const {
  RingTerms terms;
  FillTerms(terms);
  return terms;
}

const RingTerms& Model::FillKeptTerms() {
  FillTerms(terms_);
  return terms_;
}

void Model::FillTerms(RingTerms& terms) const {
  terms.sign = TypeView() ? 1.0 : -1.0;
  terms.strengthMax = strengthMax_;
  const auto rings = static_cast<std::size_t>(params_.radius) + 1;
  terms.same.assign(rings, 0.0);
  terms.other.assign(rings, 0.0);
  // The literal walk computes each term as (2 - Impact(Distance[c][g])) / divisor; so do these.
  for (int r = 1; r <= params_.radius; ++r) {
    // Group 1's row serves both groups, since DefaultValues puts 0 on the diagonal and a single
    // value off it. A change to the term in Influence must be made here too, or the engine and the
    // walk would score differently.
    terms.same[static_cast<std::size_t>(r)] = (2.0 - Impact(distance_[1][1])) / RingDivisor(r);
    terms.other[static_cast<std::size_t>(r)] = (2.0 - Impact(distance_[1][2])) / RingDivisor(r);
  }
}

void Model::UseDimensions(int count) {
  if (count < 1 || count > 4) {
    throw std::invalid_argument("group codes read 1 to 4 opinion dimensions, not " +
                                std::to_string(count));
  }
  // With 4 dimensions the largest code is 1 + 8 + 4 + 2 + 1 = 16, the last index of the arrays
  // that count codes. The class counts need no update, as they hold opinions and not codes.
  dimCount_ = static_cast<uint8_t>(count);
  ++edits_;
}

void Model::SetCell(int x, int y, const TCell& cell) {
  TCell& stored = grid_(x, y);
  // The old class must be read before the cell is overwritten, or its count would never go down.
  --ClassCells(ClassOf(stored));
  ++ClassCells(ClassOf(cell));
  stored = cell;
  gridEmpty_ = false;
  ++edits_;
  if (scorer_) scorer_->CellChanged(x, y, cell);
}

void Model::SetGrid(const CellGrid& grid) {
  if (grid.Side() != params_.grid) {
    throw std::invalid_argument("a grid of side " + std::to_string(grid.Side()) +
                                " does not fit the model's " + std::to_string(params_.grid));
  }
  grid_ = grid;
  gridEmpty_ = false;
  ++edits_;
  RecountClasses();
  RebuildCounts();
}

void Model::DefaultValues() {
  // The seed fixes the configuration through the order of the draws: one strength per cell, column
  // by column, then the minority's positions and strengths. Reordering these loops gives another
  // grid for the same seed.
  Reseed();  // every configuration differs
  groupCount_ = 2;
  typeCount_ = 4;
  strengthMax_ = params_.strengthMax;
  dimCount_ = 1;
  for (int i = 1; i <= groupCount_; ++i) {
    for (int j = 1; j <= groupCount_; ++j)
      distance_[i][j] = i == j ? 0.0 : params_.distStress;
  }

  const int side = params_.grid;
  const double half = strengthMax_ / 2;
  for (int x = 1; x <= side; ++x) {
    for (int y = 1; y <= side; ++y) {
      TCell& cell = grid_(x, y);
      cell.Opinion[1] = 1;
      cell.Strength = random_.UniformReal() * half + half;  // leans to group 1: [S/2, S)
      cell.Flips = 0;
    }
  }

  // The square holds at least as many cells as the minority (ParameterProblem), so each
  // placement finds a free cell.
  const Square& square = params_.area;
  const Divisor inSquare(static_cast<uint64_t>(square.side));
  for (int32_t placed = 0; placed < params_.minority; ++placed) {
    int x = 0;
    int y = 0;
    // Opinion[1] also marks a cell as taken: a repeated position reads 2 and both coordinates are
    // drawn again, so exactly `minority` different cells change group. This relies on the loop
    // above having set every cell to 1.
    do {
      x = square.x + static_cast<int>(random_.UniformInt(inSquare));
      y = square.y + static_cast<int>(random_.UniformInt(inSquare));
    } while (grid_(x, y).Opinion[1] != 1);
    TCell& cell = grid_(x, y);
    cell.Opinion[1] = 2;
    cell.Strength = random_.UniformReal() * half;  // leans to group 2: [0, S/2)
  }

  // Every cell starts in the group it is in; the class counts follow the grid as it is now.
  classCells_.fill(0);
  for (TCell& cell : grid_.All()) {
    cell.Opinion[2] = cell.Opinion[1];
    ++ClassCells(ClassOf(cell));
  }
  gridEmpty_ = false;
  ++edits_;
  // The cells were written straight into grid_, without CellChanged, so the engine has to be built
  // afresh.
  RebuildCounts();
}

// Dimension 1 is the highest bit. With two dimensions, opinions 1 and 2 give 1 + 2 = 3, while 2
// and 1 give 1 + 1 = 2. Only the value 1 sets a bit; 0 and 2 count alike.
uint8_t GroupCodeOf(const OneBased<uint8_t, 1, 10>& opinion, int dimCount) {
  int code = 1;
  for (int k = 1; k <= dimCount; ++k) {
    if (opinion[k] == 1) code += 1 << (dimCount - k);
  }
  return static_cast<uint8_t>(code);
}

uint8_t Model::GroupCode(int x, int y) const {
  return GroupCodeOf(Grid(x, y).Opinion, dimCount_);
}

int Model::TypeIndex(int x, int y) const {
  return TypeIndexOf(Grid(x, y));
}

double Model::Impact(double d) const {
  return ImpactOf(params_, d);
}

double Model::RingDivisor(int r) const {
  return RingDivisorOf(params_, r);
}

double Model::Influence(int x, int y, int c) const {
  double sum = 0.0;
  ForEachNeighbour(x, y, params_.radius, params_.grid, [&](int r, int nx, int ny) {
    const double imp = Impact(distance_[c][ViewGroup(nx, ny)]);
    // Floating-point sums depend on their order, so near-ties can turn on the order of the walk
    // and of this addition.
    sum = (2.0 - imp) / RingDivisor(r) + sum;
  });
  const double strength = Grid(x, y).Strength;
  // One strength serves both groups: 70 out of 100 counts 70 for group 1 and 30 for group 2.
  const double own = c == 1 ? strength : strengthMax_ - strength;
  return own + sum;
}

namespace {

// The group code of a cell of class `cls` (1..4) with `dimCount` dimensions in use.
uint8_t GroupCodeOfClass(int cls, int dimCount) {
  // Undoes ClassOf: class 3 gives opinions 2 and 1. The other opinions can stay unset because a
  // classed cell has 0 there.
  OneBased<uint8_t, 1, 10> opinion;
  opinion[1] = static_cast<uint8_t>((cls - 1) / 2 + 1);
  opinion[2] = static_cast<uint8_t>((cls - 1) % 2 + 1);
  return GroupCodeOf(opinion, dimCount);
}

}  // namespace

double Model::Entropy() const {
  OneBased<int32_t, 1, 16> n;
  if (ClassCells(0) == 0) {
    for (int cls = 1; cls <= 4; ++cls) {
      if (ClassCells(cls) > 0) n[GroupCodeOfClass(cls, dimCount_)] += ClassCells(cls);
    }
  } else {
    const int side = params_.grid;
    for (int x = 1; x <= side; ++x) {
      for (int y = 1; y <= side; ++y)
        n[GroupCode(x, y)] += 1;
    }
  }
  double h = 0.0;
  for (int k = 1; k <= groupCount_; ++k) {
    // An empty group must be skipped, since log(0) * 0 is not a number. Two equal halves give ln
    // 2, about 0.693.
    if (n[k] > 0) {
      const double p = n[k] / static_cast<double>(Cells());
      h = h - std::log(p) * p;
    }
  }
  return h;
}

// Each call moves the history on by one, so a second call with no change between leaves both
// counts equal.
void Model::CountTypes() {
  for (int t = 1; t <= typeCount_; ++t) {
    prevTypeFreq_[t] = typeFreq_[t];
    typeFreq_[t] = 0;
  }
  // A single unclassed cell forces the full walk, because class 0 does not tell which code a cell
  // has.
  if (ClassCells(0) == 0) {
    for (int cls = 1; cls <= 4; ++cls) {
      if (ClassCells(cls) > 0)
        typeFreq_[TypeView() ? cls : GroupCodeOfClass(cls, dimCount_)] += ClassCells(cls);
    }
    return;
  }
  const int side = params_.grid;
  for (int x = 1; x <= side; ++x) {
    for (int y = 1; y <= side; ++y) {
      typeFreq_[TypeView() ? TypeIndex(x, y) : GroupCode(x, y)] += 1;
    }
  }
}

}  // namespace trelvane
