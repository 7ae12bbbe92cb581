/*
 * Checks the starting grids that DefaultValues builds, the seeds and random draws behind them, and
 * the ranges that ParameterProblem enforces. Most of the grid tests make a model from a fixed
 * master seed, call DefaultValues, and then walk the cells with indices from 1, counting those
 * whose Opinion[1] is 2, the minority. Fixed seeds make those outcomes repeatable; the tests that
 * draw on the clock compare only for difference or for counts that hold under any seed. The
 * parameter tests try values on both sides of a limit and expect the Model constructor to refuse
 * what ParameterProblem reports.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "model/model.h"
#include "tests/model/test_support.h"

namespace trelvane {
namespace {

using testing::SeededModel;

struct AreaCase {
  int item;
  int first;  // the minority square spans first..last in both directions
  int last;
};

class DefaultValuesArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(DefaultValuesArea, PlacesExactly750MinorityCellsInsideTheSquare) {
  const AreaCase area = GetParam();
  Options options;
  options.MinorityArea = area.item;
  // Placement is random, so the count and the bounds have to hold for several configurations, not
  // for one lucky draw.
  for (uint64_t seed = 1; seed <= 5; ++seed) {
    Model model = SeededModel(seed, options);
    model.DefaultValues();
    int minority = 0;
    for (int x = 1; x <= testing::kSide; ++x) {
      for (int y = 1; y <= testing::kSide; ++y) {
        const TCell& cell = model.Grid(x, y);
        ASSERT_EQ(cell.Opinion[2], cell.Opinion[1]);
        ASSERT_EQ(cell.Flips, 0);
        if (cell.Opinion[1] == 2) {
          ++minority;
          ASSERT_GE(x, area.first);
          ASSERT_LE(x, area.last);
          ASSERT_GE(y, area.first);
          ASSERT_LE(y, area.last);
          // The strength ranges are the two halves of 0 to 4 with the upper ends excluded: a
          // strength of exactly 2.0 belongs to the majority. This split is what puts the minority
          // in type 4 and the majority in type 1.
          ASSERT_GE(cell.Strength, 0.0);
          ASSERT_LT(cell.Strength, 2.0);
          ASSERT_EQ(model.TypeIndex(x, y), 4);
          // The group code runs opposite to the opinion: opinion 2 has code 1, and opinion 1 has
          // code 2.
          ASSERT_EQ(model.GroupCode(x, y), 1);
        } else {
          ASSERT_EQ(cell.Opinion[1], 1);
          ASSERT_GE(cell.Strength, 2.0);
          ASSERT_LT(cell.Strength, 4.0);
          ASSERT_EQ(model.TypeIndex(x, y), 1);
          ASSERT_EQ(model.GroupCode(x, y), 2);
        }
      }
    }
    // An exact count also shows that no cell was taken twice, since a repeated pick would leave
    // fewer than 750 distinct cells.
    EXPECT_EQ(minority, 750);
  }
}

// The squares have sides of 50, 40, 35 and 30. Even the smallest, 10..39, holds 30 x 30 = 900
// cells, so 750 fit in each.
INSTANTIATE_TEST_SUITE_P(Areas, DefaultValuesArea,
                         ::testing::Values(AreaCase{0, 1, 50}, AreaCase{1, 6, 45},
                                           AreaCase{2, 8, 42}, AreaCase{3, 10, 39}));

TEST(DefaultValues, WholeGridAreaReachesTheEdges) {
  // Over a few configurations the minority of "50x50" lands in every border row and column.
  std::set<int> columns;
  std::set<int> rows;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    Model model = SeededModel(seed);
    model.DefaultValues();
    for (int x = 1; x <= testing::kSide; ++x) {
      for (int y = 1; y <= testing::kSide; ++y) {
        if (model.Grid(x, y).Opinion[1] == 2) {
          columns.insert(x);
          rows.insert(y);
        }
      }
    }
  }
  // A border line gets 750 / 50 = 15 minority cells per configuration on average, so a placement
  // range that stopped one short at either end would show here as a missing 1 or 50.
  EXPECT_TRUE(columns.contains(1) && columns.contains(50));
  EXPECT_TRUE(rows.contains(1) && rows.contains(50));
}

TEST(DefaultValues, SetsConstantsAndTheDistanceMatrix) {
  const double stress[] = {0.5, 1.0, 3.0, 5.0};
  for (int item = 0; item < 4; ++item) {
    Options options;
    options.DistStress = item;
    Model model = SeededModel(7, options);
    // Comes before DefaultValues, so the DimCount of 1 below must hold whatever this call left
    // behind.
    model.UseDimensions(2);
    model.DefaultValues();
    EXPECT_EQ(model.GroupCount(), 2);
    EXPECT_EQ(model.TypeCount(), 4);
    EXPECT_EQ(model.DimCount(), 1);
    EXPECT_EQ(model.StrengthMax(), 4.0);
    EXPECT_EQ(model.Distance(1, 1), 0.0);
    EXPECT_EQ(model.Distance(2, 2), 0.0);
    EXPECT_EQ(model.Distance(1, 2), stress[item]);
    EXPECT_EQ(model.Distance(2, 1), stress[item]);
    // The matrix can be read at index 3, past the two groups, and holds zero there whatever the
    // stress.
    EXPECT_EQ(model.Distance(3, 1), 0.0);
    EXPECT_EQ(model.Distance(1, 3), 0.0);
  }
}

TEST(DefaultValues, EachCallBuildsANewConfigurationAndKeepsTheCounts) {
  Model model;  // seeded from the clock
  model.DefaultValues();
  model.CountTypes();
  testing::FillGrid(model, 2, 1.0);
  model.CountTypes();  // every cell of type 4 now, 750 of type 4 before
  // Both are copies, so the last two checks compare with the counts as they stood before the
  // further DefaultValues calls.
  const Model::TypeCounts counts = model.TypeFreq();
  const Model::TypeCounts before = model.PrevTypeFreq();
  ASSERT_EQ(counts[4], 2500);
  ASSERT_EQ(before[4], 750);
  model.DefaultValues();
  const CellGrid first = model.Grid();
  model.DefaultValues();
  EXPECT_NE(model.Grid(), first);
  EXPECT_EQ(model.TypeFreq(), counts);
  EXPECT_EQ(model.PrevTypeFreq(), before);
}

TEST(DefaultValues, TheSameMasterSeedGivesTheSameConfigurations) {
  Model a = SeededModel(42);
  Model b = SeededModel(42);
  // Three rounds, because the whole sequence of configurations must repeat, not just the first.
  for (int i = 0; i < 3; ++i) {
    a.DefaultValues();
    b.DefaultValues();
    EXPECT_EQ(a.Grid(), b.Grid());
  }
  Model c = SeededModel(43);
  c.DefaultValues();
  EXPECT_NE(c.Grid(), a.Grid());
}

// Draws alternate between two sources in a tight loop, where clock readings can coincide. The 2000
// distinct values show that seeds differ within one source and between the two.
TEST(ClockSeedSource, SeedsDifferWithinOneClockTick) {
  ClockSeedSource first;
  ClockSeedSource second;
  std::set<uint64_t> seeds;
  for (int i = 0; i < 1000; ++i) {
    seeds.insert(first.NextSeed());
    seeds.insert(second.NextSeed());
  }
  EXPECT_EQ(seeds.size(), 2000u);
}

TEST(Random, DrawsAreUniformAndInRange) {
  Random random;
  random.Seed(5);
  std::array<int, 7> counts{};
  for (int i = 0; i < 70000; ++i) {
    const uint64_t v = random.UniformInt(7);
    // Must stop the test before the next line, which would otherwise write past the seven
    // counters.
    ASSERT_LT(v, 7u);
    ++counts[v];
  }
  // 70000 draws over 7 values give 10000 each; the standard deviation is about 93, so 500 is more
  // than five of them.
  for (const int c : counts)
    EXPECT_NEAR(c, 10000, 500);
  for (int i = 0; i < 10000; ++i) {
    const double u = random.UniformReal();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

TEST(Random, GeneratorMatchesTheStandardEngine) {
  for (const uint64_t seed : {0ULL, 1ULL, 5489ULL, 0xFFFFFFFFFFFFFFFFULL}) {
    std::mt19937_64 standard(seed);
    Mt19937_64 own(seed);
    // The engine refills its state every 312 draws, so 2000 draws cross several refills.
    for (int i = 0; i < 2000; ++i)
      ASSERT_EQ(own(), standard()) << seed << " draw " << i;
  }
  Mt19937_64 reseeded(3);
  // A draw before reseeding moves the position within the state, which Seed must reset too.
  reseeded();
  reseeded.Seed(9);
  std::mt19937_64 standard(9);
  EXPECT_EQ(reseeded(), standard());
}

TEST(Random, StreamIsFixedForAGivenSeed) {
  // Pinned values: the stream must not change between builds, compilers or library versions.
  Random random;
  random.Seed(1);
  // These also pin how UniformInt reduces a raw draw to the range, which the standard leaves open
  // for its own distributions.
  EXPECT_EQ(random.UniformInt(2500), 1528u);
  EXPECT_EQ(random.UniformInt(2500), 2462u);
  // The generator itself: the 10000th value from the default seed, as the standard fixes it.
  std::mt19937_64 engine;
  engine.discard(9999);
  EXPECT_EQ(engine(), 9981545732273789042ULL);
  EXPECT_EQ(MasterSeedSource(1).NextSeed(), SplitMix64(1));
}

// A minority that fills its square leaves no free cell behind, and the placement ends.
TEST(DefaultValues, AMinorityThatFillsItsSquareTakesEveryCellOfIt) {
  Parameters p;
  p.grid = 12;
  p.radius = 3;
  p.area = {4, 2, 5};
  p.minority = 25;
  Model model = SeededModel(3, p);
  model.DefaultValues();
  int inside = 0;
  int outside = 0;
  for (int x = 1; x <= 12; ++x) {
    for (int y = 1; y <= 12; ++y) {
      // The square starts at (4, 2) with side 5, so it covers x 4..8 and y 2..6: 25 cells, as many
      // as the minority.
      const bool in = x >= 4 && x <= 8 && y >= 2 && y <= 6;
      (in ? inside : outside) += model.Grid(x, y).Opinion[1] == 2 ? 1 : 0;
      EXPECT_LT(model.Grid(x, y).Strength, 4.0);
    }
  }
  EXPECT_EQ(inside, 25);
  EXPECT_EQ(outside, 0);
}

// A square may reach the grid's last column and row, and not one cell beyond either; one that
// ends on both is filled to its corner.
TEST(Parameters, TheSquareReachesTheLastColumnAndRowAndNoFurther) {
  const struct {
    Square area;
    bool accepted;
  } cases[] = {
      {{21, 21, 30}, true}, {{22, 21, 30}, false}, {{21, 22, 30}, false}, {{1, 50, 1}, true},
      {{50, 1, 1}, true},   {{1, 51, 1}, false},   {{51, 1, 1}, false},
  };
  for (const auto& c : cases) {
    Parameters p;
    p.area = c.area;
    // One cell fits even the 1x1 squares, so a refusal can only come from the square's position.
    // On the default side of 50, 21 + 30 - 1 = 50 is accepted and 22 + 30 - 1 = 51 is not.
    p.minority = 1;
    const auto fault = ParameterProblem(p);
    EXPECT_EQ(!fault, c.accepted) << c.area.x << "," << c.area.y << ": "
                                  << (fault ? fault->name + ": " + fault->detail : "");
  }
  Parameters p;
  p.area = {21, 21, 30};
  // 30 x 30 = 900 fills the square, so its corners are in group 2 for certain, while (20, 50),
  // just outside, stays in group 1.
  p.minority = 900;
  Model model = SeededModel(4, p);
  model.DefaultValues();
  int inGroupTwo = 0;
  for (int x = 1; x <= 50; ++x) {
    for (int y = 1; y <= 50; ++y)
      inGroupTwo += model.Grid(x, y).Opinion[1] == 2 ? 1 : 0;
  }
  EXPECT_EQ(inGroupTwo, 900);
  EXPECT_EQ(model.Grid(50, 50).Opinion[1], 2);
  EXPECT_EQ(model.Grid(21, 50).Opinion[1], 2);
  EXPECT_EQ(model.Grid(50, 21).Opinion[1], 2);
  EXPECT_EQ(model.Grid(20, 50).Opinion[1], 1);
}

TEST(Parameters, ProblemsNameTheOptionTheValueAndTheRange) {
  // Each change is applied to fresh defaults, so the named option is the one at fault. A radius of
  // 25 would span 2 x 25 + 1 = 51 cells, one more than the side.
  const struct {
    void (*change)(Parameters&);
    const char* message;
  } cases[] = {
      {[](Parameters& p) { p.radius = 25; },
       "radius: 25 is not accepted; use 1 to 24 on the 50-grid"},
      {[](Parameters& p) {
         p.minority = 901, p.area = {10, 10, 30};
       },
       "minority: 901 is not accepted; use 0 to 900 cells, the cells of the square 30x30+10+10"},
      {[](Parameters& p) {
         p.area = {30, 1, 30};
       },
       "area: 30x30+30+1 is not accepted"},
      {[](Parameters& p) { p.grid = 2001; },
       "grid: 2001 is not accepted; use a side from 3 to 2000"},
      {[](Parameters& p) {
         p.impact = {ImpactForm::Kind::Power, 0.0};
       },
       "impact: d^0 is not accepted"},
      {[](Parameters& p) { p.distancePar.exponent = -1; }, "distance-par: -1 is not accepted"},
      {[](Parameters& p) { p.distStress = -0.5; }, "dist-stress: -0.5 is not accepted"},
  };
  for (const auto& c : cases) {
    Parameters p;
    c.change(p);
    const auto fault = ParameterProblem(p);
    ASSERT_TRUE(fault) << c.message;
    const std::string text = fault->name + ": " + fault->detail;
    // The message needs only to contain the expected text, so some cases leave out the accepted
    // range.
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_THROW(Model(std::make_unique<MasterSeedSource>(1), p), std::invalid_argument);
  }
  EXPECT_FALSE(ParameterProblem(Parameters{}));
  EXPECT_EQ(ParametersFor(Options{}), Parameters{});  // the window's defaults are the defaults
}

}  // namespace
}  // namespace trelvane
