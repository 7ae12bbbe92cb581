/*
 * Tests what becomes of a sweep's runs: rows are written as CSV, read back by SweepSummary,
 * grouped into cells by chosen options and turned into means, intervals, quantiles and
 * trajectories. The Summaries tests share one temporary file, which Write fills before anything
 * reads it. Others play sweeps and compare their rows, take a sweep's output as a new design, and
 * pass a manifest through its JSON. Expected figures are worked by hand and compared as text where
 * their digits matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/error.h"
#include "study/manifest.h"
#include "study/settings.h"
#include "study/summary.h"
#include "study/sweep.h"
#include "study/sweep_design.h"

namespace trelvane {
namespace {

// The window's four minority squares by item.
constexpr std::array<int, 4> kAreaSides{50, 40, 35, 30};

// Compares figures as text of 6 significant digits, without trailing zeros, so the expected values
// can be read off a hand calculation.
std::string Number(double x) {
  return SummaryNumber(x);
}

TEST(Intervals, StudentTAndWilsonAgainstFiguresWorkedByHand) {
  Moments m;
  for (const double x : {1.0, 2.0, 3.0, 4.0})
    m.Add(x);
  EXPECT_EQ(Number(m.mean), "2.5");
  // The squared deviations sum to 5; divided by n - 1 = 3 the root is 1.29099, the sample's
  // deviation and not the population's.
  EXPECT_EQ(Number(m.Sd()), "1.29099");
  const auto t = TInterval(m);
  ASSERT_TRUE(t);
  EXPECT_EQ(Number(t->lo), "0.44574");  // 2.5 -+ 3.18245 * 1.29099 / 2
  EXPECT_EQ(Number(t->hi), "4.55426");

  // The bounds of k and n - k mirror each other: 1 of 3 ends at 0.79234, 2 of 3 starts at 1 -
  // 0.79234 = 0.20766. For 0 of 3 the upper bound is z^2 / (n + z^2) = 3.84146 / 6.84146 =
  // 0.561497.
  const struct {
    int64_t k, n;
    const char *lo, *hi;
  } wilson[] = {{1, 3, "0.0614919", "0.79234"}, {0, 3, "0", "0.561497"},
                {2, 3, "0.20766", "0.938508"},  {3, 3, "0.438503", "1"},
                {0, 1, "0", "0.793451"},        {1, 1, "0.206549", "1"}};
  for (const auto& w : wilson) {
    const Interval i = WilsonInterval(w.k, w.n);
    EXPECT_EQ(Number(i.lo), w.lo) << w.k << "/" << w.n;
    EXPECT_EQ(Number(i.hi), w.hi) << w.k << "/" << w.n;
  }
}

TEST(Intervals, OneRunHasNoneAndEqualRunsHaveAPointInterval) {
  Moments one;
  one.Add(0.3);
  // One value leaves n - 1 = 0 degrees of freedom, so there is no interval to give, while Sd still
  // answers 0.
  EXPECT_FALSE(TInterval(one));
  EXPECT_EQ(one.Sd(), 0.0);
  Moments same;
  for (int i = 0; i < 4; ++i)
    same.Add(0.3);
  const auto t = TInterval(same);
  ASSERT_TRUE(t);
  // Exact on purpose: adding 0.3 again must leave the mean at 0.3 to the bit and the deviation at
  // 0.
  EXPECT_EQ(t->lo, 0.3);
  EXPECT_EQ(t->hi, 0.3);
}

TEST(Intervals, MergedMomentsEqualMomentsOfAllValues) {
  Moments a, b, all;
  for (const double x : {0.1, 0.7, 0.2})
    a.Add(x), all.Add(x);
  for (const double x : {0.9, 0.4})
    b.Add(x), all.Add(x);
  // Merging has to weigh each mean by its count: (3 * 0.3333 + 2 * 0.65) / 5 = 0.46, where the
  // plain average of the two means would be 0.4917.
  a.Merge(b);
  EXPECT_EQ(a.n, 5);
  EXPECT_NEAR(a.mean, all.mean, 1e-15);
  EXPECT_NEAR(a.Sd(), all.Sd(), 1e-15);
}

TEST(GroupCounts, ReadTheClassesOfEachView) {
  // Type view: 1->1, 2->1, 1->2, 2->2; group-code view: code 1 is group 2, code 2 group 1.
  EXPECT_EQ(GroupCounts({1000, 200, 300, 1000}, true), (std::array<int32_t, 2>{1200, 1300}));
  // With group codes the first class counts group 2, so the two numbers change places.
  EXPECT_EQ(GroupCounts({800, 1700, 0, 0}, false), (std::array<int32_t, 2>{1700, 800}));
}

// A sweep output written from rows given by their outcomes.
class Summaries : public ::testing::Test {
 protected:
  // The process id in the name keeps test programs that run at the same time from sharing a file.
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("trelvane-summary-" + std::to_string(::getpid()) + ".csv"))
                .string();
  }
  void TearDown() override { std::filesystem::remove(path_); }

  // Opening the file empties it, so a second Write replaces the rows of the first. The stream
  // closes on return, and the text is complete before a test reads it.
  void Write(const std::vector<SweepRow>& rows) const {
    std::ofstream out(path_);
    out << SweepHeader();
    for (const SweepRow& row : rows)
      out << FormatSweepRow(row);
  }
  // The area is an index into kAreaSides, not a side. The counts are out of 2500 cells, so end2 =
  // 750 is a share of 0.3; as group 2 starts with 750, it grows above that and shrinks below.
  static SweepRow Row(int64_t id, int area, int32_t end2, int32_t rounds, uint8_t stop) {
    SweepRow row;
    row.runId = id;
    row.settings.area.side = kAreaSides[static_cast<std::size_t>(area)];
    row.startGroup = {1750, 750};
    row.endGroup = {2500 - end2, end2};
    row.roundsRun = rounds;
    row.stoppedBy = stop;
    return row;
  }

  std::string path_;
  // An empty stream for the readers' second input; the rows come from path_.
  std::istringstream none_;
};

// Two runs of one cell of 10 cells: run 0 stops at round 1 with 5 cells in group 2, run 1 goes on
// to round 3 and ends with 1. After round 1 the mean keeps run 0's 0.5: (0.5 + 0.3) / 2, then
// (0.5 + 0.1) / 2.
TEST_F(Summaries, TrajectoriesKeepTheLastShareOfRunsThatStopped) {
  SweepRow stopped = Row(0, 0, 5, 1, NoChange);
  SweepRow going = Row(1, 0, 1, 3, NoChange);
  Write({stopped, going});
  const std::string rounds = path_ + ".rounds";
  // The unnamed stream closes at the end of this statement, so the table is on disk before it is
  // read.
  std::ofstream(rounds) << "run_id,round,group1,group2\n"
                        << "0,0,8,2\n0,1,5,5\n"
                        << "1,0,8,2\n1,1,6,4\n1,2,7,3\n1,3,9,1\n";
  const auto cells = SweepSummary::Read(path_, none_).Group({});
  // The empty grouping here must match the one that made the cells: both put every run into a
  // single cell.
  const auto t = ReadTrajectories("rounds", rounds, path_, none_, {}, cells);
  // Removed before the assertions, since a failed ASSERT leaves the test and TearDown deletes
  // path_ alone.
  std::filesystem::remove(rounds);
  ASSERT_EQ(t.size(), 1u);
  // Rounds 0 and 1 average two playing runs: (0.2 + 0.2) / 2 and (0.5 + 0.4) / 2.
  const std::vector<double> expected{0.2, 0.45, 0.4, 0.3};
  ASSERT_EQ(t[0].mean.size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r)
    EXPECT_NEAR(t[0].mean[r], expected[r], 1e-12) << "round " << r;
}

// The program plays up to a million rounds; its rounds tables read to the last of them.
TEST_F(Summaries, TrajectoriesReadRoundsBeyondAHundredThousand) {
  Write({Row(0, 0, 1, 150000, RoundLimit)});
  const std::string rounds = path_ + ".rounds";
  {
    std::ofstream out(rounds);
    out << "run_id,round,group1,group2\n";
    for (int r = 0; r <= 150000; ++r)
      out << "0," << r << ",9,1\n";
  }
  const auto cells = SweepSummary::Read(path_, none_).Group({});
  const auto t = ReadTrajectories("rounds", rounds, path_, none_, {}, cells);
  std::filesystem::remove(rounds);
  ASSERT_EQ(t.size(), 1u);
  // Rounds 0 to 150000, both ends included.
  EXPECT_EQ(t[0].mean.size(), 150001u);
}

// Threads write the rows in the order their runs finish: the figures, the bootstrap's intervals
// among them, are the same to the last digit in any order.
TEST_F(Summaries, FiguresDoNotDependOnTheOrderOfTheRows) {
  const std::vector<SweepRow> rows{Row(0, 0, 750, 10, NoChange), Row(1, 0, 500, 20, NoChange),
                                   Row(2, 0, 310, 12, NoChange), Row(3, 0, 0, 30, Unanimity),
                                   Row(4, 0, 120, 7, NoChange)};
  // 500 resamples from seed 9: with the seed fixed, only the order of the rows could change the
  // intervals.
  const IntervalChoice bootstrap{IntervalMethod::Bootstrap, 500, 9};
  std::string first;
  for (const std::vector<std::size_t>& order :
       {std::vector<std::size_t>{0, 1, 2, 3, 4}, {4, 2, 0, 3, 1}, {3, 4, 1, 0, 2}}) {
    std::vector<SweepRow> shuffled;
    for (const std::size_t i : order)
      shuffled.push_back(rows[i]);
    Write(shuffled);
    const auto cells = SweepSummary::Read(path_, none_).Group({});
    // Both kinds of interval are compared, as adding doubles in another order can already change a
    // last digit.
    const std::string csv = SummaryCsv({}, cells, bootstrap) + SummaryCsv({}, cells);
    if (first.empty()) first = csv;
    EXPECT_EQ(csv, first);
  }
}

TEST_F(Summaries, CellsCarryTheFiguresWorkedByHand) {
  // Runs 0, 1 and 2 form the 50x50 cell with shares 0.3, 0.2 and 0; run 3 is alone at 30x30. Run 1
  // carries two stop flags and counts under both, so the last three columns sum to 4 for 3 runs.
  Write({Row(0, 0, 750, 10, NoChange), Row(1, 0, 500, 20, RoundLimit | NoChange),
         Row(3, 3, 2500, 5, Unanimity), Row(2, 0, 0, 30, Unanimity)});
  const SweepSummary summary = SweepSummary::Read(path_, none_);
  EXPECT_EQ(summary.rows(), 4);
  EXPECT_EQ(summary.Varying(), std::vector<std::string>{"area"});
  const auto cells = summary.Group({"area"});
  // Every number in full; intervals cut to the range (t: -0.212792 and -4.84138 below 0);
  // quantiles of {0, 0.2, 0.3} and {10, 20, 30} at h = 2p; last_change 0 in every run: degenerate.
  EXPECT_EQ(SummaryCsv(GroupsNamed({"area"}), cells),
            "area,runs,share2_mean,share2_sd,share2_lo,share2_hi,share2_degenerate,share2_p05,"
            "share2_p25,share2_p50,share2_p75,share2_p95,rounds_mean,rounds_sd,rounds_lo,"
            "rounds_hi,rounds_degenerate,rounds_p05,rounds_p25,rounds_p50,rounds_p75,rounds_p95,"
            "last_change_mean,last_change_sd,last_change_lo,last_change_hi,"
            "last_change_degenerate,last_change_p05,last_change_p25,last_change_p50,"
            "last_change_p75,last_change_p95,extinct,extinct_lo,extinct_hi,won,won_lo,won_hi,"
            "grew,grew_lo,grew_hi,shrank,shrank_lo,shrank_hi,round_limit,no_change,unanimity\n"
            "50x50,3,0.16666666666666669,0.15275252316519466,0,0.5461249700263426,0,"
            "0.020000000000000004,0.1,0.2,0.25,0.29,20,10,0,44.8413771175033,0,11,15,20,25,29,"
            "0,0,0,0,1,0,0,0,0,0,0.3333333333333333,0.06149194472039615,0.7923403991979523,0,0,"
            "0.5614970317550455,0,0,0.5614970317550455,0.6666666666666666,0.20765960080204765,"
            "0.9385080552796037,1,2,1\n"
            "30x30,1,1,0,,,0,1,1,1,1,1,5,0,,,0,5,5,5,5,5,0,0,,,0,0,0,0,0,0,0,0,"
            "0.7934506856227626,1,0.20654931437723745,1,1,0.20654931437723745,1,0,0,"
            "0.7934506856227626,0,0,1\n");
  // The terminal's table: 6 significant digits.
  const auto table = SummaryRows(GroupsNamed({"area"}), cells);
  // Row 0 is the header; columns 2 and 5 are share2_mean and share2_hi.
  EXPECT_EQ(table[1][2], "0.166667");
  EXPECT_EQ(table[1][5], "0.546125");
  // No grouping: one cell of every run.
  const auto all = summary.Group({});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].stats.share2.n, 4);
  EXPECT_EQ(all[0].stats.unanimity, 2);
}

// The whole grid is one square on every grid: a sweep over grids does not vary the square.
TEST_F(Summaries, TheWholeGridIsTheSameSquareOnEveryGrid) {
  SweepRow small = Row(0, 0, 100, 10, NoChange);
  small.settings.grid = 30;
  // The same radius in all three rows, so that it does not count as varying.
  small.settings.radius = 10;
  small.settings.area.side = 0;  // the whole grid: written 30x30
  SweepRow large = Row(1, 0, 100, 10, NoChange);
  large.settings.radius = 10;
  SweepRow corner = Row(2, 0, 100, 10, NoChange);
  corner.settings.grid = 30;
  corner.settings.radius = 10;
  corner.settings.area = {20, 1, 1};
  Write({small, large});
  // The squares measure 30x30 and 50x50, yet each covers its grid, so the grid alone varies.
  EXPECT_EQ(SweepSummary::Read(path_, none_).Varying(), std::vector<std::string>{"grid"});
  Write({small, large, corner});
  // The 20x20 corner gives grid 30 a second square that is not the whole grid, and now the area
  // varies too.
  EXPECT_EQ(SweepSummary::Read(path_, none_).Varying(), (std::vector<std::string>{"area", "grid"}));
}

TEST_F(Summaries, BadInputIsNamed) {
  // A foreign header, a sweep's header cut short, a file with nothing in it, and a row with too
  // few fields after a good header.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"x,y\n1,2\n", "is not the output of a sweep"},
      {"run_id,area\n0,50x50\n", "lacks the column 'rounds_run'"},
      {"", "is empty"},
      {SweepHeader() + "0,0,500\n", "line 2 is not a sweep row"},
  };
  for (const auto& c : cases) {
    { std::ofstream(path_) << c.text; }
    try {
      SweepSummary::Read(path_, none_);
      ADD_FAILURE() << c.text;
    } catch (const Problem& f) {
      EXPECT_EQ(f.kind(), ProblemKind::BadInput);
      EXPECT_NE(std::string(f.what()).find(c.message), std::string::npos) << f.what();
    }
  }
  // The file is a good one here, so the failure can come only from the name given to Group.
  Write({Row(0, 0, 750, 10, NoChange)});
  try {
    SweepSummary::Read(path_, none_).Group({"colour"});
    ADD_FAILURE();
  } catch (const Problem& f) {
    EXPECT_EQ(f.subject(), "by");
    EXPECT_TRUE(f.detail().starts_with("'colour' is not an option")) << f.detail();
  }
}

// A sweep's thread keeps its model from one run to the next; its rows (and rounds) are those of
// runs played each on a fresh model, over grids of other sizes and radii in turn, both engines.
TEST(Sweeps, AThreadsKeptModelGivesTheRowsOfFreshModels) {
  // The order makes a kept model shrink, widen its radius on the same grid, then grow and shrink
  // again, with the view changing at each step, so anything left over from the run before would
  // show in the rows.
  const struct {
    int grid, radius;
    View view;
  } runs[] = {{50, 15, View::Type},
              {20, 3, View::GroupCode},
              {20, 9, View::Type},
              {50, 15, View::GroupCode},
              {33, 16, View::Type}};
  std::vector<DesignRow> rows;
  for (const auto& run : runs) {
    DesignRow row;
    row.settings.rounds = 50;
    row.settings.grid = run.grid;
    row.settings.radius = run.radius;
    row.settings.view = run.view;
    rows.push_back(row);
  }
  // Five rows with two replicates each make ten runs.
  const SweepDesign design = SweepDesign::FromRows(rows, 2);
  auto played = [&design](Engine engine, RunSet ids) {
    SweepWork work;
    // The work holds a pointer, so the design has to outlive the call to PlaySweep.
    work.design = &design;
    work.runs = std::move(ids);
    work.baseSeed = 99;
    work.engine = engine;
    work.keepRounds = true;
    std::vector<std::string> lines;
    PlaySweep(work, [&lines](const SweepRow& row) {
      SweepRow timeless = row;
      // The time a run took differs from play to play; it is cleared in a copy, because the row
      // handed over is const.
      timeless.seconds = 0.0;
      // The rounds table is added to the row's text, so a run that strays midway and ends alike is
      // still caught.
      lines.push_back(FormatSweepRow(timeless) + timeless.rounds);
    });
    return lines;
  };
  for (const Engine engine : {Engine::Fast, Engine::Literal}) {
    const auto together = played(engine, RunSet::Range(0, design.size()));
    ASSERT_EQ(together.size(), 10u);
    for (int64_t id = 0; id < design.size(); ++id) {
      // A call with a single run has no earlier run whose model it could keep.
      const auto alone = played(engine, RunSet::Range(id, id + 1));
      ASSERT_EQ(alone.size(), 1u);
      // Rows are gathered as they arrive, so using the id as index relies on their coming in the
      // order of the ids.
      EXPECT_EQ(together[static_cast<std::size_t>(id)], alone[0]) << "run " << id;
    }
  }
}

TEST(Designs, ASweepsOutputIsADesignThatReplaysItsRuns) {
  SweepRow row;
  row.runId = 7;
  row.replicate = 3;
  row.settings.area.side = 35;
  row.settings.view = View::GroupCode;
  // The greatest 64-bit value, which a signed number or a double on the way would not keep.
  row.seed = 18446744073709551615u;
  row.stoppedBy = NoChange;
  const auto rows = ParseDesignCsv(SweepHeader() + FormatSweepRow(row), "out.csv");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].settings, row.settings);
  EXPECT_EQ(rows[0].seed, 18446744073709551615u);
  EXPECT_EQ(rows[0].replicate, 3);
  const SweepDesign design = SweepDesign::FromRows(rows, 1);
  // A seed given in the row wins over the base seed, here 42; this is what makes the run replay.
  EXPECT_EQ(design.SeedOf(0, 42), 18446744073709551615u);
  EXPECT_EQ(design.Replicate(0), 3);
  // Both spellings of an option's name.
  const auto spelled = ParseDesignCsv("dim_size,dist-stress\n2,5.0\n", "d.csv");
  EXPECT_EQ(spelled[0].settings.view, View::GroupCode);
  EXPECT_EQ(spelled[0].settings.distStress, 5.0);
  // Without a seed column the seed stays empty instead of becoming 0.
  EXPECT_FALSE(spelled[0].seed);
}

TEST(Manifests, ReadBackWhatTheyWrite) {
  Manifest m;
  m.version = "1.0.0";
  m.command = {"trelvane-cli", "sweep", "--area", "all"};
  m.baseSeed = 18446744073709551615u;
  m.columns = {"area"};
  m.runs = 4;
  m.designFile = "d.csv";
  m.designSha256 = Sha256Hex("abc");
  m.started = "2026-12-15T10:00:00Z";
  m.resumed = {"2026-12-15T11:00:00Z"};
  m.hosts = {"node1", "node2"};
  m.runsDone = 3;
  const std::string json = ManifestJson(m);
  // The seed is written as quoted text: readers that hold JSON numbers as doubles keep whole
  // numbers exact only up to 2^53.
  EXPECT_NE(json.find("\"base_seed\": \"18446744073709551615\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"sha256\": "
                      "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\""),
            std::string::npos);
  EXPECT_NE(json.find("\"ended\": null"), std::string::npos);
  const auto back = ParseManifest(json);
  ASSERT_TRUE(back);
  // Comparing the JSON written again covers each field that it carries.
  EXPECT_EQ(ManifestJson(*back), json);
  EXPECT_FALSE(ParseManifest("{\"version\": 1}"));
  // A base seed that is not unsigned decimal text makes it no manifest.
  for (const char* seed : {"-5", "5x", "", "18446744073709551616"}) {
    std::string bad = json;
    // 20 is the number of digits of the seed replaced. The last case is 2^64, one more than fits,
    // which must be refused and not wrap round to 0.
    bad.replace(bad.find("18446744073709551615"), 20, seed);
    EXPECT_FALSE(ParseManifest(bad)) << seed;
  }
}

// A share rounds down, but a share that is a whole count save for the rounding of doubles gives
// that count.
TEST(Settings, SharesOfTheGridRoundDown) {
  // 50 % of 9 cells is 4.5 and gives 4; 0.1 % of 961 is 0.961 and gives 0. 11.99999999 % of 100
  // must stay 11, so the allowance for rounding has to be smaller than 1e-8 of a cell.
  const struct {
    int grid;
    double percent;
    int32_t cells;
  } cases[] = {{50, 30, 750}, {10, 7, 7},   {10, 11.99999999, 11}, {200, 12, 4800},
               {3, 50, 4},    {31, 0.1, 0}, {1000, 0.1, 1000},     {7, 100, 49}};
  for (const auto& c : cases) {
    Settings s;
    s.grid = c.grid;
    // The flag marks the number as a percentage and not a count of cells.
    s.minority = {true, c.percent};
    EXPECT_EQ(MinorityCells(s), c.cells) << c.grid << " " << c.percent;
  }
}

}  // namespace
}  // namespace trelvane
