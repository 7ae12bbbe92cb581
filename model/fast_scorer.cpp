#include "model/fast_scorer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace trelvane {
namespace {

// A change at (x, y) moves the count of ring |dx| + |dy| of the cell (x + dx, y + dy) by one.
// Column by column the cells touched are consecutive rows, whose counts are consecutive in
// memory; so each column takes one stamp, rows of `stride` counts with a single 1 per row, added
// byte by byte when the cell joins group one and taken away when it leaves.
constexpr std::size_t kLanes = 16;  // counts per cell are padded to a multiple of this

template <std::size_t Bytes>
struct ByteLanes {
  typedef uint8_t Type __attribute__((vector_size(Bytes)));
};

// counts[i] += stamp[i] (or -=) for `bytes` bytes, a whole number of Bytes-byte runs, then of
// 32 and 16 bytes.
template <std::size_t Bytes, bool kAdd>
[[gnu::always_inline]] inline void AddRun(uint8_t* counts, const uint8_t* stamp, std::size_t i) {
  typename ByteLanes<Bytes>::Type a;
  typename ByteLanes<Bytes>::Type b;
  std::memcpy(&a, counts + i, Bytes);
  std::memcpy(&b, stamp + i, Bytes);
  if constexpr (kAdd) {
    a += b;
  } else {
    a -= b;
  }
  std::memcpy(counts + i, &a, Bytes);
}

template <std::size_t Bytes, bool kAdd>
[[gnu::always_inline]] inline void AddRows(uint8_t* counts, const uint8_t* stamp,
                                           std::size_t bytes) {
  std::size_t i = 0;
  for (; i + Bytes <= bytes; i += Bytes)
    AddRun<Bytes, kAdd>(counts, stamp, i);
  if constexpr (Bytes > 32) {
    if (i + 32 <= bytes) {
      AddRun<32, kAdd>(counts, stamp, i);
      i += 32;
    }
  }
  if constexpr (Bytes > kLanes) {
    if (i < bytes) AddRun<kLanes, kAdd>(counts, stamp, i);
  }
}

// Rows a change touches in one column need forgetting; up to this many, one fixed-size store
// (the flags are padded for it) beats a call of memset.
constexpr std::size_t kForgetStore = 32;

[[gnu::always_inline]] inline void Forget(uint8_t* known, std::size_t rows) {
  if (rows <= kForgetStore) {
    constexpr std::array<uint8_t, kForgetStore> kUnknown{};
    std::memcpy(known, kUnknown.data(), kUnknown.size());
  } else {
    std::memset(known, 0, rows);
  }
}

using StampGeometry = FastScorer::StampGeometry;

// Adds the stamps of a change at (x, y) to every touched column, and forgets the support of
// the cells whose counts moved.
template <std::size_t Bytes, bool kAdd>
[[gnu::always_inline]] inline void StampColumns(const StampGeometry& g, uint8_t* counts,
                                                const uint8_t* stamps, uint8_t* known, int x,
                                                int y) {
  const int radius = g.radius;
  const int side = g.side;
  const std::size_t stride = g.stride;
  const std::size_t stampRows = static_cast<std::size_t>(2 * radius + 1);
  const std::size_t column = static_cast<std::size_t>(side) * stride;
  for (int dx = -radius; dx <= radius; ++dx) {
    const int nx = WrapCoord(x + dx, side);
    const auto ax = static_cast<std::size_t>(dx < 0 ? -dx : dx);
    const int reach = radius - (dx < 0 ? -dx : dx);
    // Its first row is dy = -reach.
    const uint8_t* stamp = stamps + (ax * stampRows + ax) * stride;
    uint8_t* counted = counts + static_cast<std::size_t>(nx - 1) * column;
    uint8_t* knownColumn =
        known + static_cast<std::size_t>(nx - 1) * static_cast<std::size_t>(side);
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
    AddRows<Bytes, kAdd>(counted + start * stride, stamp, lead * stride);
    Forget(knownColumn + start, lead);
    if (lead < rows) {
      AddRows<Bytes, kAdd>(counted, stamp + lead * stride, (rows - lead) * stride);
      Forget(knownColumn, rows - lead);
    }
  }
}

template <std::size_t Bytes>
[[gnu::always_inline]] inline void StampChange(const StampGeometry& g, uint8_t* counts,
                                               const uint8_t* stamps, uint8_t* known, int x, int y,
                                               bool joins) {
  if (joins) {
    StampColumns<Bytes, true>(g, counts, stamps, known, x, y);
  } else {
    StampColumns<Bytes, false>(g, counts, stamps, known, x, y);
  }
}

void StampChangePlain(const StampGeometry& g, uint8_t* counts, const uint8_t* stamps,
                      uint8_t* known, int x, int y, bool joins) {
  StampChange<16>(g, counts, stamps, known, x, y, joins);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void StampChangeAvx2(const StampGeometry& g, uint8_t* counts,
                                             const uint8_t* stamps, uint8_t* known, int x, int y,
                                             bool joins) {
  StampChange<32>(g, counts, stamps, known, x, y, joins);
}
[[gnu::target("avx512bw")]] void StampChangeAvx512(const StampGeometry& g, uint8_t* counts,
                                                   const uint8_t* stamps, uint8_t* known, int x,
                                                   int y, bool joins) {
  StampChange<64>(g, counts, stamps, known, x, y, joins);
}
#endif

// The support of one cell. The vector paths sum in another order than the plain one, and so
// round differently; the margin holds for any order.
double SupportPlain(const uint8_t* counts, const double* weights, std::size_t stride) {
  // Four partial sums: the additions overlap instead of waiting on one another.
  std::array<double, 4> partial{};
  for (std::size_t i = 0; i < stride; i += 4) {
    for (std::size_t k = 0; k < 4; ++k)
      partial[k] += counts[i + k] * weights[i + k];
  }
  return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 warns of an uninitialised value inside its own AVX-512 intrinsics (their "undefined"
// pass-through operand) wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
[[gnu::target("avx2")]] double SupportAvx2(const uint8_t* counts, const double* weights,
                                           std::size_t stride) {
  __m256d low = _mm256_setzero_pd();
  __m256d high = _mm256_setzero_pd();
  for (std::size_t i = 0; i < stride; i += 8) {
    const __m256i a =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(counts + i)));
    low = _mm256_add_pd(low, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(a)),
                                           _mm256_loadu_pd(weights + i)));
    high = _mm256_add_pd(high, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1)),
                                             _mm256_loadu_pd(weights + i + 4)));
  }
  const __m256d sum = _mm256_add_pd(low, high);
  const __m128d half = _mm_add_pd(_mm256_castpd256_pd128(sum), _mm256_extractf128_pd(sum, 1));
  return _mm_cvtsd_f64(_mm_add_sd(half, _mm_unpackhi_pd(half, half)));
}

[[gnu::target("avx512f")]] double SupportAvx512(const uint8_t* counts, const double* weights,
                                                std::size_t stride) {
  __m512d low = _mm512_setzero_pd();
  __m512d high = _mm512_setzero_pd();
  for (std::size_t i = 0; i < stride; i += 16) {
    const __m512i a =
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + i)));
    low = _mm512_add_pd(low, _mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(a)),
                                           _mm512_loadu_pd(weights + i)));
    high = _mm512_add_pd(high, _mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(a, 1)),
                                             _mm512_loadu_pd(weights + i + 8)));
  }
  return _mm512_reduce_add_pd(_mm512_add_pd(low, high));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Copies rows of counts, ring by ring ([ring][cell], rows of `rowLength` bytes, `rings` rows of
// them with those beyond the radius 0) into each cell's counts ([cell][ring], `rings` bytes a
// cell), for the first `cells` cells.
void TransposeCounts(const uint8_t* byRing, std::size_t rowLength, std::size_t rings,
                     std::size_t cells, uint8_t* byCell) {
#if defined(__SSE2__)
  // 16 rings of 16 cells at a time: four rounds of interleaving, of bytes, pairs, quads and
  // eighths, turn rows of a ring into rows of a cell.
  for (std::size_t ring = 0; ring < rings; ring += 16) {
    for (std::size_t cell = 0; cell < cells; cell += 16) {
      __m128i in[16];
      for (std::size_t i = 0; i < 16; ++i) {
        in[i] = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(byRing + (ring + i) * rowLength + cell));
      }
      __m128i a[16];
      for (std::size_t j = 0; j < 8; ++j) {
        a[j] = _mm_unpacklo_epi8(in[2 * j], in[2 * j + 1]);
        a[j + 8] = _mm_unpackhi_epi8(in[2 * j], in[2 * j + 1]);
      }
      __m128i b[16];  // b[4 q + j]: rings 4 j .. 4 j + 3 of cells 4 q .. 4 q + 3
      for (std::size_t j = 0; j < 4; ++j) {
        b[j] = _mm_unpacklo_epi16(a[2 * j], a[2 * j + 1]);
        b[j + 4] = _mm_unpackhi_epi16(a[2 * j], a[2 * j + 1]);
        b[j + 8] = _mm_unpacklo_epi16(a[2 * j + 8], a[2 * j + 9]);
        b[j + 12] = _mm_unpackhi_epi16(a[2 * j + 8], a[2 * j + 9]);
      }
      __m128i c[16];  // c[4 q + 2 h + j]: rings 8 j .. 8 j + 7, cells 4 q + 2 h, +1
      for (std::size_t q = 0; q < 4; ++q) {
        for (std::size_t j = 0; j < 2; ++j) {
          c[4 * q + j] = _mm_unpacklo_epi32(b[4 * q + 2 * j], b[4 * q + 2 * j + 1]);
          c[4 * q + j + 2] = _mm_unpackhi_epi32(b[4 * q + 2 * j], b[4 * q + 2 * j + 1]);
        }
      }
      const std::size_t count = std::min<std::size_t>(16, cells - cell);
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t pair = k & ~std::size_t{1};
        const __m128i out = (k & 1) == 0 ? _mm_unpacklo_epi64(c[pair], c[pair + 1])
                                         : _mm_unpackhi_epi64(c[pair], c[pair + 1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(byCell + (cell + k) * rings + ring), out);
      }
    }
  }
#else
  for (std::size_t cell = 0; cell < cells; ++cell) {
    for (std::size_t ring = 0; ring < rings; ++ring)
      byCell[cell * rings + ring] = byRing[ring * rowLength + cell];
  }
#endif
}

}  // namespace

FastScorer::SupportFn FastScorer::SupportFor(SimdPath path) {
#if defined(__x86_64__)
  return ForPath<FastScorer::SupportFn>(path, SupportPlain, SupportAvx2, SupportAvx512);
#else
  (void)path;
  return SupportPlain;
#endif
}

FastScorer::StampFn FastScorer::StampFor(SimdPath path) {
#if defined(__x86_64__)
  return ForPath<FastScorer::StampFn>(path, StampChangePlain, StampChangeAvx2, StampChangeAvx512);
#else
  (void)path;
  return StampChangePlain;
#endif
}

void FastScorer::Resize(int side, int radius) {
  if (side == side_ && radius == radius_) return;
  side_ = side;
  radius_ = radius;
  stride_ = (static_cast<std::size_t>(radius) + kLanes) / kLanes * kLanes;
  const auto cells = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
  counts_.assign(cells * stride_, 0);
  d_.assign(cells, 0.0);
  known_.assign(cells + kForgetStore, 0);
  strength_.assign(cells, 0.0);
  groupOne_.assign(cells, 0);
  weight_.assign(stride_, 0.0);
  const std::size_t rows = static_cast<std::size_t>(2 * radius + 1);
  const std::size_t reaches = static_cast<std::size_t>(radius + 1);
  stamps_.assign(reaches * rows * stride_, 0);
  for (int ax = 0; ax <= radius; ++ax) {
    for (int dy = -radius; dy <= radius; ++dy) {
      const int r = ax + (dy < 0 ? -dy : dy);
      if (r == 0 || r > radius) continue;
      const std::size_t row =
          static_cast<std::size_t>(ax) * rows + static_cast<std::size_t>(dy + radius);
      stamps_[row * stride_ + static_cast<std::size_t>(r)] = 1;
    }
  }
  const auto padded = static_cast<std::size_t>(side + 2 * radius);
  downRight_.assign((padded + 1) * (padded + 1), 0);
  downLeft_.assign((padded + 1) * (padded + 1), 0);
  paddedFlags_.assign(padded, 0);
  ringCounts_.assign(stride_ * RingRow(side), 0);
}

void FastScorer::Prepare(const RingTerms& terms, const CellGrid& grid) {
  Resize(grid.Side(), static_cast<int>(terms.same.size()) - 1);
  SetTerms(terms);
  CountRings(grid);
}

void FastScorer::PrepareEmpty(const RingTerms& terms, int side) {
  Resize(side, static_cast<int>(terms.same.size()) - 1);
  SetTerms(terms);
  std::fill(counts_.begin(), counts_.end(), 0);
  std::fill(strength_.begin(), strength_.end(), 0.0);
  std::fill(groupOne_.begin(), groupOne_.end(), 0);
}

void FastScorer::ChangeTerms(const RingTerms& terms) {
  if (terms.same.size() != static_cast<std::size_t>(radius_) + 1) {
    throw std::invalid_argument("new terms of another radius need the counts rebuilt");
  }
  SetTerms(terms);
}

void FastScorer::SetTerms(const RingTerms& terms) {
  const int radius = radius_;
  // The literal walk computes each term as (2 - Impact(Distance[c][g])) / divisor; the terms
  // given here are computed the same way.
  double magnitudes = 0.0;
  double constantPart = 0.0;
  std::fill(weight_.begin(), weight_.end(), 0.0);
  for (int r = 1; r <= radius; ++r) {
    const double same = terms.same[static_cast<std::size_t>(r)];
    const double other = terms.other[static_cast<std::size_t>(r)];
    weight_[static_cast<std::size_t>(r)] = 2.0 * terms.sign * (same - other);
    constantPart -= 4.0 * r * terms.sign * (same - other);
    magnitudes += 4.0 * r * (std::abs(same) + std::abs(other));
  }
  base_ = constantPart - terms.strengthMax;
  // A sequential sum of n terms is off by at most about n 2^-53 (sum of magnitudes). Both scores,
  // the own terms and this computation stay far below 8 (n + 16) units of that; never less than
  // 4096 units. Terms too large to add up finitely leave every visit to the walk.
  const double neighbours = 2.0 * radius * (radius + 1);
  const double units = std::max(4096.0, 8.0 * (neighbours + 16.0));
  margin_ = units * 0x1.0p-53 * (magnitudes + 2.0 * terms.strengthMax);
  if (!std::isfinite(margin_) || !std::isfinite(base_)) {
    margin_ = std::numeric_limits<double>::infinity();
  }
  std::fill(known_.begin(), known_.end(), 0);  // every D was of the old terms
}

void FastScorer::CountRings(const CellGrid& grid) {
  Resize(grid.Side(), radius_);
  const int side = side_;
  const int radius = radius_;
  const auto n = static_cast<std::size_t>(side);
  const auto rad = static_cast<std::size_t>(radius);
  for (int x = 1; x <= side; ++x) {
    for (int y = 1; y <= side; ++y) {
      const TCell& cell = grid(x, y);
      const std::size_t at = Index(x, y);
      groupOne_[at] = cell.Opinion[1] == 1 ? 1 : 0;
      strength_[at] = cell.Strength;
    }
  }
  // The four sides of ring r lie on diagonals: two run down-right, two down-left. On the grid
  // padded by the radius on every side (so no side wraps), running sums along both diagonals
  // give each side's count as one difference. The sums are kept modulo 256: a ring holds at most
  // 4 R <= 252 neighbours, so the differences come out exact, and a byte a cell lets the loops
  // below take many cells at once.
  const std::size_t padded = n + 2 * rad;
  const std::size_t width = padded + 1;
  uint8_t* const downRight = downRight_.data();  // [u + 1][v + 1]: flags at (u - k, v - k), k >= 0
  uint8_t* const downLeft = downLeft_.data();    // [u + 1][v]: flags at (u - k, v + k), k >= 0
  uint8_t* const flags = paddedFlags_.data();
  std::fill_n(downRight, width, uint8_t{0});
  std::fill_n(downLeft, width, uint8_t{0});
  for (std::size_t u = 0; u < padded; ++u) {
    // Padded row u is column x = u - R + 1 and its rows 1 - R .. N + R, wrapped (R < N).
    const int x = WrapCoord(static_cast<int>(u) - radius + 1, side);
    const uint8_t* column = groupOne_.data() + Index(x, 1);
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
  // Column by column: each ring's counts for all rows at once, then into each cell's counts.
  // [r][y - 1] for r = 0 .. stride - 1; the rows of r = 0 and r > R stay 0, as do the rows' ends.
  uint8_t* const byRing = ringCounts_.data();
  const std::size_t ringRow = RingRow(side);
  for (int x = 1; x <= side; ++x) {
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
      uint8_t* __restrict ring = byRing + r * ringRow;
      for (std::size_t j = 0; j < n; ++j) {
        ring[j] = static_cast<uint8_t>(later1[j] - earlier1[j] + later3[j] - earlier3[j] +
                                       later2[j] - earlier2[j] + later4[j] - earlier4[j]);
      }
    }
    TransposeCounts(byRing, ringRow, stride_, n, counts_.data() + Index(x, 1) * stride_);
  }
  std::fill(known_.begin(), known_.end(), 0);
}

void FastScorer::Recount(std::size_t cell) {
  const double support = support_(counts_.data() + cell * stride_, weight_.data(), stride_);
  d_[cell] = 2.0 * strength_[cell] + base_ + support;
  known_[cell] = 1;
}

void FastScorer::CellChanged(int x, int y, const TCell& cell) {
  const std::size_t at = Index(x, y);
  if (strength_[at] != cell.Strength) {
    strength_[at] = cell.Strength;
    known_[at] = 0;
  }
  const bool nowInGroupOne = cell.Opinion[1] == 1;
  if ((groupOne_[at] != 0) == nowInGroupOne) return;
  groupOne_[at] = nowInGroupOne ? 1 : 0;
  GroupOneChanged(x, y, nowInGroupOne);
}

void FastScorer::GroupOneChanged(int x, int y, bool nowInGroupOne) {
  stamp_({side_, radius_, stride_}, counts_.data(), stamps_.data(), known_.data(), x, y,
         nowInGroupOne);
}

}  // namespace trelvane
