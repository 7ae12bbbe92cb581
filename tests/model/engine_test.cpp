// The fast engine must make every decision exactly as the literal neighbour walk does,
// including exact ties and the random draws that they cause.
#include <gtest/gtest.h>

#include <cmath>

#include "model/neighbours.h"
#include "model/run.h"
#include "tests/model/test_support.h"

namespace trelvane {
namespace {

using testing::LogCollector;
using testing::SeededModel;

#ifdef TRELVANE_SANITIZED
constexpr std::size_t kGridStride = 8;  // instrumented builds cover every 8th combination
#else
constexpr std::size_t kGridStride = 1;
#endif

struct Outcome {
  std::vector<std::string> log;
  CellGrid grid;
  int64_t fallbacks;
};

Outcome Play(uint64_t seed, const Options& options, Engine engine, int32_t roundCap) {
  Model model = SeededModel(seed, options);
  LogCollector log;
  trelvane::Run run(model, log, RunSettings{.engine = engine, .roundCap = roundCap});
  run.Execute();
  return {log.lines, model.Grid, run.LiteralFallbacks()};
}

// One slice of the option grid per impact form and view, so that CTest spreads them over cores.
class EngineGrid : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(EngineGrid, BothEnginesGiveTheSameLogAndFinalState) {
  const auto [dimSize, impact] = GetParam();
  const auto grid = OptionGrid();
  for (std::size_t i = 0; i < grid.size(); i += kGridStride) {
    const Options& options = grid[i];
    if (options.DimSize != dimSize || options.Impact != impact) continue;
    const uint64_t seed = 1000 + i;
    const Outcome literal = Play(seed, options, Engine::Literal, 2);
    const Outcome fast = Play(seed, options, Engine::Fast, 2);
    ASSERT_EQ(literal.log, fast.log) << "combination " << i;
    ASSERT_EQ(literal.grid, fast.grid) << "combination " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, EngineGrid,
                         ::testing::Combine(::testing::Values(0, 1),
                                            ::testing::Values(0, 1, 2, 3, 4)),
                         [](const auto& slice) {
                           return "DimSize" + std::to_string(std::get<0>(slice.param)) + "Impact" +
                                  std::to_string(std::get<1>(slice.param));
                         });

TEST(EngineGrid, WholeRunsToTheirNaturalStopAgree) {
  const std::size_t picks[] = {0, 137, 262, 399, 411, 548, 677, 799};
  const auto grid = OptionGrid();
  for (const std::size_t i : picks) {
    Options options = grid[i];
    options.Rounds = 0;  // 50 at most
    const Outcome literal = Play(7 + i, options, Engine::Literal, 0);
    const Outcome fast = Play(7 + i, options, Engine::Fast, 0);
    ASSERT_EQ(literal.log, fast.log) << "combination " << i;
    ASSERT_EQ(literal.grid, fast.grid) << "combination " << i;
  }
}

// One cell whose neighbour terms cancel exactly in exact arithmetic: per ring, the first half
// of its neighbours in walk order are group 2 and the rest group 1. With Strength 2.0 it is an
// exact tie, and the walk's rounding decides. Each engine updates the cell from the same random
// state; both must choose the same group and leave the generator in the same state (a tie draws
// from it). A cell's own decision does not depend on its own group, so it can be decided again
// and again on one grid.
class NearTie : public ::testing::Test {
 protected:
  static constexpr int kX = 20;
  static constexpr int kY = 31;

  struct Decision {
    uint8_t group;
    uint64_t nextDraw;
    bool operator==(const Decision&) const = default;
  };

  void Build(const Options& options) {
    model_.options = options;
    model_.DefaultValues();
    testing::FillGrid(model_, 1, 3.0);
    std::array<int, Radius + 1> placed{};
    ForEachNeighbour(kX, kY, [&](int r, int nx, int ny) {
      if (placed[static_cast<std::size_t>(r)]++ < 2 * r) model_.Grid(nx, ny).Opinion[1] = 2;
    });
    fast_.PrepareEngine();
  }

  Decision Decide(trelvane::Run& run, uint64_t seed, double strength) {
    model_.Grid(kX, kY).Opinion[1] = 1;
    model_.Grid(kX, kY).Strength = strength;
    model_.random.Seed(seed);
    run.UpdateCell(kX, kY);
    return {model_.Grid(kX, kY).Opinion[1], model_.random.UniformInt(1u << 30)};
  }

  Model model_ = SeededModel(1);
  Display display_;
  trelvane::Run literal_{model_, display_, RunSettings{.engine = Engine::Literal}};
  trelvane::Run fast_{model_, display_, RunSettings{.engine = Engine::Fast}};
};

TEST_F(NearTie, DecisionsAndDrawsMatchAcrossTheGrid) {
  const double strengths[] = {2.0,
                              std::nextafter(2.0, 0.0),
                              std::nextafter(2.0, 4.0),
                              2.0 + 1e-13,
                              2.0 - 1e-13,
                              2.0 + 1e-9,
                              2.0 - 1e-9,
                              2.25,
                              1.5};
  const auto grid = OptionGrid();
  for (std::size_t i = 0; i < grid.size(); i += kGridStride) {
    Build(grid[i]);
    for (const double strength : strengths) {
      for (uint64_t seed = 1; seed <= 2; ++seed) {
        ASSERT_EQ(Decide(literal_, seed, strength), Decide(fast_, seed, strength))
            << "combination " << i << " strength " << strength;
      }
    }
  }
  EXPECT_GT(fast_.LiteralFallbacks(), 0);  // the balanced cells were too close to call
}

TEST_F(NearTie, AnExactTieDrawsBothGroupsWithBothEngines) {
  Options options;
  options.DistancePar = 0;  // divisor 1: every term is a small integer, the sums are exact
  Build(options);
  for (trelvane::Run* run : {&literal_, &fast_}) {
    std::array<int, 3> chosen{};
    for (uint64_t seed = 1; seed <= 60; ++seed)
      ++chosen[Decide(*run, seed, 2.0).group];
    EXPECT_GT(chosen[1], 10);
    EXPECT_GT(chosen[2], 10);
  }
}

TEST(FastScorer, CountsStayRightThroughManyFlips) {
  for (const int dimSize : {0, 1}) {
    Options options;
    options.DimSize = dimSize;
    options.DistStress = 0;
    Model model = SeededModel(21, options);
    Display display;
    trelvane::Run run(model, display, RunSettings{.engine = Engine::Fast, .roundCap = 6});
    run.Execute();
    ASSERT_GT(run.TotalChanges(), 200);
    FastScorer rebuilt;
    rebuilt.Prepare(model);
    for (int x = 1; x <= GridSide; ++x) {
      for (int y = 1; y <= GridSide; ++y) {
        for (int r = 1; r <= Radius; ++r) {
          ASSERT_EQ(run.Scorer().RingCount(x, y, r), rebuilt.RingCount(x, y, r));
        }
      }
    }
  }
}

TEST(FastScorer, CountsMatchTheNeighbourhood) {
  Model model = SeededModel(4);
  model.DefaultValues();
  FastScorer scorer;
  scorer.Prepare(model);
  for (const auto& [x, y] : {std::pair{1, 1}, std::pair{50, 17}, std::pair{26, 26}}) {
    std::array<int, Radius + 1> expected{};
    ForEachNeighbour(x, y, [&](int r, int nx, int ny) {
      expected[static_cast<std::size_t>(r)] += model.Grid(nx, ny).Opinion[1] == 1 ? 1 : 0;
    });
    for (int r = 1; r <= Radius; ++r) {
      EXPECT_EQ(scorer.RingCount(x, y, r), expected[static_cast<std::size_t>(r)]);
    }
  }
}

}  // namespace
}  // namespace trelvane
