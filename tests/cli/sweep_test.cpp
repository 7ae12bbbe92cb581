#include "study/sweep.h"

#include <gtest/gtest.h>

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
  auto lines = Split(csv, '\n');
  lines.erase(lines.begin());
  for (auto& line : lines)
    line = line.substr(0, line.rfind(','));
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return std::stoll(a) < std::stoll(b);
  });
  return lines;
}

TEST(SweepDesign, CrossesValueListsWithReplicatesFastest) {
  std::array<std::vector<int>, 7> items{{{3}, {0, 3}, {0}, {1}, {4}, {1, 4}, {4}}};
  const SweepDesign design = SweepDesign::Crossed(items, 3);
  ASSERT_EQ(design.size(), 12);
  EXPECT_EQ(design.At(0).MinorityArea, 0);
  EXPECT_EQ(design.At(0).Impact, 1);
  EXPECT_EQ(design.At(2), design.At(0));  // replicates of one combination
  EXPECT_EQ(design.At(3).Impact, 4);      // then the last group moves
  EXPECT_EQ(design.At(3).MinorityArea, 0);
  EXPECT_EQ(design.At(6).MinorityArea, 3);
  EXPECT_EQ(design.At(11).Impact, 4);
}

TEST(SweepDesign, RunSeedsFollowTheDocumentedFormula) {
  EXPECT_EQ(SweepRunSeed(5, 7), SplitMix64(SplitMix64(5) ^ 7));
  EXPECT_NE(SweepRunSeed(5, 7), SweepRunSeed(5, 8));
  EXPECT_NE(SweepRunSeed(5, 7), SweepRunSeed(6, 7));
}

// The message of the failure that `parse` throws; empty when it throws none.
template <typename Parse>
std::string FailureOf(Parse&& parse) {
  try {
    parse();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.exitCode(), ExitBadInput);
    return failure.what();
  }
  return {};
}

TEST(SweepDesign, ValueLists) {
  const OptionGroup& area = *FindOptionGroup("area");
  EXPECT_EQ(ParseValueList(area, "all"), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(ParseValueList(area, "30x30, 50x50"), (std::vector<int>{3, 0}));
  EXPECT_EQ(ParseValueList(*FindOptionGroup("impact"), "R U,RU"), (std::vector<int>{4, 4}));
  const std::string error = FailureOf([&] { ParseValueList(area, "30x30,20x20"); });
  EXPECT_NE(error.find("'20x20' is not accepted"), std::string::npos) << error;
}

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
    if (c.set != nullptr) {
      EXPECT_EQ(ParseRunSet(c.text, 20).Text(), c.set) << c.text;
    } else {
      EXPECT_NE(FailureOf([&] { ParseRunSet(c.text, 20); }).find("--rows"), std::string::npos)
          << c.text;
    }
  }
}

TEST(SweepDesign, DesignFiles) {
  const auto rows = ParseDesignCsv("area,impact\n30x30,RU\n 50x50 , d\n", "d.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].options.MinorityArea, 3);
  EXPECT_EQ(rows[0].options.Impact, 4);
  EXPECT_EQ(rows[0].options.Rounds, 3);  // not a column: the default
  EXPECT_EQ(rows[1].options.Impact, 1);
  EXPECT_FALSE(rows[0].seed);

  const struct {
    const char* text;
    const char* message;
  } bad[] = {{"", "d.csv is empty"},
             {"area,colour\n50x50,red\n", "d.csv line 1: unknown column 'colour'"},
             {"area,area\n50x50,50x50\n", "column 'area' appears twice"},
             {"area,impact\n50x50\n", "line 2: 1 values for 2 columns"},
             {"area\n50x50\n20x20\n", "line 3, column 'area': '20x20' is not accepted"}};
  for (const auto& b : bad) {
    const std::string error = FailureOf([&] { ParseDesignCsv(b.text, "d.csv"); });
    EXPECT_NE(error.find(b.message), std::string::npos) << b.text << ": " << error;
  }
}

class SweepFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("trelvane-sweep-test-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // 16 runs: 4 areas x 2 views x 2 replicates.
  std::vector<std::string> Sweep(std::vector<std::string> more) const {
    std::vector<std::string> args{"sweep",        "--area", "all",         "--dim-size", "all",
                                  "--replicates", "2",      "--base-seed", "77",         "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  fs::path dir_;
};

TEST_F(SweepFiles, TheRowsDoNotDependOnTheNumberOfThreads) {
  const Result one = Cli(Sweep({"--jobs", "1"}));
  const Result two = Cli(Sweep({"--jobs", "2", "--out", Path("two.csv")}));
  ASSERT_EQ(one.code, 0) << one.err;
  ASSERT_EQ(two.code, 0) << two.err;
  EXPECT_EQ(one.out.substr(0, one.out.find('\n') + 1), SweepHeader());
  const auto rows = Rows(one.out);
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(Rows(ReadFile(Path("two.csv"))), rows);
  EXPECT_TRUE(rows[0].starts_with("0,0,500,50x50,1,1.0,4,d,1.5,77,"));
}

TEST_F(SweepFiles, ARowsSeedRepeatsTheRunThroughTheRunCommand) {
  const Result sweep = Cli(Sweep({"--rows", "9:10"}));
  ASSERT_EQ(sweep.code, 0);
  const auto fields = Split(Rows(sweep.out).at(0), ',');
  ASSERT_EQ(fields[0], "9");
  EXPECT_EQ(fields[1], "1");  // the second replicate
  const Result run = Cli({"run", "--seed", fields[10], "--area", fields[3], "--dim-size", fields[4],
                          "--rounds-csv", Path("rounds.csv")});
  ASSERT_EQ(run.code, 0);
  const auto rounds = Split(ReadFile(Path("rounds.csv")), '\n');
  const auto last = Split(rounds.back(), ',');
  EXPECT_EQ(std::to_string(rounds.size() - 2), fields[11]);  // rounds run
  EXPECT_EQ(last[2], fields[26]);                            // end entropy
  EXPECT_EQ(last[3] + "," + last[4] + "," + last[5] + "," + last[6],
            fields[17] + "," + fields[18] + "," + fields[19] + "," + fields[20]);
}

TEST_F(SweepFiles, ResumeCompletesExactlyTheMissingRuns) {
  const Result full = Cli(Sweep({"--jobs", "1", "--out", Path("full.csv")}));
  ASSERT_EQ(full.code, 0);
  const std::string complete = ReadFile(Path("full.csv"));
  const auto header = SweepHeader().size();
  // Cut as a kill would: after the header, after some rows, and in the middle of a row.
  for (const std::size_t cut :
       {header - 5, header, header + 40, complete.size() / 2, complete.size() - 3}) {
    { std::ofstream(Path("part.csv"), std::ios::binary) << complete.substr(0, cut); }
    const Result resumed = Cli(Sweep({"--out", Path("part.csv"), "--resume"}));
    ASSERT_EQ(resumed.code, 0) << resumed.err;
    const std::string text = ReadFile(Path("part.csv"));
    EXPECT_EQ(Rows(text), Rows(complete)) << "cut at " << cut;
    EXPECT_EQ(Split(text, '\n').size(), 17u) << "cut at " << cut;  // no row twice
  }
  // A complete output has nothing left to do; the base seed comes from its rows.
  const Result again = Cli({"sweep", "--area", "all", "--dim-size", "all", "--replicates", "2",
                            "--out", Path("full.csv"), "--resume", "--quiet"});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(ReadFile(Path("full.csv")), complete);
}

TEST_F(SweepFiles, DetailKeepsTablesGridsAndPictures) {
  const Result r = Cli({"sweep", "--area", "30x30", "--rounds", "50", "--base-seed", "3",
                        "--detail", Path("detail"), "--quiet"});
  ASSERT_EQ(r.code, 0) << r.err;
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
  ASSERT_EQ(map.size(), QSize(400, 400));
  const auto rows = Split(ReadFile(Path("detail/run-0.final.csv")), '\n');
  const QColor colours[] = {
      {}, QColor(0, 0, 255), QColor(0, 255, 255), QColor(255, 0, 255), QColor(255, 0, 0)};
  for (std::size_t i = 1; i < rows.size(); i += 37) {
    const auto f = Split(rows[i], ',');
    const int x = std::stoi(f[0]);
    const int y = std::stoi(f[1]);
    const int type = 2 * std::stoi(f[2]) + std::stoi(f[3]) - 2;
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
  for (const char* name : {"run-0.map.png.tmp", "run-0.chart.png.tmp"})
    fs::create_symlink(Path("victim"), detail / name);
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
  EXPECT_TRUE(fs::exists(stale));  // a sweep may still be writing it
  ASSERT_EQ(sweep({"--resume"}).code, 0);
  EXPECT_FALSE(fs::exists(stale));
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

class SweepBadInput : public SweepFiles, public ::testing::WithParamInterface<BadSweep> {};

TEST_P(SweepBadInput, IsRefusedWithOneLine) {
  { std::ofstream(Path("design.csv")) << "area,shade\n50x50,dark\n"; }
  { std::ofstream(Path("taken.csv")) << "something\n"; }
  std::vector<std::string> args;
  for (const auto& a : GetParam().args)
    args.push_back(a == "DIR" ? dir_.string() : a);
  for (auto& a : args) {
    if (a.starts_with("DIR/")) a = Path(a.substr(4));
  }
  const Result r = Cli(args);
  EXPECT_EQ(r.code, GetParam().code);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepBadInput,
    ::testing::Values(
        BadSweep{{"sweep", "--design", "DIR/design.csv"}, 2, "unknown column 'shade'"},
        BadSweep{{"sweep", "--design", "DIR/none.csv"}, 2, "--design: cannot read"},
        BadSweep{{"sweep", "--design", "DIR/design.csv", "--area", "all"}, 2, "not both"},
        BadSweep{{"sweep", "--impact", "d,d^9"}, 2, "--impact: 'd^9' is not accepted"},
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
  ASSERT_EQ(Cli(Sweep({"--rows", "0:2", "--out", Path("o.csv")})).code, 0);
  const Result r = Cli({"sweep", "--area", "all", "--dim-size", "all", "--replicates", "2",
                        "--base-seed", "78", "--out", Path("o.csv"), "--resume"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("begun with base seed 77"), std::string::npos) << r.err;
  const Result other = Cli({"sweep", "--area", "all", "--out", Path("o.csv"), "--resume"});
  EXPECT_EQ(other.code, 2);
  EXPECT_NE(other.err.find("other options than this sweep's"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace trelvane
