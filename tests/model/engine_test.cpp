// The fast engine must make every decision exactly as the literal neighbour walk does,
// including exact ties and the random draws that they cause.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "model/neighbours.h"
#include "model/run.h"
#include "tests/model/test_support.h"

namespace trelvane {
namespace {

using testing::kRadius;
using testing::kSide;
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

Outcome Play(uint64_t seed, const Parameters& parameters, Engine engine, int32_t roundCap) {
  Model model = SeededModel(seed, parameters);
  LogCollector log;
  trelvane::Run run(model, log, RunSettings{.engine = engine, .roundCap = roundCap});
  run.Execute();
  return {log.lines, model.Grid(), run.LiteralFallbacks()};
}
Outcome Play(uint64_t seed, const Options& options, Engine engine, int32_t roundCap) {
  return Play(seed, ParametersFor(options), engine, roundCap);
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
    model_.Configure(ParametersFor(options));
    model_.DefaultValues();
    testing::FillGrid(model_, 1, 3.0);
    std::array<int, kRadius + 1> placed{};
    ForEachNeighbour(kX, kY, kRadius, kSide, [&](int r, int nx, int ny) {
      if (placed[static_cast<std::size_t>(r)]++ < 2 * r) testing::SetGroup(model_, nx, ny, 2);
    });
  }

  Decision Decide(trelvane::Run& run, uint64_t seed, double strength) {
    TCell cell = model_.Grid(kX, kY);
    cell.Opinion[1] = 1;
    cell.Strength = strength;
    model_.SetCell(kX, kY, cell);
    model_.Generator().Seed(seed);
    run.UpdateCell(kX, kY);
    return {model_.Grid(kX, kY).Opinion[1], model_.Generator().UniformInt(1u << 30)};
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

// Every cell's ring counts as the counter gives them, column by column.
class CountedRings {
 public:
  CountedRings(RingCounter& counter, const CellGrid& grid, int radius)
      : side_(grid.Side()), rings_(static_cast<std::size_t>(radius) + 1) {
    Count(counter, grid, radius);
  }
  CountedRings(const CellGrid& grid, int radius)
      : side_(grid.Side()), rings_(static_cast<std::size_t>(radius) + 1) {
    RingCounter counter;
    Count(counter, grid, radius);
  }

  int operator()(int x, int y, int r) const {
    return counts_[Cell(x, y) * rings_ + static_cast<std::size_t>(r)];
  }

 private:
  void Count(RingCounter& counter, const CellGrid& grid, int radius) {
    const auto side = static_cast<std::size_t>(side_);
    std::vector<uint8_t> flags(side * side);
    for (int x = 1; x <= side_; ++x) {
      for (int y = 1; y <= side_; ++y)
        flags[Cell(x, y)] = grid(x, y).Opinion[1] == 1 ? 1 : 0;
    }
    counter.Start(flags.data(), side_, radius);
    counts_.resize(side * side * rings_);
    for (int x = 1; x <= side_; ++x) {
      const uint8_t* column = counter.Column(x);
      for (std::size_t r = 0; r < rings_; ++r) {
        for (int y = 1; y <= side_; ++y)
          counts_[Cell(x, y) * rings_ + r] =
              column[r * counter.RowLength() + static_cast<std::size_t>(y - 1)];
      }
    }
  }
  std::size_t Cell(int x, int y) const {
    return static_cast<std::size_t>(x - 1) * static_cast<std::size_t>(side_) +
           static_cast<std::size_t>(y - 1);
  }
  int side_;
  std::size_t rings_;
  std::vector<uint8_t> counts_;
};

// D follows every change exactly: after many, it is the D of a fresh build to the last unit.
TEST(FastScorer, DifferencesStayRightThroughManyFlips) {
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
    rebuilt.Prepare(model.Terms(), model.Grid());
    for (int x = 1; x <= kSide; ++x) {
      for (int y = 1; y <= kSide; ++y) {
        ASSERT_EQ(model.RefreshScorer()->Difference(x, y), rebuilt.Difference(x, y));
      }
    }
  }
}

TEST(FastScorer, CountsMatchTheNeighbourhood) {
  Model model = SeededModel(4);
  model.DefaultValues();
  const CountedRings counted(model.Grid(), kRadius);
  for (const auto& [x, y] : {std::pair{1, 1}, std::pair{50, 17}, std::pair{26, 26}}) {
    std::array<int, kRadius + 1> expected{};
    ForEachNeighbour(x, y, kRadius, kSide, [&](int r, int nx, int ny) {
      expected[static_cast<std::size_t>(r)] += model.Grid(nx, ny).Opinion[1] == 1 ? 1 : 0;
    });
    for (int r = 1; r <= kRadius; ++r) {
      EXPECT_EQ(counted(x, y, r), expected[static_cast<std::size_t>(r)]);
    }
  }
}

// Grids that stress the from-scratch build: uniform, alternating, sparse and the starting
// configuration.
struct GridCase {
  const char* name;
  int (*group)(int x, int y);  // 0: keep the starting configuration
};

const GridCase kGridCases[] = {
    {"start", nullptr},
    {"all group 1", [](int, int) { return 1; }},
    {"all group 2", [](int, int) { return 2; }},
    {"checkerboard", [](int x, int y) { return (x + y) % 2 + 1; }},
    {"one cell in group 1", [](int x, int y) { return x == 1 && y == 1 ? 1 : 2; }},
    {"columns", [](int x, int) { return x % 3 == 0 ? 1 : 2; }},
    {"diagonal bands", [](int x, int y) { return (x - y + 50) % 7 < 3 ? 1 : 2; }},
};

Model GridFor(const GridCase& c) {
  Model model = SeededModel(12);
  model.DefaultValues();
  if (c.group != nullptr) {
    for (int x = 1; x <= kSide; ++x) {
      for (int y = 1; y <= kSide; ++y)
        testing::SetGroup(model, x, y, c.group(x, y));
    }
  }
  return model;
}

// Ring counts by walking every neighbour, the definition that the fast build must meet.
std::array<int, kRadius + 1> WalkedCounts(const Model& model, int x, int y) {
  std::array<int, kRadius + 1> counts{};
  ForEachNeighbour(x, y, kRadius, kSide, [&](int r, int nx, int ny) {
    counts[static_cast<std::size_t>(r)] += model.Grid(nx, ny).Opinion[1] == 1 ? 1 : 0;
  });
  return counts;
}

TEST(FastScorer, BuildFromScratchMatchesTheNeighbourWalkEverywhere) {
  for (const GridCase& c : kGridCases) {
    const Model model = GridFor(c);
    const CountedRings counted(model.Grid(), kRadius);
    for (int x = 1; x <= kSide; ++x) {
      for (int y = 1; y <= kSide; ++y) {
        const auto walked = WalkedCounts(model, x, y);
        for (int r = 1; r <= kRadius; ++r) {
          ASSERT_EQ(counted(x, y, r), walked[static_cast<std::size_t>(r)])
              << c.name << " at (" << x << ", " << y << ") ring " << r;
        }
      }
    }
  }
}

// Other sides and radii, up to the widest radius (whose full rings of 4 R = 252 neighbours are
// the most a count holds), on grids of a random half in group 1 and of group 1 alone.
TEST(FastScorer, BuildOfOtherSizesAndRadiiMatchesTheNeighbourWalk) {
  const struct {
    int side, radius, columnStep;  // every columnStep-th column's cells are checked
  } cases[] = {{3, 1, 1}, {7, 3, 1}, {20, 9, 1}, {33, 16, 1}, {40, 19, 1}, {127, 63, 63}};
  for (const auto& c : cases) {
    for (const bool uniform : {false, true}) {
      Parameters p;
      p.grid = c.side;
      p.radius = c.radius;
      p.area = {1, 1, c.side};
      p.minority = uniform ? 0 : c.side * c.side / 2;
      Model model = SeededModel(static_cast<uint64_t>(c.side), p);
      model.DefaultValues();
      const CountedRings counted(model.Grid(), c.radius);
      for (int x = 1; x <= c.side; x += c.columnStep) {
        for (int y = 1; y <= c.side; ++y) {
          std::vector<int> walked(static_cast<std::size_t>(c.radius) + 1, 0);
          ForEachNeighbour(x, y, c.radius, c.side, [&](int r, int nx, int ny) {
            walked[static_cast<std::size_t>(r)] += model.Grid(nx, ny).Opinion[1] == 1 ? 1 : 0;
          });
          for (int r = 1; r <= c.radius; ++r) {
            ASSERT_EQ(counted(x, y, r), walked[static_cast<std::size_t>(r)])
                << "side " << c.side << " radius " << c.radius << " at (" << x << ", " << y
                << ") ring " << r;
            if (uniform) {
              ASSERT_EQ(counted(x, y, r), 4 * r);
            }
          }
        }
      }
    }
  }
}

TEST(FastScorer, RingCountsOfKnownGrids) {
  // All group 1: full rings of 4r. One group-one cell at (1, 1): the cell (16, 1) sees it on
  // ring 15 only, and (50, 50) across both wraps on ring 2.
  const Model full = GridFor(kGridCases[1]);
  const Model single = GridFor(kGridCases[4]);
  RingCounter counter;  // one counter for both grids: its sums start afresh
  const CountedRings fullCounts(counter, full.Grid(), kRadius);
  EXPECT_EQ(fullCounts(1, 1, 1), 4);
  EXPECT_EQ(fullCounts(37, 12, 15), 60);
  const CountedRings singleCounts(counter, single.Grid(), kRadius);
  EXPECT_EQ(singleCounts(16, 1, 15), 1);
  EXPECT_EQ(singleCounts(16, 1, 14), 0);
  EXPECT_EQ(singleCounts(50, 50, 2), 1);
  EXPECT_EQ(singleCounts(50, 50, 1), 0);
  EXPECT_EQ(singleCounts(1, 1, 1), 0);  // a cell is not its own neighbour
  EXPECT_EQ(singleCounts(26, 26, 15), 0);
}

// Changes near the corners and edges wrap the touched columns and rows; after each, every path's
// differences and decisions must be those of a fresh build of the changed grid.
TEST(FastScorer, CountUpdatesOnEveryPathMatchAFreshBuild) {
  const std::pair<int, int> changes[] = {{1, 1},   {50, 50}, {1, 50},  {50, 1},  {25, 1},
                                         {1, 25},  {15, 16}, {36, 35}, {26, 26}, {16, 50},
                                         {50, 15}, {1, 1},   {31, 20}};
  for (const SimdPath path : {SimdPath::Plain, SimdPath::Avx2, SimdPath::Avx512}) {
    if (!Runs(path)) continue;
    Model model = GridFor(kGridCases[0]);
    FastScorer updated(path);
    updated.Prepare(model.Terms(), model.Grid());
    for (const auto& [x, y] : changes) {
      const int group = model.Grid(x, y).Opinion[1] == 1 ? 2 : 1;
      testing::SetGroup(model, x, y, group);
      updated.CellChanged(x, y, model.Grid(x, y));
      FastScorer fresh(path);
      fresh.Prepare(model.Terms(), model.Grid());
      for (int cx = 1; cx <= kSide; ++cx) {
        for (int cy = 1; cy <= kSide; ++cy) {
          ASSERT_EQ(updated.Difference(cx, cy), fresh.Difference(cx, cy))
              << "path " << static_cast<int>(path) << " change at (" << x << ", " << y
              << "), cell (" << cx << ", " << cy << ")";
          ASSERT_EQ(updated.Decide(cx, cy), fresh.Decide(cx, cy))
              << "path " << static_cast<int>(path) << " cell (" << cx << ", " << cy << ")";
        }
      }
    }
  }
}

// Random changes on the smallest grids of each radius (where a column's run wraps at both sides
// of the stamp) up to the widest radius; every path must end with the D of a fresh build.
TEST(FastScorer, UpdatesOnSmallAndWideGridsMatchAFreshBuild) {
  const struct {
    int side, radius;
  } cases[] = {{3, 1},  {4, 1},  {5, 2},  {6, 2},  {7, 3},  {8, 3},   {9, 4},    {10, 4},  {11, 5},
               {12, 5}, {17, 8}, {18, 8}, {19, 9}, {23, 7}, {40, 19}, {127, 63}, {128, 63}};
  for (const SimdPath path : {SimdPath::Plain, SimdPath::Avx2, SimdPath::Avx512}) {
    if (!Runs(path)) continue;
    for (const auto& c : cases) {
      Parameters p;
      p.grid = c.side;
      p.radius = c.radius;
      p.area = {1, 1, c.side};
      p.minority = c.side * c.side / 3;
      Model model = SeededModel(static_cast<uint64_t>(c.side), p);
      model.DefaultValues();
      FastScorer updated(path);
      updated.Prepare(model.Terms(), model.Grid());
      std::mt19937_64 gen(static_cast<uint64_t>(c.side * 100 + c.radius));
      const int changes = c.side > 100 ? 40 : 4 * c.side * c.side;
      for (int k = 0; k < changes; ++k) {
        const int x = static_cast<int>(gen() % static_cast<uint64_t>(c.side)) + 1;
        const int y = static_cast<int>(gen() % static_cast<uint64_t>(c.side)) + 1;
        testing::SetGroup(model, x, y, model.Grid(x, y).Opinion[1] == 1 ? 2 : 1);
        updated.CellChanged(x, y, model.Grid(x, y));
      }
      FastScorer fresh(SimdPath::Plain);
      fresh.Prepare(model.Terms(), model.Grid());
      for (int x = 1; x <= c.side; ++x) {
        for (int y = 1; y <= c.side; ++y) {
          ASSERT_EQ(updated.Difference(x, y), fresh.Difference(x, y))
              << "path " << static_cast<int>(path) << " side " << c.side << " radius " << c.radius
              << " cell (" << x << ", " << y << ")";
        }
      }
    }
  }
}

// Strengths far outside the usual range hold the own term at its limit; going from far below to
// far above must not overflow on the way, and the cell must end as a fresh build has it.
TEST(FastScorer, AStrengthFromFarBelowToFarAbove) {
  Model model = SeededModel(8);
  model.UseEngine(Engine::Fast);
  model.DefaultValues();
  ASSERT_NE(model.RefreshScorer(), nullptr);
  for (const double strength : {-1e30, 1e30}) {
    testing::EditCell(model, 7, 9, [strength](TCell& cell) { cell.Strength = strength; });
  }
  FastScorer fresh;
  fresh.Prepare(model.Terms(), model.Grid());
  EXPECT_EQ(model.RefreshScorer()->Difference(7, 9), fresh.Difference(7, 9));
  EXPECT_EQ(model.RefreshScorer()->Decide(7, 9), FastScorer::Call::GroupOne);
}

// Counting a grid of another side would keep terms sized for the old one.
TEST(FastScorer, CountingAGridOfAnotherSideIsRefused) {
  const Model model = SeededModel(3);
  Parameters p;
  p.grid = 40;
  p.area = {1, 1, 40};
  const Model smaller = SeededModel(3, p);
  FastScorer scorer;
  scorer.Prepare(model.Terms(), model.Grid());
  EXPECT_THROW(scorer.CountRings(smaller.Grid()), std::invalid_argument);
  EXPECT_NO_THROW(scorer.CountRings(model.Grid()));
}

// Settings beyond the window's: other grids and radii (up to the largest that fits), exponents
// that take pow, an empty and a full minority, a square placed by its corner. Both engines must
// play the same runs.
struct GeneralCase {
  const char* name;
  Parameters p;
};

Parameters General(int grid, int radius, int32_t minority, Square area) {
  Parameters p;
  p.grid = grid;
  p.radius = radius;
  p.minority = minority;
  p.area = area;
  p.rounds = 3;
  return p;
}

std::vector<GeneralCase> GeneralCases() {
  std::vector<GeneralCase> cases{
      {"N11 R5", General(11, 5, 36, {1, 1, 11})},
      {"N31 R15", General(31, 15, 288, {1, 1, 31})},
      {"N100 R3", General(100, 3, 3000, {1, 1, 100})},
      {"N61 R30", General(61, 30, 1116, {1, 1, 61})},
      {"no minority", General(20, 4, 0, {1, 1, 20})},
      {"the whole square", General(20, 4, 64, {5, 9, 8})},
      {"a corner square", General(40, 6, 200, {25, 3, 16})},
      {"P 1.5, d^1.5", General(30, 8, 270, {1, 1, 30})},
      {"P 0.7, d^0.3 group code", General(30, 8, 270, {1, 1, 30})},
      {"stress 0.75, strength 3", General(25, 12, 180, {1, 1, 25})},
  };
  cases[7].p.distancePar.exponent = 1.5;
  cases[7].p.impact = {ImpactForm::Kind::Power, 1.5};
  cases[8].p.distancePar.exponent = 0.7;
  cases[8].p.impact = {ImpactForm::Kind::Power, 0.3};
  cases[8].p.view = View::GroupCode;
  cases[9].p.distStress = 0.75;
  cases[9].p.strengthMax = 3.0;
  cases[9].p.distancePar = {true, 0.0};
  return cases;
}

// Every path holds the same D to the unit; wherever it is certain, it must call the group that the
// literal scores put ahead, and an exact tie is never certain.
TEST(FastScorer, EveryPathDecidesAsTheLiteralScores) {
  const auto grid = OptionGrid();
  for (const SimdPath path : {SimdPath::Plain, SimdPath::Avx2, SimdPath::Avx512}) {
    if (!Runs(path)) continue;
    for (std::size_t i = 0; i < grid.size(); i += 97) {
      Model model = SeededModel(static_cast<uint64_t>(i) + 3);
      model.Configure(ParametersFor(grid[i]));
      model.DefaultValues();
      FastScorer scorer(path);
      scorer.Prepare(model.Terms(), model.Grid());
      FastScorer plain(SimdPath::Plain);
      plain.Prepare(model.Terms(), model.Grid());
      int certain = 0;
      for (int x = 1; x <= kSide; ++x) {
        for (int y = 1; y <= kSide; ++y) {
          ASSERT_EQ(scorer.Difference(x, y), plain.Difference(x, y));
          const FastScorer::Call call = scorer.Decide(x, y);
          if (call == FastScorer::Call::TooClose) continue;
          ++certain;
          const double one = model.Influence(x, y, 1);
          const double two = model.Influence(x, y, 2);
          ASSERT_NE(one, two) << "combination " << i << " cell (" << x << ", " << y << ")";
          ASSERT_EQ(call, one > two ? FastScorer::Call::GroupOne : FastScorer::Call::GroupTwo)
              << "path " << static_cast<int>(path) << " combination " << i << " cell (" << x << ", "
              << y << ")";
        }
      }
      EXPECT_GT(certain, kSide * kSide / 2) << "combination " << i;
    }
  }
}

TEST(EngineGeneral, BothEnginesPlayTheSameRuns) {
  for (const GeneralCase& c : GeneralCases()) {
    ASSERT_FALSE(ParameterProblem(c.p)) << c.name;
    const Outcome literal = Play(5, c.p, Engine::Literal, 0);
    const Outcome fast = Play(5, c.p, Engine::Fast, 0);
    ASSERT_EQ(literal.log, fast.log) << c.name;
    ASSERT_EQ(literal.grid, fast.grid) << c.name;
  }
}

TEST(EngineGeneral, RingCountsMatchTheWalkOnOtherGrids) {
  for (const GeneralCase& c : GeneralCases()) {
    Model model = SeededModel(9, c.p);
    model.DefaultValues();
    const CountedRings counted(model.Grid(), c.p.radius);
    for (int x = 1; x <= c.p.grid; x += 3) {
      for (int y = 1; y <= c.p.grid; y += 2) {
        std::vector<int> walked(static_cast<std::size_t>(c.p.radius) + 1, 0);
        ForEachNeighbour(x, y, c.p.radius, c.p.grid, [&](int r, int nx, int ny) {
          walked[static_cast<std::size_t>(r)] += model.Grid(nx, ny).Opinion[1] == 1 ? 1 : 0;
        });
        for (int r = 1; r <= c.p.radius; ++r)
          ASSERT_EQ(counted(x, y, r), walked[static_cast<std::size_t>(r)]) << c.name;
      }
    }
  }
}

// The margin is the walk's rounding bound plus one unit per neighbour and two, for the rounding
// of each neighbour term and of the own term to the unit. One ring with T0 = 1 and T1 = 1/2 in
// the group-code view (s = -1) and S = 2 folds the constant part away (base 0) and bounds every
// D by 8 < 2^4, so the unit is 2^-57; the walk's bound, 4096 2^-53 (6 + 2 S) = 10 2^-41, is
// 655360 units and the margin 655360 + 4 + 2. With no neighbour in group one, a cell's D is
// 2 Strength exactly: a strength of k 2^-58 is k units.
TEST(FastScorer, TheMarginKeepsOneUnitPerNeighbourAndTwoForRounding) {
  RingTerms terms;
  terms.same = {0.0, 1.0};
  terms.other = {0.0, 0.5};
  terms.sign = -1.0;
  terms.strengthMax = 2.0;
  const struct {
    int64_t units;
    FastScorer::Call call;
  } cases[] = {
      {655360, FastScorer::Call::TooClose},  // at the walk's bound
      {655361, FastScorer::Call::TooClose},  // within the rounding slack: the walk decides
      {655366, FastScorer::Call::TooClose},  // the slack's last unit
      {655367, FastScorer::Call::GroupOne},
  };
  for (const auto& c : cases) {
    CellGrid grid(5);
    for (TCell& cell : grid.All())
      cell.Opinion[1] = 2;
    grid(3, 3).Strength = std::ldexp(static_cast<double>(c.units), -58);
    FastScorer scorer;
    scorer.Prepare(terms, grid);
    ASSERT_EQ(scorer.Difference(3, 3), c.units);
    EXPECT_EQ(scorer.Decide(3, 3), c.call) << c.units;
  }
}

}  // namespace
}  // namespace trelvane
