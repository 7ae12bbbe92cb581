#include "model/fast_scorer.h"

#include <cmath>
#include <cstring>

#include "model/neighbours.h"

namespace trelvane {
namespace {

// A change at (x, y) moves the count of ring |dx| + |dy| of the cell (x + dx, y + dy) by one.
// Column by column the cells touched are consecutive rows, whose counts are consecutive in
// memory; so each column takes one stamp, rows of 16 counts with a single 1 (or 255, which
// takes one away modulo 256) per row, added byte by byte.
constexpr std::size_t kRings = 16;
constexpr std::size_t kStampRows = 2 * Radius + 1;

struct Stamps {
  // [sign: 0 adds, 1 takes away][|dx|][row dy + Radius][ring]
  std::array<std::array<std::array<uint8_t, kStampRows * kRings>, Radius + 1>, 2> rows{};
};

constexpr Stamps MakeStamps() {
  Stamps stamps;
  for (int sign = 0; sign < 2; ++sign) {
    for (int ax = 0; ax <= Radius; ++ax) {
      for (int dy = -Radius; dy <= Radius; ++dy) {
        const int r = ax + (dy < 0 ? -dy : dy);
        if (r == 0 || r > Radius) continue;
        stamps.rows[static_cast<std::size_t>(sign)][static_cast<std::size_t>(ax)]
                   [static_cast<std::size_t>(dy + Radius) * kRings + static_cast<std::size_t>(r)] =
            sign == 0 ? 1 : 255;
      }
    }
  }
  return stamps;
}

constexpr Stamps kStamps = MakeStamps();

template <std::size_t Bytes>
struct ByteLanes {
  typedef uint8_t Type __attribute__((vector_size(Bytes)));
};

// counts[i] += stamp[i] for a whole number of rows, Bytes at a time.
template <std::size_t Bytes>
[[gnu::always_inline]] inline void AddRows(uint8_t* counts, const uint8_t* stamp,
                                           std::size_t bytes) {
  using V = typename ByteLanes<Bytes>::Type;
  std::size_t i = 0;
  for (; i + Bytes <= bytes; i += Bytes) {
    V a;
    V b;
    std::memcpy(&a, counts + i, Bytes);
    std::memcpy(&b, stamp + i, Bytes);
    a += b;
    std::memcpy(counts + i, &a, Bytes);
  }
  for (; i < bytes; i += kRings) {
    typename ByteLanes<kRings>::Type a;
    typename ByteLanes<kRings>::Type b;
    std::memcpy(&a, counts + i, kRings);
    std::memcpy(&b, stamp + i, kRings);
    a += b;
    std::memcpy(counts + i, &a, kRings);
  }
}

// Forgets the support of the 32 cells from `known` on: at least the up to 31 rows of a column
// that a change touched. Forgetting more costs only a recount, and one fixed-size store beats a
// call of memset per column; the flags are padded so that the store stays inside them.
[[gnu::always_inline]] inline void Forget(uint8_t* known) {
  constexpr std::array<uint8_t, FastScorer::kForgetSpan> kUnknown{};
  std::memcpy(known, kUnknown.data(), kUnknown.size());
}

// Adds the stamps of a change at (x, y) to every touched column, and forgets the support of
// the cells whose counts moved.
template <std::size_t Bytes>
[[gnu::always_inline]] inline void StampChange(uint8_t* counts, uint8_t* known, int x, int y,
                                               bool nowInGroupOne) {
  const auto& stamps = kStamps.rows[nowInGroupOne ? 0 : 1];
  constexpr std::size_t kColumn = GridSide * kRings;
  for (int dx = -Radius; dx <= Radius; ++dx) {
    const int nx = WrapCoord(x + dx);
    const auto ax = static_cast<std::size_t>(dx < 0 ? -dx : dx);
    const int reach = Radius - (dx < 0 ? -dx : dx);
    const uint8_t* stamp = stamps[ax].data() + ax * kRings;  // its first row is dy = -reach
    uint8_t* column = counts + static_cast<std::size_t>(nx - 1) * kColumn;
    uint8_t* knownColumn = known + static_cast<std::size_t>(nx - 1) * GridSide;
    // Rows y - reach .. y + reach, 0-based, in at most two runs where they wrap.
    const int first = y - 1 - reach;
    const auto rows = static_cast<std::size_t>(2 * reach + 1);
    std::size_t lead = rows;  // rows of the run that starts at `start`
    std::size_t start = static_cast<std::size_t>(first);
    if (first < 0) {
      start = static_cast<std::size_t>(first + GridSide);
      lead = static_cast<std::size_t>(-first);
    } else if (first + 2 * reach >= GridSide) {
      lead = static_cast<std::size_t>(GridSide - first);
    }
    AddRows<Bytes>(column + start * kRings, stamp, lead * kRings);
    Forget(knownColumn + start);
    if (lead < rows) {
      AddRows<Bytes>(column, stamp + lead * kRings, (rows - lead) * kRings);
      Forget(knownColumn);
    }
  }
}

void StampChangePlain(uint8_t* counts, uint8_t* known, int x, int y, bool nowInGroupOne) {
  StampChange<16>(counts, known, x, y, nowInGroupOne);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void StampChangeAvx2(uint8_t* counts, uint8_t* known, int x, int y,
                                             bool nowInGroupOne) {
  StampChange<32>(counts, known, x, y, nowInGroupOne);
}
[[gnu::target("avx512bw")]] void StampChangeAvx512(uint8_t* counts, uint8_t* known, int x, int y,
                                                   bool nowInGroupOne) {
  StampChange<64>(counts, known, x, y, nowInGroupOne);
}
#endif

}  // namespace

FastScorer::StampFn FastScorer::StampFor(SimdPath path) {
#if defined(__x86_64__)
  if (path == SimdPath::Avx512) return StampChangeAvx512;
  if (path == SimdPath::Avx2) return StampChangeAvx2;
#endif
  (void)path;
  return StampChangePlain;
}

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
  CountRings(model);
}

void FastScorer::CountRings(const Model& model) {
  // The four sides of ring r lie on diagonals: two run down-right, two down-left. On the grid
  // padded by the radius on every side (so no side wraps), running sums along both diagonals
  // give each side's count as one difference.
  constexpr int kPadded = GridSide + 2 * Radius;
  constexpr auto kWidth = static_cast<std::size_t>(kPadded + 1);
  auto& downRight = sums_.downRight;  // [u + 1][v + 1]: flags at (u - k, v - k), k >= 0
  auto& downLeft = sums_.downLeft;    // [u + 1][v]: flags at (u - k, v + k), k >= 0
  auto at = [](std::size_t u, std::size_t v) { return u * kWidth + v; };
  for (std::size_t v = 0; v < kWidth; ++v) {
    downRight[at(0, v)] = 0;
    downLeft[at(0, v)] = 0;
  }
  for (int u = 0; u < kPadded; ++u) {
    const int x = WrapCoord(u - Radius + 1);
    const auto row = static_cast<std::size_t>(u);
    downRight[at(row + 1, 0)] = 0;
    downLeft[at(row + 1, kWidth - 1)] = 0;
    for (int v = 0; v < kPadded; ++v) {
      const auto col = static_cast<std::size_t>(v);
      const uint16_t flag = model.Grid(x, WrapCoord(v - Radius + 1)).Opinion[1] == 1 ? 1 : 0;
      downRight[at(row + 1, col + 1)] = static_cast<uint16_t>(flag + downRight[at(row, col)]);
      downLeft[at(row + 1, col)] = static_cast<uint16_t>(flag + downLeft[at(row, col + 1)]);
    }
  }
  // A run of `length` cells from (u, v): down-right, and down-left.
  auto along = [&](std::size_t u, std::size_t v, std::size_t length) {
    return downRight[at(u + length, v + length)] - downRight[at(u, v)];
  };
  auto across = [&](std::size_t u, std::size_t v, std::size_t length) {
    return downLeft[at(u + length, v + 1 - length)] - downLeft[at(u, v + 1)];
  };
  for (int x = 1; x <= GridSide; ++x) {
    const auto u = static_cast<std::size_t>(x - 1 + Radius);
    for (int y = 1; y <= GridSide; ++y) {
      const auto v = static_cast<std::size_t>(y - 1 + Radius);
      auto& rings = counts_[CellGrid::Index(x, y)];
      rings[0] = 0;
      for (std::size_t r = 1; r <= Radius; ++r) {
        const int count = along(u - r, v, r) + along(u + 1, v + 1 - r, r) +   // sides 1 and 3
                          across(u, v + r, r) + across(u + 1 - r, v - 1, r);  // sides 2 and 4
        rings[r] = static_cast<uint8_t>(count);
      }
    }
  }
  known_.fill(0);
}

FastScorer::Call FastScorer::Decide(int x, int y, double strength) {
  const std::size_t cell = CellGrid::Index(x, y);
  if (known_[cell] == 0) {
    const auto& rings = counts_[cell];
    // Four partial sums: the additions overlap instead of waiting on one another.
    std::array<double, 4> partial{};
    for (std::size_t i = 0; i < 16; i += 4) {
      for (std::size_t k = 0; k < 4; ++k)
        partial[k] += rings[i + k] * weight_[i + k];
    }
    support_[cell] = (partial[0] + partial[1]) + (partial[2] + partial[3]);
    known_[cell] = 1;
  }
  const double d = 2.0 * strength + base_ + support_[cell];
  if (d > margin_) return Call::GroupOne;
  if (d < -margin_) return Call::GroupTwo;
  return Call::TooClose;
}

void FastScorer::GroupOneChanged(int x, int y, bool nowInGroupOne) {
  stamp_(counts_.data()->data(), known_.data(), x, y, nowInGroupOne);
}

}  // namespace trelvane
