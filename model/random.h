// Portable random numbers: the same stream of draws from the same seed with every compiler and
// standard library, which the standard distributions do not promise.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/simd.h"

namespace trelvane {

// One step of SplitMix64: a well-mixed 64-bit value from any 64-bit input.
constexpr uint64_t SplitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// MT19937-64, the generator of std::mt19937_64, with the same stream for the same seed. The state
// is regenerated and tempered a block of 312 values at a time, 4 or 8 lanes at once where the
// processor has AVX2 or AVX-512; a draw is then one load from the block.
class Mt19937_64 {
 public:
  static constexpr std::size_t kBlock = 312;

  explicit Mt19937_64(uint64_t seed = 5489, SimdPath path = WidestSimdPath());
  void Seed(uint64_t seed);
  uint64_t operator()() {
    if (next_ == kBlock) Regenerate();
    return block_[next_++];
  }

  // The values not yet drawn from the current block, at least one: a caller may read any number
  // of them in order and then Skip as many, which draws them.
  std::span<const uint64_t> Ready() {
    if (next_ == kBlock) Regenerate();
    return {block_.data() + next_, kBlock - next_};
  }
  void Skip(std::size_t count) { next_ += count; }

  // Values drawn since construction, across reseeds.
  uint64_t Drawn() const { return blocks_ * kBlock - (kBlock - next_) - unused_; }

 private:
  void Regenerate();

  alignas(64) std::array<uint64_t, kBlock> state_;
  alignas(64) std::array<uint64_t, kBlock> block_;  // the tempered values of the current state
  std::size_t next_ = kBlock;
  void (*regenerate_)(uint64_t* state, uint64_t* block);
  uint64_t blocks_ = 0;  // blocks regenerated
  uint64_t unused_ = 0;  // values of those blocks left undrawn by reseeds
};

// The high 64 bits of the 128-bit product a b, from four 32 x 32-bit products.
constexpr uint64_t HighProductByHalves(uint64_t a, uint64_t b) {
  const uint64_t aLow = a & 0xFFFFFFFF;
  const uint64_t aHigh = a >> 32;
  const uint64_t bLow = b & 0xFFFFFFFF;
  const uint64_t bHigh = b >> 32;
  const uint64_t lowHigh = aLow * bHigh;
  const uint64_t highLow = aHigh * bLow;
  const uint64_t middle = ((aLow * bLow) >> 32) + (lowHigh & 0xFFFFFFFF) + (highLow & 0xFFFFFFFF);
  return aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
}

// The same, by one wide multiplication where the processor has one; WebAssembly has none (the
// compiler would call a library routine for every product), so there by halves.
inline uint64_t HighProduct(uint64_t a, uint64_t b) {
#if defined(__wasm__)
  return HighProductByHalves(a, b);
#else
  __extension__ using Wide = unsigned __int128;
  return static_cast<uint64_t>((static_cast<Wide>(a) * b) >> 64);
#endif
}

// Exact remainders by a divisor n >= 1 known only at run time: one multiplication by a reciprocal
// computed once, and one correction, instead of a 64-bit division per value.
class Divisor {
 public:
  explicit Divisor(uint64_t n) : n_(n), reciprocal_(~uint64_t{0} / n), rejectBelow_((0 - n) % n) {}

  uint64_t Value() const { return n_; }
  // floor((2^64 - 1) / n).
  uint64_t Reciprocal() const { return reciprocal_; }

  // 2^64 mod n: raw values below it are rejected by the unbiased draw.
  uint64_t RejectBelow() const { return rejectBelow_; }

  // v % n, for every v. With m = floor((2^64 - 1) / n) >= 2^64 / n - 1, v m / 2^64 lies in
  // (v / n - 1, v / n], so its floor is the quotient or one less.
  uint64_t Remainder(uint64_t v) const {
    const uint64_t quotient = HighProduct(v, reciprocal_);
    const uint64_t r = v - quotient * n_;
    return r >= n_ ? r - n_ : r;
  }

  // v / n and v % n, for every v, in the same way.
  struct QuotientRemainder {
    uint64_t quotient;
    uint64_t remainder;
  };
  QuotientRemainder Divide(uint64_t v) const {
    const uint64_t quotient = HighProduct(v, reciprocal_);
    const uint64_t r = v - quotient * n_;
    if (r >= n_) return {quotient + 1, r - n_};
    return {quotient, r};
  }

 private:
  uint64_t n_;
  uint64_t reciprocal_;
  uint64_t rejectBelow_;
};

// Remainders of a run of raw values by a divisor n < 2^31, several lanes at once: out[k] =
// values[k] % n. They serve values of 2^32 and above, which the unbiased draw never rejects
// (2^64 mod n < n); false, with `out` unspecified, if any value is smaller.
using RemaindersFn = bool (*)(const uint64_t* values, std::size_t count, const Divisor& n,
                              uint32_t* out);
// The function on one of the vector paths; nullptr on the plain path, where pair by pair is
// faster.
RemaindersFn RemaindersFor(SimdPath path);

class Random {
 public:
  explicit Random(SimdPath path = WidestSimdPath())
      : engine_(5489, path), remainders_(RemaindersFor(path)) {}

  void Seed(uint64_t seed) { engine_.Seed(seed); }

  // Uniform over 0..n-1 for n >= 1, without bias: raw values below 2^64 mod n are rejected so
  // that every residue has the same number of sources. Inline so that a constant n folds.
  uint64_t UniformInt(uint64_t n) {
    const uint64_t rejectBelow = (0 - n) % n;  // 2^64 mod n
    uint64_t v = engine_();
    while (v < rejectBelow)
      v = engine_();
    return v % n;
  }
  // The same draw, by a divisor prepared once.
  uint64_t UniformInt(const Divisor& n) {
    uint64_t v = engine_();
    while (v < n.RejectBelow())
      v = engine_();
    return n.Remainder(v);
  }

  // Uniform over [0, 1) with 53 random bits.
  double UniformReal() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

  // Calls pair(i, j) `count` times with two draws UniformInt(n), i before j: the same values
  // and the same stream as drawing them one by one. A block's values are reduced several at a
  // time where no value of it can be rejected; otherwise runs in which no value is rejected go
  // by a loop that keeps its place in a register. `pair` must not draw.
  template <typename Pair>
  void UniformPairs(const Divisor& n, std::size_t count, Pair&& pair) {
    UniformPairs(n, count, pair, [](uint64_t, uint64_t) {});
  }
  // The same, calling also ahead(i, j) with a pair that pair(i, j) will get a few pairs later,
  // where the block's values are reduced at once (not every pair is announced).
  template <typename Pair, typename Ahead>
  void UniformPairs(const Divisor& n, std::size_t count, Pair&& pair, Ahead&& ahead);

  // Raw values drawn since construction.
  uint64_t Drawn() const { return engine_.Drawn(); }

 private:
  Mt19937_64 engine_;
  RemaindersFn remainders_;
};

template <typename Pair, typename Ahead>
void Random::UniformPairs(const Divisor& divisor, std::size_t count, Pair&& pair, Ahead&& ahead) {
  constexpr std::size_t kAhead = 16;  // values: 8 pairs
  const Divisor n = divisor;  // a copy the compiler keeps in registers across the pair's stores
  const RemaindersFn remainders = n.Value() < (uint64_t{1} << 31) ? remainders_ : nullptr;
  std::array<uint32_t, Mt19937_64::kBlock> reduced;  // the block's remainders, where taken
  while (count > 0) {
    const std::span<const uint64_t> ready = engine_.Ready();
    const std::size_t take = std::min(ready.size() & ~std::size_t{1}, 2 * count);
    std::size_t k = 0;
    if (remainders != nullptr && remainders(ready.data(), take, n, reduced.data())) {
      const std::size_t announced = take > kAhead ? take - kAhead : 0;
      for (std::size_t a = 0; a < std::min(announced, kAhead); a += 2)
        ahead(uint64_t{reduced[a]}, uint64_t{reduced[a + 1]});
      for (; k < announced; k += 2) {
        ahead(uint64_t{reduced[k + kAhead]}, uint64_t{reduced[k + kAhead + 1]});
        pair(uint64_t{reduced[k]}, uint64_t{reduced[k + 1]});
      }
      for (; k < take; k += 2)
        pair(uint64_t{reduced[k]}, uint64_t{reduced[k + 1]});
    } else {
      for (; k < take; k += 2) {
        const uint64_t i = ready[k];
        const uint64_t j = ready[k + 1];
        if (i < n.RejectBelow() || j < n.RejectBelow()) [[unlikely]]
          break;
        pair(n.Remainder(i), n.Remainder(j));
      }
    }
    engine_.Skip(k);
    count -= k / 2;
    if (k < take || take == 0) {
      // A rejection ahead, or a lone value at the end of the block: one pair the plain way.
      const uint64_t i = UniformInt(n);
      pair(i, UniformInt(n));
      --count;
    }
  }
}

// Where every reseed of a model takes its seed from.
class SeedSource {
 public:
  virtual ~SeedSource() = default;
  virtual uint64_t NextSeed() = 0;
};

// Seeds from the clock. Each source mixes in a salt of its own and a counter, so two reseeds
// within one clock tick, or two models started at once, still differ.
class ClockSeedSource final : public SeedSource {
 public:
  ClockSeedSource();
  uint64_t NextSeed() override;

 private:
  uint64_t salt_;
  uint64_t counter_ = 0;
};

// The reproducible sequence of seeds derived from one master seed: the SplitMix64 stream that
// starts at the master seed (seed k = SplitMix64(master + (k - 1) * 0x9E3779B97F4A7C15)).
class MasterSeedSource final : public SeedSource {
 public:
  explicit MasterSeedSource(uint64_t master) : state_(master) {}
  uint64_t NextSeed() override;

 private:
  uint64_t state_;
};

// A master seed drawn from the clock, for runs that the user did not seed.
uint64_t ClockMasterSeed();

// A master seed as the programs take it: a decimal 0..2^64-1, or a negative number read as its
// two's complement; nothing for any other text.
std::optional<uint64_t> ParseSeed(std::string_view text);

}  // namespace trelvane
