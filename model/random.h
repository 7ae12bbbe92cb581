// Portable random numbers: the same stream of draws from the same seed with every compiler and
// standard library, which the standard distributions do not promise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace trelvane {

// One step of SplitMix64: a well-mixed 64-bit value from any 64-bit input.
constexpr uint64_t SplitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// MT19937-64, the generator of std::mt19937_64, with the same stream for the same seed. The
// block regeneration and the tempering run as separate loops over the whole state, which the
// compiler vectorises; a round's thousands of draws cost about half of the library's.
class Mt19937_64 {
 public:
  explicit Mt19937_64(uint64_t seed = 5489) { Seed(seed); }
  void Seed(uint64_t seed);
  uint64_t operator()() {
    if (next_ == kN) Regenerate();
    return tempered_[next_++];
  }

 private:
  static constexpr std::size_t kN = 312;
  static constexpr std::size_t kM = 156;
  void Regenerate();

  std::array<uint64_t, kN> state_;
  std::array<uint64_t, kN> tempered_;
  std::size_t next_ = kN;
};

class Random {
 public:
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

  // Uniform over [0, 1) with 53 random bits.
  double UniformReal() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

 private:
  Mt19937_64 engine_;
};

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

}  // namespace trelvane
