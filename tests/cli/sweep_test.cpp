/*
 * Tests the planning of a sweep by direct calls, and the sweep command as a whole by its exit
 * code, output and files. The direct tests turn text into Settings, run sets and designs, and
 * compare what comes back as text or as the wording of the problem thrown. The command tests share
 * the SweepFiles fixture, which gives each test its own folder and a fixed sweep of 16 runs with
 * base seed 77. Results are compared through Rows, which removes what may differ between two equal
 * sweeps: the order of the rows and the time of each run. Several tests call the command more than
 * once on one file, so the order of those calls matters.
 */
#include "study/sweep.h"

#include <gtest/gtest.h>

#include "cli/exit_codes.h"

#ifdef TRELVANE_WITH_VIEWS
#include <QImage>
#endif
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/commands.h"
#include "files/error.h"
#include "study/run_set.h"
#include "study/sweep_design.h"
#include "tests/cli/cli_support.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;

using testing::Cli;
using testing::ReadFile;
using Result = testing::CliResult;
using testing::Split;

// The rows without the header, sorted by run id, each without its last column (the run's time).
std::vector<std::string> Rows(const std::string& csv) {
  // The first line is dropped unseen, so the text must begin with its header. A final newline
  // gives no extra empty line: a file of 16 runs splits into 17 lines.
  auto lines = Split(csv, '\n');
  lines.erase(lines.begin());
  for (auto& line : lines)
    line = line.substr(0, line.rfind(','));
  // stoll stops at the first comma, so the whole row can be passed and its leading run id is
  // compared as a number. Compared as text, run 10 would come before run 9.
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return std::stoll(a) < std::stoll(b);
  });
  return lines;
}

// The line the command line gives for the problem that `parse` throws; empty when it throws none.
template <typename Parse>
std::string FailureOf(Parse&& parse) {
  // Catches Problem alone; another exception leaves the function and fails the test. Because
  // success returns an empty string, a caller that searches the result for a message also fails
  // when the input was wrongly accepted.
  try {
    parse();
  } catch (const Problem& failure) {
    EXPECT_EQ(failure.kind(), ProblemKind::BadInput);
    return Wording(failure);
  }
  return {};
}

// The values of `text` for one knob, as rows write them.
std::vector<std::string> Values(const char* flag, std::string_view text) {
  // The pointer is used unchecked, so the flag must name a knob. Going from text to Settings and
  // back through write checks the parser and the normal spelling together: "R U" comes back as
  // "RU".
  const Knob& knob = *FindKnob(flag);
  std::vector<std::string> written;
  for (const Settings& s : ReadValueList(knob, text))
    written.push_back(knob.write(s));
  return written;
}

// Settings with one knob's value read from text.
Settings With(const char* flag, std::string_view text, Settings settings = {}) {
  // The settings parameter is a copy, so calls can be nested to set several knobs while the
  // caller's object stays as it was.
  FindKnob(flag)->read(text, settings);
  return settings;
}

TEST(SweepDesign, CrossesValueListsWithReplicatesFastest) {
  // One list per knob, in the order of Knobs(). A list with a single default Settings leaves its
  // knob at the default and multiplies the number of combinations by 1.
  std::vector<std::vector<Settings>> lists(Knobs().size(), std::vector<Settings>{Settings{}});
  lists[1] = {With("area", "50x50"), With("area", "30x30")};  // area
  lists[5] = {With("impact", "d"), With("impact", "RU")};     // impact
  const SweepDesign design = SweepDesign::Crossed(lists, 3);
  // 2 areas x 2 impacts x 3 replicates. With these lists a run's index is 6 * area + 3 * impact +
  // replicate, so run 11 is 6 + 3 + 2: the second area, the second impact and the last replicate.
  ASSERT_EQ(design.size(), 12);
  const Knob& area = *FindKnob("area");
  const Knob& impact = *FindKnob("impact");
  EXPECT_EQ(area.write(design.At(0)), "50x50");
  EXPECT_EQ(impact.write(design.At(0)), "d");
  EXPECT_EQ(design.At(2), design.At(0));        // replicates of one combination
  EXPECT_EQ(impact.write(design.At(3)), "RU");  // then the last knob that varies moves
  EXPECT_EQ(area.write(design.At(3)), "50x50");
  EXPECT_EQ(area.write(design.At(6)), "30x30");
  EXPECT_EQ(MinoritySquareOf(design.At(6)).x, 10);  // the window's own place for 30x30
  EXPECT_EQ(impact.write(design.At(11)), "RU");
}

TEST(SweepDesign, CombinationsThatDoNotFitAreRefused) {
  std::vector<std::vector<Settings>> lists(Knobs().size(), std::vector<Settings>{Settings{}});
  // Both sides are accepted alone. The refusal comes from the combination with the radius, which
  // no list sets and so keeps its default of 15: that fits the 50-grid but not the 20-grid.
  lists[7] = {With("grid", "50"), With("grid", "20")};  // grid
  const std::string error = FailureOf([&] { SweepDesign::Crossed(lists, 1); });
  EXPECT_NE(error.find("--radius: 15 is not accepted; use 1 to 9 on the 20-grid"),
            std::string::npos)
      << error;
}
TEST(SweepDesign, RunSeedsFollowTheDocumentedFormula) {
  // The base seed is mixed before the run id is xored in. Without that inner step 5 ^ 7 and 4 ^ 6
  // are both 2, so run 7 of base seed 5 would repeat run 6 of base seed 4.
  EXPECT_EQ(SweepRunSeed(5, 7), SplitMix64(SplitMix64(5) ^ 7));
  EXPECT_NE(SweepRunSeed(5, 7), SweepRunSeed(5, 8));
  EXPECT_NE(SweepRunSeed(5, 7), SweepRunSeed(6, 7));
}

// A range includes its end, and neither order nor duplicates are touched: "1,0.5:0.25:1.5" gives
// the single 1.0 first and then five values, among them 1.0 again. "all" stands for the knob's own
// list of values.
TEST(SweepDesign, ValueLists) {
  const struct {
    const char* flag;
    const char* text;
    std::vector<std::string> values;
  } cases[] = {
      {"area", "all", {"50x50", "40x40", "35x35", "30x30"}},
      {"area", "30x30, 50x50", {"30x30", "50x50"}},
      {"area", "20x20+1+1,20x20+16+16", {"20x20+1+1", "20x20"}},  // centred is the default
      {"impact", "R U,RU,d^0.5,d^1.5", {"RU", "RU", "d^1/2", "d^1.5"}},
      {"dist-stress", "1,0.5:0.25:1.5", {"1.0", "0.5", "0.75", "1.0", "1.25", "1.5"}},
      {"dist-stress", "0.1:0.1:0.5", {"0.1", "0.2", "0.30000000000000004", "0.4", "0.5"}},
      {"minority", "100000:100000:200000", {"100000", "200000"}},
      {"dist-stress", "1e5,1e20", {"100000", "1e+20"}},
      {"minority", "5%:5%:20%,750", {"5%", "10%", "15%", "20%", "750"}},
      {"grid", "100:-25:50", {"100", "75", "50"}},
      {"distance-par", "nb,0:1:2,2.5", {"nb", "0", "1", "2", "2.5"}},
      {"threshold", "-1,1,2.5", {"-1", "1.0", "2.5"}},
      {"rounds", "all", {"50", "100", "150", "500"}},
  };
  // Compares the written text, not numbers, so the spelling counts too: dist-stress writes 1 as
  // "1.0", and 0.1 + 0.2 keeps its rounding error as 0.30000000000000004.
  for (const auto& c : cases)
    EXPECT_EQ(Values(c.flag, c.text), c.values) << c.flag << " " << c.text;
}

// The grid range 1:1:200000 holds too many values and also begins with a side below 3. The
// expected text is about the count, so the size of a range must be checked before its values are.
TEST(SweepDesign, BadValuesNameTheOptionAndWhatIsAccepted) {
  const struct {
    const char* flag;
    const char* text;
    const char* message;
  } cases[] = {
      {"dist-stress", "1:0:5", "--dist-stress: '1:0:5' is not accepted; use START:STEP:END"},
      {"dist-stress", "5:1:1", "--dist-stress: '5:1:1' is not accepted; use START:STEP:END"},
      {"minority", "5%:5:50%", "all in % or none"},
      {"dist-stress", "-0.5", "--dist-stress: '-0.5' is not accepted; use a number >= 0"},
      {"distance-par", "-1", "--distance-par: '-1' is not accepted; use nb, or an exponent P >= 0"},
      {"impact", "d^0", "--impact: 'd^0' is not accepted; use d^2, d, d^1/2, d^1/4, RU, or d^A"},
      {"impact", "d^-2", "with a number A > 0"},
      {"grid", "2001", "--grid: '2001' is not accepted; use a side from 3 to 2000"},
      {"radius", "64", "--radius: '64' is not accepted; use a radius from 1 to 63"},
      {"area", "30x40", "--area: '30x40' is not accepted; use a square SIDExSIDE"},
      {"minority", "101%", "--minority: '101%' is not accepted"},
      {"grid", "1:1:200000", "a range of at most 100000 values"},
      {"dim-size", "3", "--dim-size: '3' is not accepted; use 1 or 2"},
      {"area", "1:1:3", "--area: '1:1:3' is not accepted"},  // no ranges of squares
  };
  for (const auto& c : cases) {
    // One bad value refuses the whole list. The search is for a part of the message, so a case can
    // give just the words that tell its reason from the others.
    const std::string error = FailureOf([&] { ReadValueList(*FindKnob(c.flag), c.text); });
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
  }
}

// Ranges are half-open and, with 20 runs, must lie within 0:20; a side left out takes that bound.
// "3:3" is an accepted empty set while "4:2" is refused. Overlaps are merged and sorted:
// 5:7,0:3,2:4 becomes 0:4,5:7.
TEST(SweepDesign, RowRanges) {
  const struct {
    const char* text;
    const char* set;  // as RunSet::Text writes it; null when refused
  } cases[] = {{"0:10", "0:10"},
               {"5:", "5:20"},
               {":7", "0:7"},
               {"3:3", ""},
               {"4:2", nullptr},
               {"0:21", nullptr},
               {"x:3", nullptr},
               {"7", nullptr},
               {"-1:3", nullptr},
               {"0:2,5:7", "0:2,5:7"},
               {"5:7,0:3,2:4", "0:4,5:7"},
               {"0:2,", nullptr},
               {"", nullptr},
               {"0:2,19:21", nullptr}};
  for (const auto& c : cases) {
    // Null and "" mean different things here: null expects a refusal, "" expects a set without
    // runs.
    if (c.set != nullptr) {
      EXPECT_EQ(ParseRunSet(c.text, 20).Text(), c.set) << c.text;
    } else {
      EXPECT_NE(FailureOf([&] { ParseRunSet(c.text, 20); }).find("--rows"), std::string::npos)
          << c.text;
    }
  }
}

TEST(SweepDesign, DesignFiles) {
  // The spaces around the cells of the second row are deliberate: they must be ignored when the
  // values are read.
  const auto rows = ParseDesignCsv("area,impact\n30x30,RU\n 50x50 , d\n", "d.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].settings.area.side, 30);
  EXPECT_EQ(rows[0].settings.impact.kind, ImpactForm::Kind::RiseFall);
  EXPECT_EQ(rows[0].settings.rounds, 500);  // not a column: the default
  EXPECT_EQ(rows[1].settings.impact.kind, ImpactForm::Kind::Linear);
  EXPECT_FALSE(rows[0].seed);

  const struct {
    const char* text;
    const char* message;
  } bad[] = {{"", "d.csv is empty"},
             {"area,colour\n50x50,red\n", "d.csv line 1: unknown column 'colour'"},
             {"area,area\n50x50,50x50\n", "column 'area' appears twice"},
             {"area,impact\n50x50\n", "line 2: 1 values for 2 columns"},
             {"area\n50x50\n20x30\n", "line 3, column 'area': '20x30' is not accepted"},
             {"grid,radius\n50,15\n20,15\n", "line 3: radius: 15 is not accepted; use 1 to 9"},
             {"minority,area\n901,30x30\n",
              "line 2: minority: 901 does not fit the square 30x30 of 900 cells"}};
  for (const auto& b : bad) {
    const std::string error = FailureOf([&] { ParseDesignCsv(b.text, "d.csv"); });
    EXPECT_NE(error.find(b.message), std::string::npos) << b.text << ": " << error;
  }
}

// Options given beside a design: one value each, taken by every row; a row's own column and a
// list of several values are refused.
TEST(SweepDesign, OptionsBesideADesign) {
  // An entry without a value means the option was not given, which differs from an option given
  // with some text. The index is the knob's place in Knobs().
  std::vector<std::optional<std::string>> lists(Knobs().size());
  const auto given = [&](std::string_view flag, std::string value) {
    // FindKnob points into the Knobs() array, so the pointer difference is the index. The flag
    // must exist, or the subtraction means nothing.
    lists[static_cast<std::size_t>(FindKnob(flag) - Knobs().data())] = std::move(value);
  };
  given("grid", "20");
  given("radius", "3");
  // Two rows x 2 replicates give 4 runs, with the replicates of a row next to each other: runs 0
  // and 1 use 0.5, runs 2 and 3 use 3.0.
  const SweepDesign design = DesignOfText("dist-stress\n0.5\n3.0\n", "d.csv", 2, lists);
  ASSERT_EQ(design.size(), 4);
  EXPECT_EQ(design.At(0).grid, 20);
  EXPECT_EQ(design.At(3).radius, 3);
  EXPECT_EQ(design.At(3).distStress, 3.0);
  EXPECT_EQ(design.At(3).rounds, 500);  // neither a column nor given: the default

  // The lists still hold radius 3 from above, so the column of the same name collides with it.
  // This has to come before radius is given two values below, which is a refusal of its own.
  EXPECT_EQ(FailureOf([&] { DesignOfText("radius\n2\n", "d.csv", 1, lists); }),
            "--radius: the design has a column 'radius'; give its values there or here, not both");
  given("radius", "2,3");
  EXPECT_EQ(FailureOf([&] { CheckOptionsBesideDesign(lists); }),
            "--radius: beside --design an option takes one value, which every run of the design "
            "uses; '2,3' gives 2");
}

// Each test gets an empty folder named after it, so tests that run at the same time in separate
// processes do not touch each other's files.
class SweepFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("trelvane-sweep-test-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left, since an existing output would be
    // refused. The name of a parameterized test contains a slash, as in "IsRefusedWithOneLine/0",
    // so the path has two new levels and create_directories is needed.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // 16 runs: 4 areas x 2 views x 2 replicates.
  std::vector<std::string> Sweep(std::vector<std::string> more) const {
    std::vector<std::string> args{"sweep",        "--area", "all",         "--dim-size", "all",
                                  "--replicates", "2",      "--base-seed", "77",         "--quiet"};
    // The extra options go after the fixed ones. The base seed is set here, so two calls play the
    // same 16 runs.
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  fs::path dir_;
};

TEST_F(SweepFiles, TheRowsDoNotDependOnTheNumberOfThreads) {
  // One output goes to standard output and the other to a file, so this also checks that both ways
  // give the same rows. Two threads may finish runs in another order, which is why Rows sorts
  // them.
  const Result one = Cli(Sweep({"--jobs", "1"}));
  const Result two = Cli(Sweep({"--jobs", "2", "--out", Path("two.csv")}));
  ASSERT_EQ(one.code, 0) << one.err;
  ASSERT_EQ(two.code, 0) << two.err;
  // SweepHeader() ends with its newline, so the comparison takes one character past the position
  // found.
  EXPECT_EQ(one.out.substr(0, one.out.find('\n') + 1), SweepHeader());
  const auto rows = Rows(one.out);
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(Rows(ReadFile(Path("two.csv"))), rows);
  // The prefix ends after the base seed. The next column is the run's own seed, which the repeat
  // test below checks by using it.
  EXPECT_TRUE(rows[0].starts_with("0,0,500,50x50,1,1.0,4,d,1.5,50,15,30%,4,77,"));
}

TEST_F(SweepFiles, ARowsSeedRepeatsTheRunThroughTheRunCommand) {
  // Run 9 is 2 * 4 + 0 * 2 + 1: the third area, 35x35, with the first view and the second
  // replicate. A run in the middle shows that its seed and options, not its place at the start,
  // decide the result.
  const Result sweep = Cli(Sweep({"--rows", "9:10"}));
  ASSERT_EQ(sweep.code, 0);
  auto fields = testing::Named(testing::Lines(sweep.out).at(0), Rows(sweep.out).at(0));
  ASSERT_EQ(fields["run_id"], "9");
  EXPECT_EQ(fields["replicate"], "1");  // the second replicate
  // Just the seed and the two options that the sweep varies are passed; the others keep the
  // defaults that both commands share.
  const Result run = Cli({"run", "--seed", fields["seed"], "--area", fields["area"], "--dim-size",
                          fields["dim-size"], "--rounds-csv", Path("rounds.csv")});
  ASSERT_EQ(run.code, 0);
  const auto rounds = Split(ReadFile(Path("rounds.csv")), '\n');
  const auto last = Split(rounds.back(), ',');
  // The table has a header and a row for round 0, the state before any round, so the number of
  // rounds played is the number of lines less 2.
  EXPECT_EQ(std::to_string(rounds.size() - 2), fields["rounds_run"]);
  // Columns 2 to 6 of the rounds table are the entropy and the four frequencies. They are compared
  // as text, so both commands must also write numbers alike.
  EXPECT_EQ(last[2], fields["end_entropy"]);
  EXPECT_EQ(last[3] + "," + last[4] + "," + last[5] + "," + last[6],
            fields["end_freq1"] + "," + fields["end_freq2"] + "," + fields["end_freq3"] + "," +
                fields["end_freq4"]);
}

TEST_F(SweepFiles, ResumeCompletesExactlyTheMissingRuns) {
  const Result full = Cli(Sweep({"--jobs", "1", "--out", Path("full.csv")}));
  ASSERT_EQ(full.code, 0);
  const std::string complete = ReadFile(Path("full.csv"));
  // The length in bytes, newline included. So header - 5 cuts inside the header, header leaves no
  // row, and header + 40 stops within the first row.
  const auto header = SweepHeader().size();
  // Cut as a kill would: after the header, after some rows, and in the middle of a row.
  for (const std::size_t cut :
       {header - 5, header, header + 40, complete.size() / 2, complete.size() - 3}) {
    { std::ofstream(Path("part.csv"), std::ios::binary) << complete.substr(0, cut); }
    // The base seed is passed again here because the shortest cuts leave no row from which it
    // could be read.
    const Result resumed = Cli(Sweep({"--out", Path("part.csv"), "--resume"}));
    ASSERT_EQ(resumed.code, 0) << resumed.err;
    const std::string text = ReadFile(Path("part.csv"));
    EXPECT_EQ(Rows(text), Rows(complete)) << "cut at " << cut;
    EXPECT_EQ(Split(text, '\n').size(), 17u) << "cut at " << cut;  // no row twice
  }
  // A complete output has nothing left to do; the base seed comes from its rows.
  const Result again = Cli({"sweep", "--area", "all", "--dim-size", "all", "--replicates", "2",
                            "--out", Path("full.csv"), "--resume", "--quiet"});
  // Compares the whole file, run times included, so a run that was played again would be likely to
  // show.
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(ReadFile(Path("full.csv")), complete);
}

TEST_F(SweepFiles, DetailKeepsTablesGridsAndPictures) {
  const Result r = Cli({"sweep", "--area", "30x30", "--rounds", "50", "--base-seed", "3",
                        "--detail", Path("detail"), "--quiet"});
  ASSERT_EQ(r.code, 0) << r.err;
  // With one area and one replicate the sweep has a single run, so every detail file belongs to
  // run 0.
  for (const char* name : {"run-0.rounds.csv", "run-0.final.csv"})
    EXPECT_TRUE(fs::exists(dir_ / "detail" / name)) << name;
#ifndef TRELVANE_WITH_VIEWS
  // A build without Qt keeps the tables only.
  for (const char* name : {"run-0.map.png", "run-0.chart.png"})
    EXPECT_FALSE(fs::exists(dir_ / "detail" / name)) << name;
#else
  for (const char* name : {"run-0.map.png", "run-0.chart.png"})
    EXPECT_TRUE(fs::exists(dir_ / "detail" / name)) << name;
  // The map picture shows the final grid.
  const QImage map(QString::fromStdString(Path("detail/run-0.map.png")));
  // A 50-grid at 8 pixels per cell.
  ASSERT_EQ(map.size(), QSize(400, 400));
  const auto rows = Split(ReadFile(Path("detail/run-0.final.csv")), '\n');
  const QColor colours[] = {
      {}, QColor(0, 0, 255), QColor(0, 255, 255), QColor(255, 0, 255), QColor(255, 0, 0)};
  // Row 0 is the header. A step of 37 shares no factor with the side of 50, so the sampled cells
  // spread over the columns instead of staying in a few.
  for (std::size_t i = 1; i < rows.size(); i += 37) {
    const auto f = Split(rows[i], ',');
    const int x = std::stoi(f[0]);
    const int y = std::stoi(f[1]);
    // Turns the pair of groups into 1 to 4: (1,1) is 1, (1,2) is 2, (2,1) is 3 and (2,2) is 4.
    // That is why the first entry of colours is an unused filler.
    const int type = 2 * std::stoi(f[2]) + std::stoi(f[3]) - 2;
    // Cells count from 1, and the 4 pixels added reach the middle of a cell, away from its edges:
    // x = 1 reads pixel 4, x = 50 reads pixel 396.
    EXPECT_EQ(map.pixelColor((x - 1) * 8 + 4, (y - 1) * 8 + 4), colours[type]) << rows[i];
  }
  const QImage chart(QString::fromStdString(Path("detail/run-0.chart.png")));
  ASSERT_EQ(chart.size(), QSize(251, 352));
  EXPECT_EQ(chart.pixelColor(14, 320), QColor(0, 0, 255));  // the first column's group 1 band
  EXPECT_EQ(chart.pixelColor(10, 50), QColor(Qt::black));   // the axis
#endif
}

TEST_F(SweepFiles, DetailFilesNeverFollowPlantedLinksAndResumeClearsWhatAKillLeft) {
  const fs::path detail = dir_ / "detail";
  fs::create_directories(detail);
  { std::ofstream(Path("victim")) << "precious\n"; }
  // Links under names that a picture writer might use for its temporary file. Writing through one
  // would replace the text of the victim file, which is compared after each sweep.
  for (const char* name : {"run-0.map.png.tmp", "run-0.chart.png.tmp"})
    fs::create_symlink(Path("victim"), detail / name);
  // Belongs to run 1, which the first sweep below leaves out. Its removal therefore comes from
  // clearing the folder, not from writing that run's files.
  const fs::path stale = detail / ".run-1.final.csv.AbCdEfGhIjKl.trelvane-tmp";
  { std::ofstream(stale) << "half a grid"; }
  auto sweep = [&](std::vector<std::string> more) {
    std::vector<std::string> args{
        "sweep",       "--area", "30x30", "--replicates", "2",        "--rounds",      "50",
        "--base-seed", "3",      "--out", Path("o.csv"),  "--detail", detail.string(), "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return Cli(args);
  };
  ASSERT_EQ(sweep({"--rows", "0:1"}).code, 0);
  EXPECT_EQ(ReadFile(Path("victim")), "precious\n");
  EXPECT_TRUE(fs::is_symlink(detail / "run-0.map.png.tmp"));
  // The folder is held by one sweep at a time: no other can be writing it, so it goes.
  EXPECT_FALSE(fs::exists(stale));
  // The output holds run 0 of the 2 replicates, so this plays run 1 and writes its detail files
  // into the folder that already exists.
  ASSERT_EQ(sweep({"--resume"}).code, 0);
  EXPECT_TRUE(fs::exists(detail / "run-1.final.csv"));
#ifdef TRELVANE_WITH_VIEWS
  EXPECT_TRUE(fs::exists(detail / "run-1.map.png"));
#endif
  EXPECT_EQ(ReadFile(Path("victim")), "precious\n");
}

struct BadSweep {
  std::vector<std::string> args;
  int code;
  std::string message;
};

// SweepFiles already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class SweepBadInput : public SweepFiles, public ::testing::WithParamInterface<BadSweep> {};

TEST_P(SweepBadInput, IsRefusedWithOneLine) {
  { std::ofstream(Path("design.csv")) << "area,shade\n50x50,dark\n"; }
  { std::ofstream(Path("taken.csv")) << "something\n"; }
  std::vector<std::string> args;
  // The cases are built before a test has its folder, so they write DIR where the folder belongs.
  // "DIR" alone becomes the folder and "DIR/x" the path of x inside it.
  for (const auto& a : GetParam().args)
    args.push_back(a == "DIR" ? dir_.string() : a);
  for (auto& a : args) {
    if (a.starts_with("DIR/")) a = Path(a.substr(4));
  }
  const Result r = Cli(args);
  EXPECT_EQ(r.code, GetParam().code);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  // Exactly one newline: the message must be a single line, without a usage text or a second
  // problem after it.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Exit code 2 is for a request that is refused as given, 3 for an output that could not be
// written, as in the last case, where the folder of the output does not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, SweepBadInput,
    ::testing::Values(
        BadSweep{{"sweep", "--design", "DIR/design.csv"}, 2, "unknown column 'shade'"},
        BadSweep{{"sweep", "--design", "DIR/none.csv"}, 2, "--design: cannot read"},
        BadSweep{{"sweep", "--design", "DIR/design.csv", "--area", "all"},
                 2,
                 "--area: beside --design an option takes one value, which every run of the "
                 "design uses; 'all' gives 4"},
        BadSweep{{"sweep", "--impact", "d,d^0"}, 2, "--impact: 'd^0' is not accepted"},
        BadSweep{{"sweep", "--dist-stress", "1:0:2"},
                 2,
                 "--dist-stress: '1:0:2' is not accepted; use START:STEP:END with a step that "
                 "is not 0"},
        BadSweep{{"sweep", "--grid", "50,20"},
                 2,
                 "--radius: 15 is not accepted; use 1 to 9 on the 20-grid"},
        BadSweep{{"sweep", "--replicates", "0"}, 2, "--replicates"},
        BadSweep{{"sweep", "--rows", "5:1"}, 2, "--rows: '5:1'"},
        BadSweep{{"sweep", "--resume"}, 2, "--resume: continues an output file"},
        BadSweep{{"sweep", "--out", "DIR/taken.csv"}, 2, "exists; pass --resume"},
        BadSweep{
            {"sweep", "--out", "DIR/taken.csv", "--resume"}, 2, "is not the output of a sweep"},
        BadSweep{{"sweep", "--base-seed", "x1"}, 2, "--base-seed: 'x1' is not a 64-bit integer"},
        BadSweep{{"sweep", "--engine", "slow"}, 2, "--engine: 'slow'"},
        BadSweep{{"sweep", "--out", "DIR/missing/out.csv", "--quiet"}, 3, "cannot write"}));

TEST_F(SweepFiles, ResumingWithAnotherBaseSeedIsRefused) {
  // Leaves the rows of runs 0 and 1, which carry the options and the base seed that the two
  // attempts below are held against.
  ASSERT_EQ(Cli(Sweep({"--rows", "0:2", "--out", Path("o.csv")})).code, 0);
  const Result r = Cli({"sweep", "--area", "all", "--dim-size", "all", "--replicates", "2",
                        "--base-seed", "78", "--out", Path("o.csv"), "--resume"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("begun with base seed 77"), std::string::npos) << r.err;
  // Without --dim-size and --replicates, run 1 would be the second area, but the file's run 1 is
  // the second replicate of the first. No base seed is given, so the options alone cause this
  // refusal.
  const Result other = Cli({"sweep", "--area", "all", "--out", Path("o.csv"), "--resume"});
  EXPECT_EQ(other.code, 2);
  EXPECT_NE(other.err.find("other options than this sweep's"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace trelvane
