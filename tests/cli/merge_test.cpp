// Shards of one sweep merged into one output, and ordered outputs, also after a resume.
#include "study/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "study/sweep.h"
#include "tests/cli/cli_support.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::ReadFile;
using testing::Split;

// Each line of a table without its run time (the last column).
std::vector<std::string> Untimed(const std::string& csv) {
  auto lines = Split(csv, '\n');
  for (auto& line : lines)
    line = line.substr(0, line.rfind(','));
  return lines;
}

class Shards : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short, so that messages quote whole paths.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() /
           ("trelvane-merge-" + std::to_string(std::hash<std::string>{}(test) % 100000));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // 20 runs: 4 areas x 5 impacts, 50 rounds.
  testing::CliResult Sweep(const std::string& out, std::vector<std::string> more,
                           const std::string& seed = "7") const {
    std::vector<std::string> args{"sweep", "--area",      "all", "--impact", "all",   "--rounds",
                                  "50",    "--base-seed", seed,  "--quiet",  "--out", Path(out)};
    args.insert(args.end(), more.begin(), more.end());
    return Cli(args);
  }

  fs::path dir_;
};

TEST_F(Shards, MergeDropsRepeatedRowsSortsAndReportsTheMissingRuns) {
  ASSERT_EQ(Sweep("full.csv", {"--jobs", "1"}).code, 0);
  // Overlapping slices and a gap.
  for (const auto& [name, rows] : {std::pair{"a.csv", "0:8"}, {"b.csv", "6:14"}, {"c.csv", "16:"}})
    ASSERT_EQ(Sweep(name, {"--rows", rows, "--jobs", "1"}).code, 0);
  // One shard shuffled, so that it has to be sorted.
  auto lines = Split(ReadFile(Path("b.csv")), '\n');
  std::shuffle(lines.begin() + 1, lines.end(), std::mt19937(3));
  {
    std::ofstream b(Path("b.csv"), std::ios::binary | std::ios::trunc);
    for (const auto& line : lines)
      b << line << '\n';
  }
  const auto r =
      Cli({"merge", Path("a.csv"), Path("b.csv"), Path("c.csv"), "--out", Path("merged.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "trelvane-cli: merged 18 runs from 3 shards into '" + Path("merged.csv") +
                       "'; dropped 2 repeated rows; sorted 1 shards not in run-id order\n"
                       "trelvane-cli: 2 runs are missing of the design's 20: --rows 14:16\n");
  auto expected = Untimed(ReadFile(Path("full.csv")));
  expected.erase(expected.begin() + 15, expected.begin() + 17);  // runs 14 and 15
  EXPECT_EQ(Untimed(ReadFile(Path("merged.csv"))), expected);

  // Sorting in blocks of 3 rows on scratch files gives the same.
  std::string text;
  const MergeResult small = MergeShards(
      {Path("b.csv"), Path("a.csv")}, [&](std::string_view t) { text += t; }, 3);
  EXPECT_EQ(small.rows, 14);
  EXPECT_EQ(small.duplicates, 2);
  EXPECT_EQ(small.missing.Text(), "14:20");
  auto first14 = Untimed(ReadFile(Path("full.csv")));
  first14.resize(15);
  EXPECT_EQ(Untimed(text), first14);
}

TEST_F(Shards, MergeRefusesShardsThatDoNotBelongTogetherAndWritesNothing) {
  ASSERT_EQ(Sweep("a.csv", {"--rows", "0:5", "--jobs", "1"}).code, 0);  // rows in run-id order
  ASSERT_EQ(Sweep("seed8.csv", {"--rows", "5:10"}, "8").code, 0);
  ASSERT_EQ(Cli({"sweep", "--area", "all", "--rounds", "50", "--base-seed", "7", "--quiet", "--out",
                 Path("other.csv")})
                .code,
            0);
  const std::string a = ReadFile(Path("a.csv"));
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
  };
  write("torn.csv", a.substr(0, a.size() - 9));
  // Run 1's end frequencies told otherwise.
  auto lines = Split(a, '\n');
  auto fields = Split(lines[2], ',');
  const auto names = Split(lines[0], ',');
  const auto endFreq1 =
      static_cast<std::size_t>(std::find(names.begin(), names.end(), "end_freq1") - names.begin());
  ASSERT_LT(endFreq1, fields.size());
  fields[endFreq1] = std::to_string(std::stoi(fields[endFreq1]) + 1);
  std::string changed;
  for (const auto& f : fields)
    changed += (changed.empty() ? "" : ",") + f;
  write("conflict.csv", lines[0] + "\n" + changed + "\n");
  std::string seed8 = ReadFile(Path("seed8.csv"));
  write("seed8-bare.csv", seed8);
  write("notes.csv", "some,notes\n");

  const struct {
    std::vector<std::string> shards;
    std::string message;
  } cases[] = {
      {{"a.csv", "seed8.csv"},
       "'A/a.csv' and 'A/seed8.csv' are shards of different sweeps (20 runs varying area,impact, "
       "base seed 7 against 20 runs varying area,impact, base seed 8)"},
      {{"a.csv", "seed8-bare.csv"},
       "'A/seed8-bare.csv' line 2 has base seed 8, but 'A/a.csv''s manifest has 7"},
      {{"a.csv", "other.csv"},
       "'A/a.csv' and 'A/other.csv' are shards of different sweeps (20 runs varying area,impact, "
       "base seed 7 against 4 runs "
       "varying area, base seed 7)"},
      {{"a.csv", "torn.csv"}, "'A/torn.csv' line 6 is cut off (a torn row)"},
      {{"a.csv", "conflict.csv"},
       "run 1 has different rows in 'A/a.csv' line 3 and 'A/conflict.csv' line 2"},
      {{"notes.csv"}, "'A/notes.csv' is not the output of a sweep"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"merge"};
    for (const auto& shard : c.shards)
      args.push_back(Path(shard));
    args.insert(args.end(), {"--out", Path("merged.csv")});
    const auto r = Cli(args);
    std::string message = c.message;
    for (auto at = message.find("A/"); at != std::string::npos; at = message.find("A/", at + 1))
      message.replace(at, 2, dir_.string() + "/");
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_TRUE(r.err.starts_with("trelvane-cli: merge: " + message)) << r.err;
    EXPECT_TRUE(r.err.ends_with("; nothing was written\n")) << r.err;
    EXPECT_FALSE(fs::exists(Path("merged.csv"))) << c.message;
  }
}

TEST_F(Shards, AnOrderedOutputIsSortedAndCompleteAfterAResume) {
  ASSERT_EQ(Sweep("full.csv", {"--jobs", "2", "--ordered"}).code, 0);
  const std::string full = ReadFile(Path("full.csv"));
  auto ids = [](const std::string& csv) {
    std::string text;
    for (const auto& line : Split(csv, '\n'))
      text += line.substr(0, line.find(',')) + ' ';
    return text;
  };
  EXPECT_EQ(ids(full), "run_id 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 ");
  // Begun in order and cut in the middle of a row; begun out of order on slices.
  const std::string cut = full.substr(0, full.size() / 2);
  const struct {
    const char* name;
    std::vector<std::string> begin;
  } starts[] = {{"cut", {}}, {"slices", {"--rows", "15:18,3:6", "--jobs", "2"}}};
  for (const auto& start : starts) {
    const std::string name = std::string(start.name) + ".csv";
    if (start.begin.empty()) {
      std::ofstream(Path(name), std::ios::binary) << cut;
    } else {
      ASSERT_EQ(Sweep(name, start.begin).code, 0);
    }
    const auto r = Sweep(name, {"--resume", "--ordered", "--jobs", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Untimed(ReadFile(Path(name))), Untimed(full)) << start.name;
  }
}

}  // namespace
}  // namespace trelvane
