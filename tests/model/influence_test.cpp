/*
 * Checks how a cell's score for a candidate group is put together: the impact of a distance, the
 * walk over the cells around it on a wrapping grid, the divisor for each ring, and the final sum
 * in Influence. Impact, RingDivisor and the walk are pinned to fixed numbers, and the identity
 * test then uses all three to predict score differences. The score tests build a seeded model from
 * Options and call DefaultValues before scoring. Most of them then fill the grid with one group
 * and one strength, so that the sum can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "model/model.h"
#include "model/neighbours.h"
#include "tests/model/test_support.h"

namespace trelvane {
namespace {

using testing::FillGrid;
using testing::SeededModel;

// One row of the impact tables: dimSize picks the view (0 type, 1 group code), form goes into
// Options.Impact, and d is the distance passed to Impact.
struct ImpactCase {
  int dimSize;
  int form;
  double d;
  double expected;
};

class ImpactForms : public ::testing::TestWithParam<ImpactCase> {};

TEST_P(ImpactForms, MatchTheTable) {
  const ImpactCase c = GetParam();
  Options options;
  options.DimSize = c.dimSize;
  options.Impact = c.form;
  const Model model = SeededModel(1, options);
  EXPECT_NEAR(model.Impact(c.d), c.expected, 1e-12);
}

// In this view the five forms meet at Impact(2) = 2. The rows of form 4 fit d(5 - d)/3, so it
// rises and falls again: 4/3 at 1, 2 at both 2 and 3, 0 at 5.
INSTANTIATE_TEST_SUITE_P(TypeView, ImpactForms,
                         ::testing::Values(ImpactCase{0, 0, 0.0, 0.0}, ImpactCase{0, 0, 2.0, 2.0},
                                           ImpactCase{0, 0, 3.0, 4.5}, ImpactCase{0, 1, 0.0, 0.0},
                                           ImpactCase{0, 1, 2.0, 2.0}, ImpactCase{0, 1, 0.5, 0.5},
                                           ImpactCase{0, 2, 0.0, 0.0}, ImpactCase{0, 2, 2.0, 2.0},
                                           ImpactCase{0, 2, 0.5, 1.0}, ImpactCase{0, 3, 0.0, 0.0},
                                           ImpactCase{0, 3, 2.0, 2.0},
                                           ImpactCase{0, 3, 5.0, 2.0 * std::pow(2.5, 0.25)},
                                           ImpactCase{0, 4, 0.0, 0.0}, ImpactCase{0, 4, 2.0, 2.0},
                                           ImpactCase{0, 4, 3.0, 2.0}, ImpactCase{0, 4, 5.0, 0.0},
                                           ImpactCase{0, 4, 1.0, 4.0 / 3.0}));

// Here the forms meet at Impact(1) = 1 instead. The rows of form 4 fit d(5 - 2d)/3, which turns
// negative for large d: -1 at 3 and -25/3 at 5.
INSTANTIATE_TEST_SUITE_P(GroupCodeView, ImpactForms,
                         ::testing::Values(ImpactCase{1, 0, 0.0, 0.0}, ImpactCase{1, 0, 1.0, 1.0},
                                           ImpactCase{1, 0, 3.0, 9.0}, ImpactCase{1, 1, 1.0, 1.0},
                                           ImpactCase{1, 1, 5.0, 5.0}, ImpactCase{1, 2, 1.0, 1.0},
                                           ImpactCase{1, 2, 0.5, std::sqrt(0.5)},
                                           ImpactCase{1, 3, 1.0, 1.0},
                                           ImpactCase{1, 3, 5.0, std::pow(5.0, 0.25)},
                                           ImpactCase{1, 4, 0.0, 0.0}, ImpactCase{1, 4, 1.0, 1.0},
                                           ImpactCase{1, 4, 3.0, -1.0},
                                           ImpactCase{1, 4, 5.0, -25.0 / 3.0}));

// Distance along one axis, going whichever way round is shorter: 1 and 50 are 49 apart directly
// but 1 across the edge.
int TorusDistance(int a, int b) {
  const int d = std::abs(a - b);
  return std::min(d, testing::kSide - d);
}

TEST(NeighbourWalk, Visits480DistinctCellsRingByRing) {
  // The corners wrap on both axes, while (16, 35) just fits: 16 - 15 = 1 and 35 + 15 = 50.
  for (const auto& cell : {std::pair{1, 1}, std::pair{25, 30}, std::pair{50, 50}, std::pair{1, 50},
                           std::pair{16, 35}}) {
    const int x = cell.first, y = cell.second;
    std::set<std::pair<int, int>> seen;
    int lastRing = 1;
    ForEachNeighbour(x, y, testing::kRadius, testing::kSide, [&](int r, int nx, int ny) {
      // A failed ASSERT leaves only this lambda, so the walk itself still goes on to the next
      // cell.
      ASSERT_GE(r, lastRing);
      lastRing = r;
      ASSERT_TRUE(nx >= 1 && nx <= 50 && ny >= 1 && ny <= 50);
      EXPECT_EQ(TorusDistance(x, nx) + TorusDistance(y, ny), r);
      seen.insert({nx, ny});
    });
    // Ring r holds 4r cells, so radius 15 gives 4 * (1 + ... + 15) = 480.
    EXPECT_EQ(seen.size(), 480u);
    EXPECT_FALSE(seen.contains({x, y}));
  }
}

TEST(NeighbourWalk, WrapsAroundTheCorner) {
  std::set<std::pair<int, int>> seen;
  ForEachNeighbour(1, 1, testing::kRadius, testing::kSide, [&](int, int nx, int ny) {
    seen.insert({nx, ny});
  });
  // 1 - 15 = -14 wraps to 36. The cell (50, 50) is only 2 steps away, but (36, 36) is 30 and (35,
  // 1) is 16, both beyond the radius.
  EXPECT_TRUE(seen.contains({36, 1}));
  EXPECT_TRUE(seen.contains({1, 36}));
  EXPECT_TRUE(seen.contains({50, 50}));
  EXPECT_FALSE(seen.contains({36, 36}));
  EXPECT_FALSE(seen.contains({35, 1}));
}

TEST(NeighbourWalk, StartsOnTheLeftAndGoesRoundEachRing) {
  std::vector<std::pair<int, int>> firstRing;
  ForEachNeighbour(10, 10, testing::kRadius, testing::kSide, [&](int r, int nx, int ny) {
    if (r == 1) firstRing.push_back({nx, ny});
  });
  // Comparing vectors fixes the order too: x - 1 first, then y + 1, x + 1 and y - 1.
  const std::vector<std::pair<int, int>> expected{{9, 10}, {10, 11}, {11, 10}, {10, 9}};
  EXPECT_EQ(firstRing, expected);
}

TEST(Influence, AllNeighboursInTheCandidateGroupSumTo960) {
  for (int form = 0; form < 5; ++form) {
    Options options;
    options.DistancePar = 0;
    options.Impact = form;
    Model model = SeededModel(3, options);
    model.DefaultValues();
    FillGrid(model, 2, 1.25);
    // The 480 neighbours add 2 each, whatever the form, because Impact(0) is 0. The own term for
    // group 2 is 4.0 less Strength, giving 962.75.
    EXPECT_EQ(model.Influence(20, 20, 2), 960.0 + (4.0 - 1.25)) << "form " << form;
  }
}

TEST(Influence, RingDivisorsFollowDistancePar) {
  const struct {
    // Items 2, 3 and 4 match r, r^2 and r^4 at ring 15, while items 0 and 1 leave it undivided.
    int item;
    double ring15;
  } cases[] = {{0, 1.0}, {1, 1.0}, {2, 15.0}, {3, 225.0}, {4, 50625.0}};
  for (const auto& c : cases) {
    Options options;
    options.DistancePar = c.item;
    const Model model = SeededModel(1, options);
    EXPECT_EQ(model.RingDivisor(1), 1.0);
    EXPECT_EQ(model.RingDivisor(15), c.ring15);
  }
}

TEST(Influence, WithR4OnlyTheNearestRingWeighsFully) {
  Options options;  // Distance Par " 4", impact "d", Dist Stress 1.0: other group adds 1/r^4
  Model model = SeededModel(3, options);
  model.DefaultValues();
  FillGrid(model, 1, 3.0);
  double expected = 0.0;
  // Ring r has 4r cells adding 2/r^4 each, so ring 1 gives 8 and ring 2 only 1.
  for (int r = 1; r <= 15; ++r)
    expected += 4.0 * r * 2.0 / (r * r * r * r);
  EXPECT_NEAR(model.Influence(5, 5, 1) - 3.0, expected, 1e-12);
  // For group 2 a neighbour adds 2 - Impact(1.0) = 1 instead of 2, hence half the sum. The own
  // term is 4.0 - 3.0 = 1.0.
  EXPECT_NEAR(model.Influence(5, 5, 2) - 1.0, expected / 2.0, 1e-12);
}

// Score difference in the type view: 2 Strength - StrengthMax + Impact(DistStress) (W1 - W2),
// with W1 and W2 the divisor-weighted counts of the neighbours in groups 1 and 2.
TEST(Influence, ScoreDifferenceIdentityHoldsForEveryOption) {
  // A neighbour adds 2 to its own group's score and 2 - Impact to the other's, so only Impact
  // times the weight difference survives the subtraction. The seed, stress * 25 + par * 5 + form,
  // differs for each of the 100 combinations.
  for (int stress = 0; stress < 4; ++stress) {
    for (int par = 0; par < 5; ++par) {
      for (int form = 0; form < 5; ++form) {
        Options options;
        options.DistStress = stress;
        options.DistancePar = par;
        options.Impact = form;
        Model model = SeededModel(static_cast<uint64_t>(stress * 25 + par * 5 + form), options);
        model.DefaultValues();
        // From (1, 1) the walk wraps on both axes, from (17, 40) only in y.
        for (const auto& [x, y] : {std::pair{1, 1}, std::pair{17, 40}}) {
          double w1 = 0.0;
          double w2 = 0.0;
          ForEachNeighbour(x, y, testing::kRadius, testing::kSide, [&](int r, int nx, int ny) {
            (model.Grid(nx, ny).Opinion[1] == 1 ? w1 : w2) += 1.0 / model.RingDivisor(r);
          });
          const double identity = 2.0 * model.Grid(x, y).Strength - model.StrengthMax() +
                                  model.Impact(ParametersFor(options).distStress) * (w1 - w2);
          EXPECT_NEAR(model.Influence(x, y, 1) - model.Influence(x, y, 2), identity, 1e-9);
        }
      }
    }
  }
}

TEST(Influence, GroupCodeViewReadsNeighboursByCode) {
  Options options;
  options.DimSize = 1;
  options.DistancePar = 0;
  options.DistStress = 3;  // 5.0
  options.Impact = 4;      // "R U": Impact(5.0) = -25/3 in this view
  Model model = SeededModel(1, options);
  model.DefaultValues();
  FillGrid(model, 1, 2.5);  // Opinion[1] = 1 everywhere: group code 2
  // Candidate code 2: every neighbour is at distance 0 and adds 2.
  EXPECT_EQ(model.Influence(9, 9, 2), 960.0 + 1.5);
  // Candidate code 1: every neighbour is at distance 5 and adds 2 + 25/3; own term is Strength.
  EXPECT_NEAR(model.Influence(9, 9, 1), 480.0 * (2.0 + 25.0 / 3.0) + 2.5, 1e-9);
}

}  // namespace
}  // namespace trelvane
