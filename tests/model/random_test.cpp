// The generator's vector paths, the exact remainder by a prepared divisor, and the block-wise
// pair draws: each must give exactly the values of the plain definitions.
#include "model/random.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace trelvane {
namespace {

constexpr SimdPath kPaths[] = {SimdPath::Plain, SimdPath::Avx2, SimdPath::Avx512};

const char* Name(SimdPath path) {
  return path == SimdPath::Avx512 ? "AVX-512" : path == SimdPath::Avx2 ? "AVX2" : "plain";
}

TEST(GeneratorPaths, EveryPathGivesTheStandardStream) {
  const uint64_t seeds[] = {0, 1, 42, 5489, 0x9E3779B97F4A7C15ULL, 0xFFFFFFFFFFFFFFFFULL};
  int tested = 0;
  for (const SimdPath path : kPaths) {
    if (!Runs(path)) {
      std::printf("  this processor has no %s path; not tested here\n", Name(path));
      continue;
    }
    ++tested;
    for (const uint64_t seed : seeds) {
      std::mt19937_64 standard(seed);
      Mt19937_64 own(seed, path);
      // Seven blocks and a bit: every lane position of both halves of the recurrence.
      for (int i = 0; i < 7 * 312 + 5; ++i)
        ASSERT_EQ(own(), standard()) << Name(path) << " seed " << seed << " draw " << i;
    }
    // The 10000th value from the default seed, as the standard fixes it.
    Mt19937_64 fixed(5489, path);
    for (int i = 0; i < 9999; ++i)
      fixed();
    EXPECT_EQ(fixed(), 9981545732273789042ULL) << Name(path);
  }
  EXPECT_GE(tested, 1);
}

TEST(GeneratorPaths, ReseedingMidBlockStartsTheNewStream) {
  for (const SimdPath path : kPaths) {
    if (!Runs(path)) continue;
    Mt19937_64 own(3, path);
    for (int i = 0; i < 100; ++i)
      own();
    own.Seed(9);
    std::mt19937_64 standard(9);
    for (int i = 0; i < 400; ++i)
      ASSERT_EQ(own(), standard()) << Name(path) << " draw " << i;
  }
}

TEST(GeneratorPaths, CountsTheValuesDrawnAcrossReseeds) {
  Mt19937_64 own(1);
  EXPECT_EQ(own.Drawn(), 0u);
  for (int i = 0; i < 5; ++i)
    own();
  EXPECT_EQ(own.Drawn(), 5u);
  own.Seed(2);  // the 307 values left in the block are never drawn
  EXPECT_EQ(own.Drawn(), 5u);
  for (int i = 0; i < 700; ++i)
    own();
  EXPECT_EQ(own.Drawn(), 705u);
  const std::size_t ready = own.Ready().size();  // 936 - 700 values left of the third block
  EXPECT_EQ(ready, 236u);
  own.Skip(ready);
  EXPECT_EQ(own.Drawn(), 941u);
}

TEST(Divisor, RemaindersEqualTheDivisionForEdgeValues) {
  const uint64_t divisors[] = {1,
                               2,
                               3,
                               7,
                               50,
                               2500,
                               1000003,
                               0xFFFFFFFFULL,
                               0x100000001ULL,
                               0x8000000000000000ULL,
                               0x8000000000000005ULL,
                               0xFFFFFFFFFFFFFFFEULL,
                               0xFFFFFFFFFFFFFFFFULL};
  for (const uint64_t n : divisors) {
    const Divisor divisor(n);
    const uint64_t top = ~uint64_t{0} / n * n;  // the largest multiple of n
    const uint64_t values[] = {0,
                               1,
                               n - 1,
                               n,
                               n + 1,
                               2 * n - 1,
                               2 * n,
                               top - 1,
                               top,
                               top + (n - 1),
                               ~uint64_t{0},
                               ~uint64_t{0} - 1,
                               uint64_t{1} << 63};
    for (const uint64_t v : values)
      ASSERT_EQ(divisor.Remainder(v), v % n) << v << " % " << n;
    std::mt19937_64 values64(n);
    for (int i = 0; i < 100000; ++i) {
      const uint64_t v = values64() >> (i % 64);  // large and small values alike
      ASSERT_EQ(divisor.Remainder(v), v % n) << v << " % " << n;
    }
  }
}

// The WebAssembly build's high product (by 32-bit halves) against the wide multiplication.
TEST(Divisor, HighProductByHalvesEqualsTheWideProduct) {
  __extension__ using Wide = unsigned __int128;
  const uint64_t edges[] = {0,
                            1,
                            0xFFFFFFFFULL,
                            0x100000000ULL,
                            0x100000001ULL,
                            0x8000000000000000ULL,
                            0xFFFFFFFFFFFFFFFEULL,
                            0xFFFFFFFFFFFFFFFFULL};
  for (const uint64_t a : edges) {
    for (const uint64_t b : edges)
      ASSERT_EQ(HighProductByHalves(a, b), static_cast<uint64_t>((Wide{a} * b) >> 64)) << a << b;
  }
  EXPECT_EQ(HighProductByHalves(0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL),
            0xFFFFFFFFFFFFFFFEULL);  // (2^64 - 1)^2 = 2^128 - 2^65 + 1
  std::mt19937_64 values(7);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t a = values() >> (i % 64);
    const uint64_t b = values();
    ASSERT_EQ(HighProductByHalves(a, b), static_cast<uint64_t>((Wide{a} * b) >> 64)) << a << b;
  }
}

TEST(Divisor, PinnedValues) {
  const Divisor cells(2500);
  EXPECT_EQ(cells.RejectBelow(), 1616u);  // 2^64 mod 2500
  EXPECT_EQ(cells.Remainder(0xFFFFFFFFFFFFFFFFULL), 1615u);
  EXPECT_EQ(cells.Remainder(12345678901234567890ULL), 390u);
  EXPECT_EQ(Divisor(30).RejectBelow(), 16u);
  EXPECT_EQ(Divisor(1).Remainder(0xFFFFFFFFFFFFFFFFULL), 0u);
}

TEST(Remainders, EveryVectorPathEqualsTheDivision) {
  const uint64_t divisors[] = {1, 2, 3, 7, 2500, 1000003, 4000000, 0x7FFFFFFFULL};
  for (const SimdPath path : kPaths) {
    const RemaindersFn remainders = RemaindersFor(path);
    if (path == SimdPath::Plain) {
      EXPECT_EQ(remainders, nullptr);
      continue;
    }
    if (!Runs(path)) continue;
    for (const uint64_t n : divisors) {
      const Divisor divisor(n);
      const uint64_t top = ~uint64_t{0} / n * n;
      // Lengths 1..20 cover whole vectors and every tail.
      std::vector<uint64_t> values = {top - 1,           top,
                                      ~uint64_t{0} - n,  ~uint64_t{0},
                                      uint64_t{1} << 32, (uint64_t{1} << 32) + n - 1,
                                      uint64_t{1} << 63, (uint64_t{1} << 63) - 1};
      std::mt19937_64 draws(n);
      while (values.size() < 20)
        values.push_back(draws() | (uint64_t{1} << 40));
      for (std::size_t length = 1; length <= values.size(); ++length) {
        std::vector<uint32_t> out(length);
        ASSERT_TRUE(remainders(values.data(), length, divisor, out.data()))
            << Name(path) << " n " << n << " length " << length;
        for (std::size_t k = 0; k < length; ++k)
          ASSERT_EQ(out[k], values[k] % n) << Name(path) << " " << values[k] << " % " << n;
      }
      // A value below 2^32, in a vector or in the tail, is left to the draw one by one.
      for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{19}}) {
        std::vector<uint64_t> withSmall = values;
        withSmall[at] = 0xFFFFFFFFULL;
        std::vector<uint32_t> out(withSmall.size());
        EXPECT_FALSE(remainders(withSmall.data(), withSmall.size(), divisor, out.data()))
            << Name(path) << " small value at " << at;
      }
    }
  }
}

// The pairs must be exactly the one-by-one draws on every path, whatever the place in the block
// at the start and however often values are rejected (about half of them for n just above
// 2^63); the pairs announced ahead must be among them.
TEST(UniformPairs, EqualDrawingOneByOne) {
  const struct {
    uint64_t n;
    int before;  // values drawn first, so the pairs start at odd and even places
    std::size_t pairs;
  } cases[] = {{2500, 0, 25000},
               {2500, 1, 25000},
               {2500, 311, 3},
               {3, 7, 1000},
               {0x8000000000000001ULL, 0, 5000},
               {0x8000000000000001ULL, 1, 5000},
               {1, 0, 10},
               {4000000, 3, 40000},
               {0x7FFFFFFFULL, 0, 1000},
               {0x80000000ULL, 0, 1000}};
  for (const SimdPath path : kPaths) {
    if (!Runs(path)) continue;
    for (const auto& c : cases) {
      Random pairs(path);
      Random single(SimdPath::Plain);
      pairs.Seed(77);
      single.Seed(77);
      for (int i = 0; i < c.before; ++i) {
        pairs.UniformReal();
        single.UniformReal();
      }
      std::vector<uint64_t> drawn;
      std::vector<std::pair<std::size_t, std::pair<uint64_t, uint64_t>>> announced;
      pairs.UniformPairs(
          Divisor(c.n), c.pairs,
          [&](uint64_t i, uint64_t j) {
            drawn.push_back(i);
            drawn.push_back(j);
          },
          [&](uint64_t i, uint64_t j) {
            announced.push_back({drawn.size() / 2, {i, j}});
          });
      ASSERT_EQ(drawn.size(), 2 * c.pairs);
      // Each announced pair comes soon after its announcement.
      for (const auto& [at, pair] : announced) {
        bool comes = false;
        for (std::size_t k = at; k < std::min(at + 64, c.pairs) && !comes; ++k) {
          comes = drawn[2 * k] == pair.first && drawn[2 * k + 1] == pair.second;
        }
        ASSERT_TRUE(comes) << Name(path) << " n " << c.n << " pair " << at;
      }
      if (c.n == 2500 && c.pairs > 1000 && path != SimdPath::Plain) {
        EXPECT_GT(announced.size(), c.pairs / 2);
      }
      for (std::size_t k = 0; k < drawn.size(); ++k)
        ASSERT_EQ(drawn[k], single.UniformInt(c.n)) << Name(path) << " n " << c.n << " value " << k;
      EXPECT_EQ(pairs.Drawn(), single.Drawn()) << Name(path) << " n " << c.n;
      EXPECT_EQ(pairs.UniformInt(1000), single.UniformInt(1000)) << Name(path) << " n " << c.n;
    }
  }
}

TEST(UniformPairs, PinnedFirstPair) {
  Random random;
  random.Seed(1);
  std::vector<uint64_t> first;
  random.UniformPairs(Divisor(2500), 1, [&](uint64_t i, uint64_t j) { first = {i, j}; });
  EXPECT_EQ(first, (std::vector<uint64_t>{1528, 2462}));
}

}  // namespace
}  // namespace trelvane
