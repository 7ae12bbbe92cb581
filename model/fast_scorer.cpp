#include "model/fast_scorer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace trelvane {
namespace {

// A change at (x, y) moves the D of each cell (x + dx, y + dy) within the radius by the weight of
// its ring |dx| + |dy|. Column by column the cells touched are consecutive rows, whose D are
// consecutive in memory; so each column takes one stamp, the weights of its rows, added when the
// cell joins group one and taken away when it leaves.
//
// The stamps are followed by zeros, and the D by a few spare values, so that a run of rows that
// ends where the column's stamp ends is taken in whole vectors: the rows beyond get 0 added.
constexpr std::size_t kWidestLanes = 8;

// Values of a column's stamp: its rows dy = -R .. R, then zeros for the widest vector's reach.
constexpr std::size_t StampRow(int radius) {
  return static_cast<std::size_t>(2 * radius + 1) + kWidestLanes;
}

template <std::size_t Lanes>
struct Int64Lanes {
  typedef int64_t Type __attribute__((vector_size(Lanes * sizeof(int64_t))));
};

template <std::size_t Lanes, bool kAdd>
[[gnu::always_inline]] inline void AddRun(int64_t* d, const int64_t* stamp) {
  using Vector = typename Int64Lanes<Lanes>::Type;
  Vector a;
  Vector b;
  std::memcpy(&a, d, sizeof a);
  std::memcpy(&b, stamp, sizeof b);
  if constexpr (kAdd) {
    a += b;
  } else {
    a -= b;
  }
  std::memcpy(d, &a, sizeof a);
}

// The stamp's first `rows` values, and up to a vector's worth of the zeros after them, to the
// rows from `d` of each of `Columns` columns.
template <std::size_t Lanes, bool kAdd, std::size_t Columns>
[[gnu::always_inline]] inline void AddRowsToStampEnd(const std::array<int64_t*, Columns>& d,
                                                     const int64_t* stamp, std::size_t rows) {
  for (std::size_t i = 0; i < rows; i += Lanes) {
    for (int64_t* column : d)
      AddRun<Lanes, kAdd>(column + i, stamp + i);
  }
}

// Exactly the stamp's first `rows` values: the ones after them belong to other rows.
template <std::size_t Lanes, bool kAdd, std::size_t Columns>
[[gnu::always_inline]] inline void AddRowsExactly(const std::array<int64_t*, Columns>& d,
                                                  const int64_t* stamp, std::size_t rows) {
  std::size_t i = 0;
  for (; i + Lanes <= rows; i += Lanes) {
    for (int64_t* column : d)
      AddRun<Lanes, kAdd>(column + i, stamp + i);
  }
  if constexpr (Lanes > 4) {
    if (i + 4 <= rows) {
      for (int64_t* column : d)
        AddRun<4, kAdd>(column + i, stamp + i);
      i += 4;
    }
  }
  if constexpr (Lanes > 2) {
    if (i + 2 <= rows) {
      for (int64_t* column : d)
        AddRun<2, kAdd>(column + i, stamp + i);
      i += 2;
    }
  }
  if (i < rows) {
    for (int64_t* column : d)
      AddRun<1, kAdd>(column + i, stamp + i);
  }
}

using StampGeometry = FastScorer::StampGeometry;

// The stamp of columns x - ax and x + ax (one column for ax = 0; never the same column twice, as
// 2 R < side): the same rows of each, which wrap alike.
template <std::size_t Lanes, bool kAdd, std::size_t Columns>
[[gnu::always_inline]] inline void StampColumnPair(const StampGeometry& g, int64_t* d,
                                                   const int64_t* stamps, int x, int y, int ax) {
  const int side = g.side;
  const int reach = g.radius - ax;
  const auto sideLength = static_cast<std::size_t>(side);
  std::array<int64_t*, Columns> columns;
  columns[0] = d + static_cast<std::size_t>(WrapCoord(x - ax, side) - 1) * sideLength;
  if constexpr (Columns == 2) {
    columns[1] = d + static_cast<std::size_t>(WrapCoord(x + ax, side) - 1) * sideLength;
  }
  // Its first row is dy = -reach.
  const int64_t* stamp =
      stamps + static_cast<std::size_t>(ax) * StampRow(g.radius) + static_cast<std::size_t>(ax);
  // Rows y - reach .. y + reach, 0-based, in at most two runs where they wrap.
  const int first = y - 1 - reach;
  const auto rows = static_cast<std::size_t>(2 * reach + 1);
  std::size_t lead = rows;  // rows of the run that starts at `start`
  std::size_t start = static_cast<std::size_t>(first);
  if (first < 0) {
    start = static_cast<std::size_t>(first + side);
    lead = static_cast<std::size_t>(-first);
  } else if (first + 2 * reach >= side) {
    lead = static_cast<std::size_t>(side - first);
  }
  std::array<int64_t*, Columns> from;
  for (std::size_t c = 0; c < Columns; ++c)
    from[c] = columns[c] + start;
  if (lead == rows) {
    AddRowsToStampEnd<Lanes, kAdd>(from, stamp, rows);
  } else {
    AddRowsExactly<Lanes, kAdd>(from, stamp, lead);
    AddRowsToStampEnd<Lanes, kAdd>(columns, stamp + lead, rows - lead);
  }
}

template <std::size_t Lanes, bool kAdd>
[[gnu::always_inline]] inline void StampColumns(const StampGeometry& g, int64_t* d,
                                                const int64_t* stamps, int x, int y) {
  StampColumnPair<Lanes, kAdd, 1>(g, d, stamps, x, y, 0);
  for (int ax = 1; ax <= g.radius; ++ax)
    StampColumnPair<Lanes, kAdd, 2>(g, d, stamps, x, y, ax);
}

template <std::size_t Lanes>
[[gnu::always_inline]] inline void StampChange(const StampGeometry& g, int64_t* d,
                                               const int64_t* stamps, int x, int y, bool joins) {
  if (joins) {
    StampColumns<Lanes, true>(g, d, stamps, x, y);
  } else {
    StampColumns<Lanes, false>(g, d, stamps, x, y);
  }
}

void StampChangePlain(const StampGeometry& g, int64_t* d, const int64_t* stamps, int x, int y,
                      bool joins) {
  StampChange<2>(g, d, stamps, x, y, joins);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void StampChangeAvx2(const StampGeometry& g, int64_t* d,
                                             const int64_t* stamps, int x, int y, bool joins) {
  StampChange<4>(g, d, stamps, x, y, joins);
}
[[gnu::target("avx512f")]] void StampChangeAvx512(const StampGeometry& g, int64_t* d,
                                                  const int64_t* stamps, int x, int y, bool joins) {
  StampChange<kWidestLanes>(g, d, stamps, x, y, joins);
}
#endif

// A D is at most 2^61 units for cells of strength in [0, StrengthMax]; own terms beyond that
// are held at 2^62, still far outside the margin and with room for the neighbours' terms.
constexpr double kOwnLimit = 0x1.0p62;

// x rounded to the nearest whole number, halves away from zero, for |x| < 2^62.
int64_t RoundToUnits(double x) {
  const auto whole = static_cast<int64_t>(x);  // toward zero; exact once |x| >= 2^52
  const double rest = x - static_cast<double>(whole);
  if (rest >= 0.5) return whole + 1;
  if (rest <= -0.5) return whole - 1;
  return whole;
}

}  // namespace

FastScorer::StampFn FastScorer::StampFor(SimdPath path) {
#if defined(__x86_64__)
  return ForPath<FastScorer::StampFn>(path, StampChangePlain, StampChangeAvx2, StampChangeAvx512);
#else
  (void)path;
  return StampChangePlain;
#endif
}

void RingCounter::Start(const uint8_t* groupOne, int side, int radius) {
  const auto n = static_cast<std::size_t>(side);
  const auto rad = static_cast<std::size_t>(radius);
  const std::size_t padded = n + 2 * rad;
  const std::size_t width = padded + 1;
  if (side != side_ || radius != radius_) {
    side_ = side;
    radius_ = radius;
    rowLength_ = (n + 15) / 16 * 16;
    downRight_.assign(width * width, 0);
    downLeft_.assign(width * width, 0);
    paddedFlags_.assign(padded, 0);
    byRing_.assign((rad + 1) * rowLength_, 0);
  }
  // The four sides of ring r lie on diagonals: two run down-right, two down-left. On the grid
  // padded by the radius on every side (so no side wraps), running sums along both diagonals
  // give each side's count as one difference. The sums are kept modulo 256: a ring holds at most
  // 4 R <= 252 neighbours, so the differences come out exact, and a byte a cell lets the loops
  // take many cells at once.
  uint8_t* const downRight = downRight_.data();  // [u + 1][v + 1]: flags at (u - k, v - k), k >= 0
  uint8_t* const downLeft = downLeft_.data();    // [u + 1][v]: flags at (u - k, v + k), k >= 0
  uint8_t* const flags = paddedFlags_.data();
  std::fill_n(downRight, width, uint8_t{0});
  std::fill_n(downLeft, width, uint8_t{0});
  for (std::size_t u = 0; u < padded; ++u) {
    // Padded row u is column x = u - R + 1 and its rows 1 - R .. N + R, wrapped (R < N).
    const int x = WrapCoord(static_cast<int>(u) - radius + 1, side);
    const uint8_t* column = groupOne + static_cast<std::size_t>(x - 1) * n;
    std::memcpy(flags, column + n - rad, rad);
    std::memcpy(flags + rad, column, n);
    std::memcpy(flags + rad + n, column, rad);
    const uint8_t* __restrict aboveRight = downRight + u * width;
    uint8_t* __restrict right = downRight + (u + 1) * width;
    const uint8_t* __restrict aboveLeft = downLeft + u * width;
    uint8_t* __restrict left = downLeft + (u + 1) * width;
    right[0] = 0;
    left[padded] = 0;
    for (std::size_t v = 0; v < padded; ++v) {
      right[v + 1] = static_cast<uint8_t>(flags[v] + aboveRight[v]);
      left[v] = static_cast<uint8_t>(flags[v] + aboveLeft[v + 1]);
    }
  }
}

const uint8_t* RingCounter::Column(int x) {
  const auto n = static_cast<std::size_t>(side_);
  const auto rad = static_cast<std::size_t>(radius_);
  const std::size_t width = n + 2 * rad + 1;
  const uint8_t* const downRight = downRight_.data();
  const uint8_t* const downLeft = downLeft_.data();
  const std::size_t u = static_cast<std::size_t>(x - 1) + rad;  // v = y - 1 + R
  for (std::size_t r = 1; r <= rad; ++r) {
    // Sides 1 and 3 run down-right, 2 and 4 down-left; each is a later sum less an earlier.
    const uint8_t* __restrict later1 = downRight + u * width + rad + r;
    const uint8_t* __restrict earlier1 = downRight + (u - r) * width + rad;
    const uint8_t* __restrict later3 = downRight + (u + 1 + r) * width + rad + 1;
    const uint8_t* __restrict earlier3 = downRight + (u + 1) * width + rad + 1 - r;
    const uint8_t* __restrict later2 = downLeft + (u + r) * width + rad + 1;
    const uint8_t* __restrict earlier2 = downLeft + u * width + rad + r + 1;
    const uint8_t* __restrict later4 = downLeft + (u + 1) * width + rad - r;
    const uint8_t* __restrict earlier4 = downLeft + (u + 1 - r) * width + rad;
    uint8_t* __restrict ring = byRing_.data() + r * rowLength_;
    for (std::size_t j = 0; j < n; ++j) {
      ring[j] = static_cast<uint8_t>(later1[j] - earlier1[j] + later3[j] - earlier3[j] + later2[j] -
                                     earlier2[j] + later4[j] - earlier4[j]);
    }
  }
  return byRing_.data();
}

void FastScorer::Resize(int side, int radius) {
  if (side == side_ && radius == radius_) return;
  if (radius < 0 || radius > kMaxRadius || (radius > 0 && 2 * radius >= side)) {
    throw std::invalid_argument("the fast engine takes a radius of 0 to " +
                                std::to_string(kMaxRadius) + " below half the side");
  }
  side_ = side;
  radius_ = radius;
  const auto cells = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
  d_.assign(cells + kWidestLanes, 0);
  strength_.assign(cells, 0.0);
  groupOne_.assign(cells, 0);
  weight_.fill(0);
  stamps_.assign((static_cast<std::size_t>(radius) + 1) * StampRow(radius), 0);
}

void FastScorer::Prepare(const RingTerms& terms, const CellGrid& grid) {
  Resize(grid.Side(), static_cast<int>(terms.same.size()) - 1);
  SetTerms(terms);
  CountRings(grid);
}

void FastScorer::PrepareEmpty(const RingTerms& terms, int side) {
  Resize(side, static_cast<int>(terms.same.size()) - 1);
  SetTerms(terms);
  std::fill(strength_.begin(), strength_.end(), 0.0);
  std::fill(groupOne_.begin(), groupOne_.end(), 0);
  std::fill(d_.begin(), d_.end(), Own(0.0));
  stale_ = false;
}

void FastScorer::ChangeTerms(const RingTerms& terms) {
  if (terms.same.size() != static_cast<std::size_t>(radius_) + 1) {
    throw std::invalid_argument("new terms of another radius need the counts rebuilt");
  }
  if (SetTerms(terms)) stale_ = true;
}

bool FastScorer::SetTerms(const RingTerms& terms) {
  const int radius = radius_;
  const auto rings = static_cast<std::size_t>(radius) + 1;
  // The literal walk computes each term as (2 - Impact(Distance[c][g])) / divisor; the terms
  // given here are computed the same way.
  std::array<double, kMaxRadius + 1> weight{};
  double magnitudes = 0.0;
  double constantPart = 0.0;
  double supportBound = 0.0;  // of |sum over r of A[r] w[r]|
  for (int r = 1; r <= radius; ++r) {
    const double same = terms.same[static_cast<std::size_t>(r)];
    const double other = terms.other[static_cast<std::size_t>(r)];
    weight[static_cast<std::size_t>(r)] = 2.0 * terms.sign * (same - other);
    constantPart -= 4.0 * r * terms.sign * (same - other);
    magnitudes += 4.0 * r * (std::abs(same) + std::abs(other));
    supportBound += 4.0 * r * std::abs(weight[static_cast<std::size_t>(r)]);
  }
  const double base = constantPart - terms.strengthMax;
  // A sequential sum of n terms is off by at most about n 2^-53 (sum of magnitudes). Both scores,
  // the own terms and this computation stay far below 8 (n + 16) units of that; never less than
  // 4096 units.
  const double neighbours = 2.0 * radius * (radius + 1);
  const double units = std::max(4096.0, 8.0 * (neighbours + 16.0));
  const double margin = units * 0x1.0p-53 * (magnitudes + 2.0 * terms.strengthMax);
  const double bound = std::abs(base) + 2.0 * terms.strengthMax + supportBound;

  // The unit: the power of two that puts every D below 2^61 units (and no finer than 2^-1000,
  // whose inverse is still a double). Each neighbour term and the own term are rounded to it by
  // at most half a unit, so the margin takes one unit more per neighbour and two besides. Terms
  // too large to add up finitely, or a margin beyond every D, leave every visit to the walk.
  const bool finite = std::isfinite(bound) && std::isfinite(margin);
  int exponent = 61;
  if (finite) std::frexp(bound, &exponent);  // bound < 2^exponent
  const int unit = std::max(exponent - 61, -1000);
  std::array<int64_t, kMaxRadius + 1> fixed{};
  int64_t fixedMargin = std::numeric_limits<int64_t>::max();
  const double scaledMargin = std::ceil(std::ldexp(margin, -unit)) + neighbours + 2.0;
  if (finite && scaledMargin < 0x1.0p62) {
    fixedMargin = static_cast<int64_t>(scaledMargin);
    for (std::size_t r = 1; r < rings; ++r)
      fixed[r] = RoundToUnits(std::ldexp(weight[r], -unit));
  }
  const double perUnit = std::ldexp(1.0, -unit);
  const bool changed = fixed != weight_ || fixedMargin != margin_ || perUnit != perUnit_ ||
                       std::memcmp(&base, &base_, sizeof base) != 0;
  if (!changed) return false;
  weight_ = fixed;
  margin_ = fixedMargin;
  perUnit_ = perUnit;
  base_ = base;
  for (int ax = 0; ax <= radius; ++ax) {
    for (int dy = -radius; dy <= radius; ++dy) {
      const int r = ax + (dy < 0 ? -dy : dy);
      stamps_[static_cast<std::size_t>(ax) * StampRow(radius) +
              static_cast<std::size_t>(dy + radius)] =
          r == 0 || r > radius ? 0 : weight_[static_cast<std::size_t>(r)];
    }
  }
  return true;
}

int64_t FastScorer::Own(double strength) const {
  // A product by a power of two is rounded as ldexp would round it.
  const double own = (2.0 * strength + base_) * perUnit_;
  if (std::abs(own) < kOwnLimit) return RoundToUnits(own);
  return own < 0 ? -static_cast<int64_t>(kOwnLimit) : static_cast<int64_t>(kOwnLimit);
}

void FastScorer::CountRings(const CellGrid& grid) {
  if (grid.Side() != side_) {
    throw std::invalid_argument("a grid of side " + std::to_string(grid.Side()) +
                                " needs the terms again, not only its counts");
  }
  for (int x = 1; x <= side_; ++x) {
    for (int y = 1; y <= side_; ++y) {
      const TCell& cell = grid(x, y);
      const std::size_t at = Index(x, y);
      groupOne_[at] = cell.Opinion[1] == 1 ? 1 : 0;
      strength_[at] = cell.Strength;
    }
  }
  Rebuild();
}

void FastScorer::Rebuild() {
  const auto n = static_cast<std::size_t>(side_);
  counter_.Start(groupOne_.data(), side_, radius_);
  const std::size_t rowLength = counter_.RowLength();
  for (int x = 1; x <= side_; ++x) {
    const uint8_t* rings = counter_.Column(x);
    const std::size_t first = Index(x, 1);
    int64_t* __restrict column = d_.data() + first;
    const double* strength = strength_.data() + first;
    for (std::size_t j = 0; j < n; ++j)
      column[j] = Own(strength[j]);
    for (std::size_t r = 1; r <= static_cast<std::size_t>(radius_); ++r) {
      const int64_t w = weight_[r];
      const uint8_t* __restrict count = rings + r * rowLength;
      for (std::size_t j = 0; j < n; ++j)
        column[j] += w * count[j];
    }
  }
  stale_ = false;
}

void FastScorer::CellChanged(int x, int y, const TCell& cell) {
  const std::size_t at = Index(x, y);
  if (strength_[at] != cell.Strength) {
    // Each step stays within 2^63: the own terms are held within 2^62.
    d_[at] = d_[at] - Own(strength_[at]) + Own(cell.Strength);
    strength_[at] = cell.Strength;
  }
  const bool nowInGroupOne = cell.Opinion[1] == 1;
  if ((groupOne_[at] != 0) == nowInGroupOne) return;
  groupOne_[at] = nowInGroupOne ? 1 : 0;
  stamp_({side_, radius_}, d_.data(), stamps_.data(), x, y, nowInGroupOne);
}

}  // namespace trelvane
