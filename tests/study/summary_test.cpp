// The figures of a cell's runs: quantiles, intervals held within the quantity's range, the
// bootstrap's seed, cells whose runs are all equal; and the conditions that choose rows.
#include "study/summary.h"

#include <gtest/gtest.h>

#include "files/error.h"
#include "study/row_filter.h"

namespace trelvane {
namespace {

TEST(Quantiles, LinearBetweenOrderStatisticsAsRAndNumpyDo) {
  const struct {
    std::vector<double> sorted;
    std::array<double, 5> expected;  // at 0.05, 0.25, 0.5, 0.75, 0.95
  } cases[] = {
      {{5}, {5, 5, 5, 5, 5}},
      {{1, 3}, {1.1, 1.5, 2, 2.5, 2.9}},         // h = p: 1 + 2p
      {{2, 2, 2, 7}, {2, 2, 2, 3.25, 6.25}},     // ties; h = 3p
      {{1, 2, 3, 4, 10}, {1.2, 2, 3, 4, 8.8}},   // h = 4p
      {{0, 0, 1, 1, 1, 1}, {0, 0.25, 1, 1, 1}},  // h = 5p
  };
  for (const auto& c : cases) {
    for (std::size_t l = 0; l < QuantileLevels().size(); ++l) {
      EXPECT_DOUBLE_EQ(Quantile(c.sorted, QuantileLevels()[l].p), c.expected[l])
          << c.sorted.size() << " values, " << QuantileLevels()[l].suffix;
    }
  }
}

// A cell of the runs whose share2 and rounds are given (last_change as rounds).
CellStats Cell(const std::vector<double>& shares, const std::vector<double>& rounds) {
  CellStats s;
  for (std::size_t i = 0; i < shares.size(); ++i) {
    s.share2.Add(shares[i]);
    s.share2Values.push_back(shares[i]);
    s.rounds.Add(rounds[i]);
    s.roundsValues.push_back(rounds[i]);
    s.lastChange.Add(rounds[i]);
    s.lastChangeValues.push_back(rounds[i]);
  }
  return s;
}

constexpr IntervalChoice kT{};
constexpr IntervalChoice kBootstrap{IntervalMethod::Bootstrap, 2000, 7};

// Mean 0.0025, sd 0.005: the t interval 0.0025 -+ 3.18245 * 0.005 / 2 starts below 0; mean 1,
// sd 2: 1 -+ 3.18245 starts below 0 rounds; the mirror image near 1.
TEST(Intervals, StayWithinTheQuantitysRangeByEitherMethod) {
  const CellStats low = Cell({0, 0, 0, 0.01}, {0, 0, 0, 4});
  const CellStats high = Cell({1, 1, 1, 0.99}, {0, 0, 0, 4});
  const auto t = FiguresOf(low, kT, 0);
  ASSERT_TRUE(t[0].interval && t[1].interval);
  EXPECT_EQ(t[0].interval->lo, 0.0);
  EXPECT_NEAR(t[0].interval->hi, 0.0104561, 1e-7);
  EXPECT_EQ(t[1].interval->lo, 0.0);
  EXPECT_NEAR(t[1].interval->hi, 4.18245, 1e-5);
  const auto mirrored = FiguresOf(high, kT, 0);
  EXPECT_NEAR(mirrored[0].interval->lo, 0.9895439, 1e-7);
  EXPECT_EQ(mirrored[0].interval->hi, 1.0);
  // Resampled means lie between the least and the greatest value.
  for (const CellStats* cell : {&low, &high}) {
    const auto boot = FiguresOf(*cell, kBootstrap, 0);
    for (const QuantityFigures& f : boot) {
      ASSERT_TRUE(f.interval);
      EXPECT_FALSE(f.degenerate);
      EXPECT_LE(f.interval->lo, f.mean);
      EXPECT_GE(f.interval->hi, f.mean);
    }
    EXPECT_GE(boot[0].interval->lo, cell == &low ? 0.0 : 0.99);
    EXPECT_LE(boot[0].interval->hi, cell == &low ? 0.01 : 1.0);
    EXPECT_GE(boot[1].interval->lo, 0.0);
    EXPECT_LE(boot[1].interval->hi, 4.0);
  }
}

TEST(Intervals, EqualRunsAreDegenerateAndOneRunHasNone) {
  for (const IntervalChoice& choice : {kT, kBootstrap}) {
    const auto equal = FiguresOf(Cell({0.3, 0.3, 0.3}, {12, 12, 12}), choice, 0);
    for (const QuantityFigures& f : equal) {
      EXPECT_TRUE(f.degenerate);
      ASSERT_TRUE(f.interval);
      EXPECT_EQ(f.interval->lo, f.interval->hi);
    }
    EXPECT_EQ(equal[0].interval->lo, 0.3);
    EXPECT_EQ(equal[1].interval->lo, 12.0);
    const auto one = FiguresOf(Cell({0.3}, {12}), choice, 0);
    EXPECT_FALSE(one[0].interval);
    EXPECT_FALSE(one[0].degenerate);
    EXPECT_EQ(one[0].quantiles, (std::vector<double>(5, 0.3)));
  }
  EXPECT_EQ(AllRunsEqual(200), "all 200 runs equal");
}

// The BCa interval of 1..20: symmetric, so close to the plug-in 10.5 -+ 1.96 * 5.766 / sqrt(20)
// = [7.973, 13.027]; drawn again from its seed, the same to the bit; another seed differs.
TEST(Intervals, TheBootstrapIsReproducibleFromItsSeed) {
  std::vector<double> values;
  for (int i = 1; i <= 20; ++i)
    values.push_back(i);
  const CellStats cell = Cell(std::vector<double>(20, 0.5), values);
  const auto first = FiguresOf(cell, kBootstrap, 3)[1];
  const auto again = FiguresOf(cell, kBootstrap, 3)[1];
  EXPECT_EQ(first.interval->lo, again.interval->lo);
  EXPECT_EQ(first.interval->hi, again.interval->hi);
  EXPECT_NEAR(first.interval->lo, 7.973, 0.15);
  EXPECT_NEAR(first.interval->hi, 13.027, 0.15);
  const auto otherSeed = FiguresOf(cell, {IntervalMethod::Bootstrap, 2000, 8}, 3)[1];
  const auto otherCell = FiguresOf(cell, kBootstrap, 4)[1];
  EXPECT_NE(first.interval->lo, otherSeed.interval->lo);
  EXPECT_NE(first.interval->lo, otherCell.interval->lo);
}

TEST(RowFilters, KeepRowsByTheOptionsParsedValues) {
  Settings nb;
  nb.distancePar = {true, 0.0};
  const struct {
    std::vector<std::string> conditions;
    Settings row;
    bool kept;
  } cases[] = {
      // Defaults: minority 30 % of a 50-grid (750 cells), distance-par 4, dist-stress 1.0, d.
      {{"minority=30%"}, {}, true},
      {{"minority=30.0%"}, {}, true},
      {{"minority=750"}, {}, true},  // a count against a share: as cells of the row's grid
      {{"minority!=30%"}, {}, false},
      {{"minority<40%"}, {}, true},
      {{"minority>=31%"}, {}, false},
      {{"minority<=749"}, {}, false},
      {{"dist-stress=1"}, {}, true},
      {{"dist_stress>=1.0"}, {}, true},
      {{"distance-par=nb"}, {}, false},
      {{"distance-par=nb|4"}, {}, true},
      {{"distance-par>2"}, {}, true},
      {{"distance-par>2"}, nb, false},  // nb has no place in the order
      {{"distance-par!=4"}, nb, true},
      {{"distance-par=nb"}, nb, true},
      {{"impact=d^1"}, {}, true},
      {{"impact=d^1/2|RU"}, {}, false},
      {{"impact<d^2"}, {}, true},
      {{"area=50x50"}, {}, true},  // the whole grid, as rows write it
      {{"area!=30x30"}, {}, true},
      {{"minority=30%", "grid>50"}, {}, false},  // every condition must hold
      {{"minority=30%", "grid<=50", "rounds=500"}, {}, true},
      {{}, {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RowFilter::Parse(c.conditions).Keeps(c.row), c.kept)
        << (c.conditions.empty() ? "" : c.conditions.back());
  }
}

TEST(RowFilters, RefuseWhatDoesNotReadNamingTheCondition) {
  const struct {
    std::string condition;
    std::string message;
  } cases[] = {
      {"minority", "'minority': no relation; use NAME=VALUE"},
      {"colour=1", "'colour=1': 'colour' is not an option; name one of rounds, area"},
      {"=1", "'=1': no option named"},
      {"minority=", "'minority=': a value is missing"},
      {"minority=30%|", "a value is missing"},
      {"minority=abc", "'minority=abc': 'abc' is not accepted; use a number of cells"},
      {"area<10x10", "the values of area have no order; use = or !="},
      {"distance-par<nb", "'nb' has no order"},
      {"grid<3|4", "A|B takes = or !=, not <"},
  };
  for (const auto& c : cases) {
    try {
      RowFilter::Parse({"grid=50", c.condition});
      ADD_FAILURE() << c.condition;
    } catch (const Problem& problem) {
      EXPECT_EQ(problem.kind(), ProblemKind::BadInput);
      EXPECT_EQ(problem.subject(), "where");
      EXPECT_NE(problem.detail().find(c.message), std::string::npos) << problem.detail();
    }
  }
}

}  // namespace
}  // namespace trelvane
