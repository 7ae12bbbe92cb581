#include "model/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "model/runlog.h"
#include "tests/model/test_support.h"

namespace trelvane {
namespace {

using testing::FillGrid;
using testing::LogCollector;
using testing::RunLog;
using testing::SeededModel;

TEST(LocateCell, MapsCellNumbersToColumnAndRow) {
  const Model window = SeededModel(1);
  const struct {
    int cellNo, x, y;
  } cases[] = {{1, 1, 1}, {50, 50, 1}, {51, 1, 2}, {2500, 50, 50}, {1234, 34, 25}};
  for (const auto& c : cases) {
    const CellPos pos = LocateCellNo(c.cellNo, 50);
    EXPECT_EQ(pos.x, c.x) << c.cellNo;
    EXPECT_EQ(pos.y, c.y) << c.cellNo;
    EXPECT_EQ((pos.y - 1) * 50 + pos.x, c.cellNo);
    const CellPos located = window.Locate(c.cellNo);  // without a division: the same
    EXPECT_EQ(located.x, c.x) << c.cellNo;
    EXPECT_EQ(located.y, c.y) << c.cellNo;
  }
}

TEST(LocateCell, EveryCellOfOtherGridsIsFoundWithoutADivision) {
  for (const int side : {3, 7, 50, 999, 2000}) {
    Parameters p;
    p.grid = side;
    p.radius = 1;
    p.area = {1, 1, side};
    p.minority = 0;
    const Model model = SeededModel(1, p);
    for (int32_t cellNo = 1; cellNo <= side * side; cellNo += side < 100 ? 1 : 997) {
      const CellPos expected = LocateCellNo(cellNo, side);
      const CellPos located = model.Locate(cellNo);
      ASSERT_EQ(located.x, expected.x) << side << " " << cellNo;
      ASSERT_EQ(located.y, expected.y) << side << " " << cellNo;
    }
  }
}

TEST(Shuffle, EveryRoundIsAFreshPermutation) {
  Model model = SeededModel(4);
  Display display;
  trelvane::Run run(model, display);
  run.SetRounds();
  run.InitRun();
  std::vector<int32_t> previous;
  for (int round = 0; round < 3; ++round) {
    run.NewRound();
    std::vector<int32_t> order;
    for (int p = 1; p <= 2500; ++p)
      order.push_back(run.Order()[p]);
    EXPECT_NE(order, previous);
    previous = order;
    std::sort(order.begin(), order.end());
    std::vector<int32_t> identity(2500);
    std::iota(identity.begin(), identity.end(), 1);
    EXPECT_EQ(order, identity);
  }
}

// A run whose cells all keep their group: in the type view with "R U" and Dist Stress 5.0 a
// neighbour supports both groups alike, so each cell follows its own inclination.
Options QuietOptions() {
  Options options;
  options.DistStress = 3;
  options.Impact = 4;
  return options;
}

TEST(StopRules, AFirstRoundWithoutChangesEndsTheRun) {
  for (const Engine engine : {Engine::Literal, Engine::Fast}) {
    const auto log = RunLog(2, QuietOptions(), engine);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "0 : 0.6109");
    EXPECT_EQ(log[1], "1 : 0  0.6109");
    EXPECT_TRUE(log[2].starts_with("1 0 1750 ")) << log[2];
    EXPECT_EQ(log.size(), 2u + 4u + 3u);
  }
}

class StopRuleSteps : public ::testing::Test {
 protected:
  void Start(const Options& options) {
    model_.Configure(ParametersFor(options));
    run_.SetRounds();
    run_.InitRun();
  }
  // A round in which no cell is visited, so it changes nothing.
  void QuietRound() {
    run_.NewRound();
    run_.EndRound();
    run_.CheckStop();
  }
  // A round whose one visit changes a cell: (1, 1), put in group 2 with the strongest lean to
  // group 1 (Opinion[1] = 1: code 2 in the group-code view), goes back to group 1.
  void ChangingRound() {
    run_.NewRound();
    testing::EditCell(model_, 1, 1, [&](TCell& cell) {
      cell.Opinion[1] = 2;
      cell.Strength = model_.TypeView() ? model_.StrengthMax() : 0.0;
    });
    run_.UpdateCell(1, 1);
    ASSERT_EQ(run_.State().Changes, 1);
    run_.EndRound();
    run_.CheckStop();
  }

  Model model_ = SeededModel(6);
  Display display_;
  trelvane::Run run_{model_, display_};
};

TEST_F(StopRuleSteps, AfterChangesFiveQuietRoundsAreNeeded) {
  Start(Options{});
  ChangingRound();
  EXPECT_FALSE(run_.State().Stop);
  for (int round = 2; round <= 5; ++round) {
    QuietRound();
    EXPECT_FALSE(run_.State().Stop) << round;
  }
  QuietRound();
  EXPECT_TRUE(run_.State().Stop);
  EXPECT_EQ(run_.StoppedBy(), NoChange);
  EXPECT_EQ(run_.State().Round, 6);
  EXPECT_EQ(run_.LastChange(), 1);
}

TEST_F(StopRuleSteps, ARunWithoutChangesHasItsLastChangeAtZero) {
  Start(Options{});
  ChangingRound();
  ASSERT_EQ(run_.LastChange(), 1);
  Start(Options{});  // a new run forgets the last one's changes
  QuietRound();
  EXPECT_TRUE(run_.State().Stop);
  EXPECT_EQ(run_.StoppedBy(), NoChange);
  EXPECT_EQ(run_.LastChange(), 0);
}

TEST_F(StopRuleSteps, TheRoundLimitFiresInRoundMaxRounds) {
  Options options;
  options.Rounds = 0;  // 50
  Start(options);
  for (int round = 1; round < 50; ++round) {
    ChangingRound();  // keeps the history rule quiet
    ASSERT_FALSE(run_.State().Stop) << round;
  }
  ChangingRound();
  EXPECT_TRUE(run_.State().Stop);
  EXPECT_EQ(run_.StoppedBy(), RoundLimit);
  EXPECT_EQ(run_.LastChange(), 50);
}

TEST_F(StopRuleSteps, UnanimityFiresOnlyInTheGroupCodeView) {
  Options options;
  options.DimSize = 1;
  Start(options);
  FillGrid(model_, 1, 3.0);
  ChangingRound();  // the cell goes back: every cell in group 1 again, after a change
  EXPECT_EQ(run_.StoppedBy(), Unanimity);
  EXPECT_EQ(run_.LastChange(), 1);

  Start(Options{});  // type view: the cells that started in group 2 keep type 2 or 4
  for (int x = 1; x <= testing::kSide; ++x) {
    for (int y = 1; y <= testing::kSide; ++y)
      testing::SetGroup(model_, x, y, 1);
  }
  ChangingRound();
  EXPECT_FALSE(run_.State().Stop);
  EXPECT_EQ(model_.TypeFreq()[1], 1750);
  EXPECT_EQ(model_.TypeFreq()[2], 750);
}

// Exact ties: with "R U" and Dist Stress 5.0 a cell whose Strength is 2.0 scores alike for both
// groups, so the rule must draw either with even chances, whatever the cell's group.
TEST(UpdateCell, ExactTiesAreDrawnEvenly) {
  for (const Engine engine : {Engine::Literal, Engine::Fast}) {
    Model model = SeededModel(8, QuietOptions());
    Display display;
    trelvane::Run run(model, display, RunSettings{.engine = engine});
    run.SetRounds();
    run.InitRun();
    int toGroupOne = 0;
    for (int i = 0; i < 400; ++i) {
      testing::EditCell(model, 30, 30, [](TCell& c) { c.Strength = 2.0; });
      run.UpdateCell(30, 30);
      toGroupOne += model.Grid(30, 30).Opinion[1] == 1 ? 1 : 0;
    }
    EXPECT_GT(toGroupOne, 150);
    EXPECT_LT(toGroupOne, 250);
  }
}

TEST(UpdateCell, TypeViewCountsFlipsAndWrapsAt256) {
  Model model = SeededModel(8, QuietOptions());
  Display display;
  trelvane::Run run(model, display);
  run.SetRounds();
  run.InitRun();
  run.NewRound();
  testing::EditCell(model, 3, 3, [](TCell& c) {
    c.Opinion[1] = 1;
    c.Strength = 0.5;  // leans to group 2 and the neighbours are neutral
    c.Flips = 255;
  });
  const TCell& cell = model.Grid(3, 3);
  run.UpdateCell(3, 3);
  EXPECT_EQ(cell.Opinion[1], 2);
  EXPECT_EQ(cell.Flips, 0);
  EXPECT_EQ(run.State().Changes, 1);
  run.UpdateCell(3, 3);  // already where it leans: no change
  EXPECT_EQ(run.State().Changes, 1);
}

TEST(UpdateCell, GroupCodeRewriteReadsBackAsTheChosenCode) {
  Options options = QuietOptions();
  options.DimSize = 1;
  options.Impact = 1;      // "d"
  options.DistStress = 0;  // 0.5: own group neighbours weigh more
  for (const Engine engine : {Engine::Literal, Engine::Fast}) {
    Model model = SeededModel(8, options);
    Display display;
    trelvane::Run run(model, display, RunSettings{.engine = engine});
    run.SetRounds();
    run.InitRun();
    FillGrid(model, 1, 3.9);  // code 2 all around...
    testing::EditCell(model, 10, 10, [](TCell& c) {
      c.Opinion[1] = 2;  // ...but for one cell of code 1, which moves to code 2
      c.Opinion[2] = 2;
      c.Strength = 0.1;  // in this view the own term of code 1 is Strength
    });
    const TCell& cell = model.Grid(10, 10);
    EXPECT_EQ(model.GroupCode(10, 10), 1);
    run.NewRound();
    run.UpdateCell(10, 10);
    EXPECT_EQ(model.GroupCode(10, 10), 2);
    EXPECT_EQ(cell.Opinion[1], 1);
    EXPECT_EQ(cell.Opinion[2], 2);  // the starting group is kept
    EXPECT_EQ(cell.Flips, 0);       // flips count only in the type view
    EXPECT_EQ(run.State().Changes, 1);
  }
}

TEST(Run, LogHasStartRoundAndEndLinesInOrder) {
  const auto log = RunLog(1, Options{});
  ASSERT_GT(log.size(), 8u);
  EXPECT_EQ(log[0], "0 : 0.6109");
  std::size_t i = 1;
  for (; i < log.size() && log[i].find(" : ") != std::string::npos; ++i) {
    EXPECT_TRUE(log[i].starts_with(std::to_string(i) + " : ")) << log[i];
  }
  const std::size_t rounds = i - 1;
  EXPECT_GE(rounds, 5u);
  // The last five rounds changed nothing.
  for (std::size_t k = rounds - 4; k <= rounds; ++k) {
    EXPECT_EQ(log[k].substr(log[k].find(" : ") + 3, 3), "0  ");
  }
  EXPECT_EQ(log[log.size() - 3], "Normal End of Job");
  EXPECT_EQ(log[log.size() - 2], " 0.0 1.0");
  EXPECT_EQ(log[log.size() - 1], " 1.0 0.0");
}

TEST(Run, TheSameSeedGivesTheSameLogAndOtherSeedsDiffer) {
  EXPECT_EQ(RunLog(77, Options{}), RunLog(77, Options{}));
  EXPECT_NE(RunLog(77, Options{}), RunLog(78, Options{}));
}

TEST(Run, HistoryMatchesTheLogAndTheCounts) {
  Model model = SeededModel(12);
  LogCollector log;
  trelvane::Run run(model, log);
  run.Execute();
  const auto& history = run.History();
  ASSERT_EQ(history.size(), static_cast<std::size_t>(run.State().Round) + 1);
  int64_t changes = 0;
  for (std::size_t k = 0; k < history.size(); ++k) {
    const RoundRecord& r = history[k];
    EXPECT_EQ(r.round, static_cast<int32_t>(k));
    EXPECT_EQ(log.lines[k],
              k == 0 ? StartLine(r.entropy, ".") : RoundLine(r.round, r.changes, r.entropy, "."));
    EXPECT_EQ(r.freq[0] + r.freq[1] + r.freq[2] + r.freq[3], 2500);
    EXPECT_EQ(r.freq[1] + r.freq[3], 750);  // started in group 2
    changes += r.changes;
  }
  EXPECT_EQ(changes, run.TotalChanges());
  EXPECT_EQ(history.front().freq, (std::array<int32_t, 4>{1750, 0, 0, 750}));
}

// A model and run kept from one run to the next, as a sweep's thread keeps them, play each run
// exactly as a fresh model and run do: grids of other sizes and radii in turn, back to an earlier
// size, and a radius whose counts take a wider stride.
TEST(Run, AKeptModelPlaysEachRunAsAFreshOne) {
  auto with = [](int grid, int radius, int dimSize, int impact, int distStress) {
    Options options;
    options.Rounds = 0;  // 50
    options.DimSize = dimSize;
    options.Impact = impact;
    options.DistStress = distStress;
    Parameters p = ParametersFor(options);
    p.grid = grid;
    p.radius = radius;
    p.area = {1, 1, grid};
    p.minority = grid * grid * 3 / 10;
    return p;
  };
  const Parameters sequence[] = {
      with(50, 15, 0, 1, 1), with(50, 15, 1, 4, 3), with(20, 3, 0, 0, 2),  with(20, 9, 1, 2, 0),
      with(50, 15, 0, 3, 1), with(33, 16, 1, 1, 3), with(33, 16, 0, 1, 3), with(7, 2, 0, 4, 2)};
  for (const Engine engine : {Engine::Fast, Engine::Literal}) {
    const RunSettings settings{.engine = engine};
    Model kept = SeededModel(1, sequence[0]);
    LogCollector keptLog;
    trelvane::Run keptRun(kept, keptLog, settings);
    for (std::size_t i = 0; i < std::size(sequence); ++i) {
      const uint64_t seed = 300 + i;
      kept.Configure(sequence[i]);
      kept.SetSeedSource(std::make_unique<MasterSeedSource>(seed));
      keptLog.lines.clear();
      keptRun.Execute();

      Model fresh = SeededModel(seed, sequence[i]);
      LogCollector freshLog;
      trelvane::Run freshRun(fresh, freshLog, settings);
      freshRun.Execute();

      ASSERT_EQ(keptLog.lines, freshLog.lines) << "run " << i;
      EXPECT_EQ(keptRun.History(), freshRun.History()) << "run " << i;
      EXPECT_EQ(keptRun.InitialGrid(), freshRun.InitialGrid()) << "run " << i;
      EXPECT_EQ(kept.Grid(), fresh.Grid()) << "run " << i;
      EXPECT_EQ(keptRun.StoppedBy(), freshRun.StoppedBy()) << "run " << i;
      EXPECT_EQ(keptRun.TotalChanges(), freshRun.TotalChanges()) << "run " << i;
      EXPECT_EQ(keptRun.LiteralFallbacks(), freshRun.LiteralFallbacks()) << "run " << i;
      EXPECT_EQ(kept.TypeFreq(), fresh.TypeFreq()) << "run " << i;
      EXPECT_EQ(kept.Generator().UniformInt(1u << 30), fresh.Generator().UniformInt(1u << 30));
      if (engine == Engine::Fast) {
        FastScorer rebuilt;
        rebuilt.Prepare(kept.Terms(), kept.Grid());
        const int side = kept.Side();
        for (int x = 1; x <= side; ++x) {
          for (int y = 1; y <= side; ++y)
            ASSERT_EQ(kept.RefreshScorer()->Difference(x, y), rebuilt.Difference(x, y));
        }
      }
    }
  }
}

// Counts what the run asks of its display.
class CountingDisplay : public LogCollector {
 public:
  explicit CountingDisplay(bool followsVisits = true) : followsVisits_(followsVisits) {}
  bool FollowsVisits() const override { return followsVisits_; }
  void ShowRound(int32_t) override { ++rounds; }
  void ShowIteration(int32_t p) override {
    ++iterations;
    lastPosition = p;
  }
  void StrategyMap() override { ++maps; }
  void DrawMap() override { ++maps; }
  void DrawCell(int, int) override { ++cells; }
  void ProcessFrame() override { ++frames; }
  void DrawProcess(int32_t round) override { columns.push_back(round); }

  int rounds = 0, iterations = 0, lastPosition = 0, maps = 0, cells = 0, frames = 0;
  std::vector<int32_t> columns;

 private:
  bool followsVisits_;
};

TEST(Run, DrivesTheDisplayAndBehavesAsWithout) {
  Model model = SeededModel(5);
  CountingDisplay display;
  trelvane::Run run(model, display);
  run.Execute();
  const int rounds = run.State().Round;
  EXPECT_EQ(display.rounds, rounds);
  EXPECT_EQ(display.iterations, rounds * 2500);
  EXPECT_EQ(display.lastPosition, 2500);
  EXPECT_EQ(display.cells, rounds * 2500);
  EXPECT_EQ(display.maps, 2);
  EXPECT_EQ(display.frames, 1);
  ASSERT_EQ(display.columns.size(), static_cast<std::size_t>(rounds));
  EXPECT_EQ(display.columns.back(), rounds);
  EXPECT_EQ(display.lines, RunLog(5, Options{}));
}

TEST(Run, ADisplayThatFollowsNoVisitIsSparedThem) {
  Model model = SeededModel(5);
  CountingDisplay display(false);
  trelvane::Run run(model, display);
  run.Execute();
  EXPECT_EQ(display.iterations, 0);
  EXPECT_EQ(display.cells, 0);
  EXPECT_EQ(display.rounds, run.State().Round);
  EXPECT_EQ(display.lines, RunLog(5, Options{}));
}

// A round after a round in which every visit kept its group for certain may skip its visits;
// an edit of the grid in between must bring them back. Both engines play on from a settled run,
// with a cell moved to the other group before each round, and must agree round by round.
TEST(Run, AnEditAfterASettledRoundIsVisited) {
  struct Played {
    std::vector<RoundRecord> rounds;
    CellGrid grid;
    int32_t lastCell;
  };
  const auto play = [](Engine engine) {
    Model model = SeededModel(8);
    LogCollector log;
    trelvane::Run run(model, log, RunSettings{.engine = engine});
    run.Execute();
    Played played;
    for (int k = 0; k < 6; ++k) {
      run.PlayRound();  // quiet: the next one may skip its visits
      played.rounds.push_back(run.History().back());
      const int x = 7 + 6 * k;
      const int y = 44 - 5 * k;
      testing::SetGroup(model, x, y, 3 - model.Grid(x, y).Opinion[1]);
      run.PlayRound();
      played.rounds.push_back(run.History().back());
    }
    played.grid = model.Grid();
    played.lastCell = run.State().CellNo;
    return played;
  };
  const Played literal = play(Engine::Literal);
  const Played fast = play(Engine::Fast);
  ASSERT_EQ(fast.rounds, literal.rounds);
  EXPECT_EQ(fast.grid, literal.grid);
  EXPECT_EQ(fast.lastCell, literal.lastCell);
  int changed = 0;
  for (std::size_t k = 1; k < literal.rounds.size(); k += 2)
    changed += literal.rounds[k].changes > 0 ? 1 : 0;
  EXPECT_GE(changed, 3);  // the edits mattered
}

TEST(Run, TheDecimalSeparatorIsTheCallers) {
  Model model = SeededModel(1);
  LogCollector log;
  trelvane::Run run(model, log, RunSettings{.decimalSeparator = ","});
  run.Execute();
  EXPECT_EQ(log.lines[0], "0 : 0,6109");
  EXPECT_EQ(log.lines.back(), " 1,0 0,0");
}

}  // namespace
}  // namespace trelvane
