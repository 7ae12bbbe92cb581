// Shards of one sweep merged into one output, and ordered outputs, also after a resume.
#include "study/merge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "study/manifest.h"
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
  // The cut is at the last comma, so the header loses its last column name too and two tables
  // still compare line by line. A line without a comma stays whole, since rfind then gives npos.
  for (auto& line : lines)
    line = line.substr(0, line.rfind(','));
  return lines;
}

// Gives each test an empty folder of its own and a way to run one fixed 20-run sweep in it, whole
// or by slices. Since the design is the same in every call to Sweep, slices made with one seed can
// be merged and compared with a full output.
class Shards : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short, so that messages quote whole paths.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name's hash is cut to at most five digits. Tests run side by side share a folder only if
    // their hashes agree modulo 100000.
    dir_ = fs::temp_directory_path() /
           ("trelvane-merge-" + std::to_string(std::hash<std::string>{}(test) % 100000));
    // A test process killed before TearDown leaves its folder behind. Old outputs there would
    // confuse the checks that a refused merge wrote no file.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // 20 runs: 4 areas x 5 impacts, 50 rounds.
  testing::CliResult Sweep(const std::string& out, std::vector<std::string> more,
                           const std::string& seed = "7") const {
    // The caller's options come last, after the fixed ones, so a test adds only what differs, such
    // as a slice or the number of jobs.
    std::vector<std::string> args{"sweep", "--area",      "all", "--impact", "all",   "--rounds",
                                  "50",    "--base-seed", seed,  "--quiet",  "--out", Path(out)};
    args.insert(args.end(), more.begin(), more.end());
    return Cli(args);
  }

  fs::path dir_;
};

// The slices are half-open: 0:8 gives runs 0 to 7, 6:14 gives 6 to 13 and 16: gives 16 to 19. That
// makes 8 + 8 + 4 = 20 rows, of which runs 6 and 7 come twice, so 18 runs are merged and 14 and 15
// are missing.
TEST_F(Shards, MergeDropsRepeatedRowsSortsAndReportsTheMissingRuns) {
  // One job writes the rows in run-id order, so this table can serve as the expected result
  // without being sorted.
  ASSERT_EQ(Sweep("full.csv", {"--jobs", "1"}).code, 0);
  // Overlapping slices and a gap.
  for (const auto& [name, rows] : {std::pair{"a.csv", "0:8"}, {"b.csv", "6:14"}, {"c.csv", "16:"}})
    ASSERT_EQ(Sweep(name, {"--rows", rows, "--jobs", "1"}).code, 0);
  // One shard shuffled, so that it has to be sorted.
  auto lines = Split(ReadFile(Path("b.csv")), '\n');
  // The header stays first; only the rows move. The fixed seed gives the same order on every run
  // of the test.
  std::shuffle(lines.begin() + 1, lines.end(), std::mt19937(3));
  {
    // The block closes the stream, so that all rows are in the file before the merge reads it.
    // Only the table is rewritten: the manifest beside it is still the one from the sweep.
    std::ofstream b(Path("b.csv"), std::ios::binary | std::ios::trunc);
    for (const auto& line : lines)
      b << line << '\n';
  }
  const auto r =
      Cli({"merge", Path("a.csv"), Path("b.csv"), Path("c.csv"), "--out", Path("merged.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "trelvane-cli: merged 18 runs from 3 shards into '" + Path("merged.csv") +
                       "'; dropped 2 repeated rows; sorted 1 shard not in run-id order\n"
                       "trelvane-cli: 2 runs are missing of the design's 20: --rows 14:16\n");
  auto expected = Untimed(ReadFile(Path("full.csv")));
  expected.erase(expected.begin() + 15, expected.begin() + 17);  // runs 14 and 15
  EXPECT_EQ(Untimed(ReadFile(Path("merged.csv"))), expected);
  // Beside it, the manifest of the shards' sweep: its design, the runs written, this command.
  const auto merged = ParseManifest(ReadFile(Path("merged.csv.json")));
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->baseSeed, 7u);
  // The size of the whole design, which is why the gap can be reported against 20; runsDone below
  // counts the rows really merged.
  EXPECT_EQ(merged->runs, 20);
  EXPECT_EQ(merged->columns, (std::vector<std::string>{"area", "impact"}));
  EXPECT_EQ(merged->runsDone, 18);
  // The seven words are the program, the subcommand, three shards, --out and its path.
  ASSERT_EQ(merged->command.size(), 7u);
  EXPECT_EQ(merged->command[1], "merge");
  std::string firstStart, lastEnd;
  for (const char* shard : {"a.csv", "b.csv", "c.csv"}) {
    const auto m = ParseManifest(ReadFile(Path(std::string(shard) + ".json")));
    ASSERT_TRUE(m && m->ended);
    // The merged manifest has to span from the earliest start to the latest end of its shards. The
    // times are compared as text, and the empty check is needed because an empty string sorts
    // before every time.
    if (firstStart.empty() || m->started < firstStart) firstStart = m->started;
    lastEnd = std::max(lastEnd, *m->ended);
    EXPECT_EQ(merged->valuesSha256, m->valuesSha256);
  }
  EXPECT_EQ(merged->started, firstStart);
  EXPECT_EQ(merged->ended, lastEnd);

  // Sorting in blocks of 3 rows on scratch files gives the same.
  std::string text;
  // Called directly, because the block size is the third argument here. The text may arrive in
  // several pieces, so the callback appends. Runs 0 to 13 are held in 16 rows, two of them
  // repeats; the manifests still give a design of 20, hence 14:20 missing.
  const MergeResult small = MergeShards(
      {Path("b.csv"), Path("a.csv")}, [&](std::string_view t) { text += t; }, 3);
  EXPECT_EQ(small.rows, 14);
  EXPECT_EQ(small.duplicates, 2);
  EXPECT_EQ(small.missing.Text(), "14:20");
  auto first14 = Untimed(ReadFile(Path("full.csv")));
  // The header and runs 0 to 13.
  first14.resize(15);
  EXPECT_EQ(Untimed(text), first14);
}

// Each case spoils one thing: the seed, the options varied, a row's end, a row's values or the
// whole format. The shards are kept apart in run ids where the ids are not the point, so that no
// other conflict can explain the refusal.
TEST_F(Shards, MergeRefusesShardsThatDoNotBelongTogetherAndWritesNothing) {
  ASSERT_EQ(Sweep("a.csv", {"--rows", "0:5", "--jobs", "1"}).code, 0);  // rows in run-id order
  ASSERT_EQ(Sweep("seed8.csv", {"--rows", "5:10"}, "8").code, 0);
  // Only the area varies here, which makes a design of 4 runs, although the base seed and the
  // rounds agree with a.csv.
  ASSERT_EQ(Cli({"sweep", "--area", "all", "--rounds", "50", "--base-seed", "7", "--quiet", "--out",
                 Path("other.csv")})
                .code,
            0);
  const std::string a = ReadFile(Path("a.csv"));
  // Writes a table and no manifest, so what is made with it can be judged only by its rows. The
  // temporary stream closes at the end of the statement, which puts the text on disk before a
  // merge runs.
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
  // A column that is not found gives an index equal to the number of names; this stops the test
  // before it would read past the fields.
  ASSERT_LT(endFreq1, fields.size());
  fields[endFreq1] = std::to_string(std::stoi(fields[endFreq1]) + 1);
  std::string changed;
  for (const auto& f : fields)
    changed += (changed.empty() ? "" : ",") + f;
  write("conflict.csv", lines[0] + "\n" + changed + "\n");
  std::string seed8 = ReadFile(Path("seed8.csv"));
  // The same rows as seed8.csv without its manifest: the wrong seed has to be noticed in the row
  // itself, against the manifest of a.csv.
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
    // The table of cases is written with A/ for the scratch folder, whose path is known only at
    // run time.
    for (auto at = message.find("A/"); at != std::string::npos; at = message.find("A/", at + 1))
      message.replace(at, 2, dir_.string() + "/");
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_TRUE(r.err.starts_with("trelvane-cli: merge: " + message)) << r.err;
    // Only the start and the end of the message are fixed, which leaves room for advice in
    // between.
    EXPECT_TRUE(r.err.ends_with("; nothing was written\n")) << r.err;
    // All cases name the same output, so a file left by one of them would also fail the later
    // ones.
    EXPECT_FALSE(fs::exists(Path("merged.csv"))) << c.message;
    EXPECT_FALSE(fs::exists(Path("merged.csv.json"))) << c.message;
  }
}

TEST_F(Shards, MergeRefusesForeignAndLiveShardsAndWritesNothing) {
  // These two shards do belong together. The last check of the test merges them, which shows that
  // the refusal before it came from the lock alone.
  ASSERT_EQ(Sweep("a.csv", {"--rows", "0:5", "--jobs", "1"}).code, 0);
  ASSERT_EQ(Sweep("b.csv", {"--rows", "5:10", "--jobs", "1"}).code, 0);
  // The same runs, options varied and base seed, but 60 rounds, not 50.
  ASSERT_EQ(Cli({"sweep", "--area", "all", "--impact", "all", "--rounds", "60", "--base-seed", "7",
                 "--quiet", "--rows", "5:10", "--out", Path("rounds60.csv")})
                .code,
            0);
  // A shard made by another version of the program.
  fs::copy_file(Path("b.csv"), Path("other-version.csv"));
  auto manifest = ParseManifest(ReadFile(Path("b.csv.json")));
  ASSERT_TRUE(manifest);
  // Kept before it is overwritten, because the expected message names both versions. Everything
  // else in the copied manifest stays as in b.csv's.
  const std::string version = manifest->version;
  manifest->version = "0.0.1";
  std::ofstream(Path("other-version.csv.json"), std::ios::binary) << ManifestJson(*manifest);

  const struct {
    std::string shard;
    std::string message;
  } cases[] = {
      {"rounds60.csv",
       "'A/a.csv' and 'A/rounds60.csv' are shards of different sweeps (the values of their "
       "options differ); nothing was written"},
      {"other-version.csv",
       "'A/a.csv' and 'A/other-version.csv' are shards of different sweeps "
       "(made by version '" +
           version + "' against '0.0.1'); nothing was written"},
  };
  for (const auto& c : cases) {
    const auto r = Cli({"merge", Path("a.csv"), Path(c.shard), "--out", Path("merged.csv")});
    std::string message = c.message;
    for (auto a = message.find("A/"); a != std::string::npos; a = message.find("A/", a + 1))
      message.replace(a, 2, dir_.string() + "/");
    EXPECT_EQ(r.code, 2) << c.shard;
    EXPECT_EQ(r.err, "trelvane-cli: merge: " + message + "\n");
    EXPECT_FALSE(fs::exists(Path("merged.csv"))) << c.shard;
  }

  // A shard that a sweep still writes, holding it as a sweep does.
  const int fd = ::open(Path("b.csv").c_str(), O_RDWR);
  // A flock belongs to the open file description, so a second open of the file conflicts with it
  // even within one process. A failed open gives -1 and fails here too. Closing the descriptor
  // releases the lock.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const auto live = Cli({"merge", Path("a.csv"), Path("b.csv"), "--out", Path("merged.csv")});
  ::close(fd);
  EXPECT_EQ(live.code, 2);
  EXPECT_EQ(live.err, "trelvane-cli: merge: '" + Path("b.csv") +
                          "' is being written by a sweep; wait for it to end; nothing was "
                          "written\n");
  EXPECT_FALSE(fs::exists(Path("merged.csv")));
  // The same command as the refused one, now that the lock is gone.
  EXPECT_EQ(Cli({"merge", Path("a.csv"), Path("b.csv"), "--out", Path("merged.csv")}).code, 0);
}

// Without a manifest nothing tells how many runs the design has, so gaps can be counted only up to
// the largest id present. Runs 10 to 19 of the full sweep therefore go unreported in the first
// case.
TEST_F(Shards, WithoutManifestsTheRunsMissingAreThoseBelowTheLargestId) {
  ASSERT_EQ(Sweep("full.csv", {"--jobs", "1"}).code, 0);
  const auto lines = Split(ReadFile(Path("full.csv")), '\n');  // header, then runs 0 to 19
  // Writes the header and the given rows with no manifest beside them; with no rows the shard is a
  // header alone.
  auto shard = [&](const std::string& name, std::vector<std::string> rows) {
    std::ofstream out(Path(name), std::ios::binary);
    out << lines[0] << '\n';
    for (const auto& row : rows)
      out << row << '\n';
  };
  auto runs = [&](int first, int end) {
    return std::vector<std::string>(lines.begin() + 1 + first, lines.begin() + 1 + end);
  };
  // Run 17's row as a run near the end of the ids.
  auto withId = [&](int run, const std::string& id) {
    // Replaces what stands before the first comma, the run id, and keeps the rest of the row.
    return id + lines[1 + run].substr(lines[1 + run].find(','));
  };
  shard("a.csv", runs(2, 5));
  shard("b.csv", runs(8, 10));
  shard("empty.csv", {});
  // Run 0 and run 2^63 - 2. The ids between them, 1 to 2^63 - 3, are 9223372036854775805 runs, and
  // the exclusive end of that range still fits a signed 64-bit number.
  shard("near-end.csv", {lines[1], withId(17, "9223372036854775806")});
  // For this id, 2^63 - 1, an exclusive end would be 2^63, one more than a signed 64-bit number
  // holds.
  shard("past-end.csv", {withId(17, "9223372036854775807")});
  const struct {
    std::vector<std::string> shards;
    std::string report;
  } cases[] = {
      {{"b.csv", "a.csv"},
       "5 runs are missing below the largest run id (no manifests give the design's size): "
       "--rows 0:2,5:8"},
      {{"empty.csv"},
       "no run is missing below the largest run id (no manifests give the "
       "design's size)"},
      {{"near-end.csv"},
       "9223372036854775805 runs are missing below the largest run id (no manifests give the "
       "design's size): --rows 1:9223372036854775806"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"merge"};
    for (const auto& name : c.shards)
      args.push_back(Path(name));
    args.insert(args.end(), {"--out", Path("merged.csv")});
    const auto r = Cli(args);
    EXPECT_EQ(r.code, 0) << r.err;
    // Only the last line is compared; the line on merged runs before it differs from case to case.
    EXPECT_TRUE(r.err.ends_with("\ntrelvane-cli: " + c.report + "\n")) << r.err;
  }
  // The largest id has no run after it: refused, not wrapped.
  const auto past = Cli({"merge", Path("past-end.csv"), "--out", Path("past.csv")});
  EXPECT_EQ(past.code, 2);
  EXPECT_EQ(past.err, "trelvane-cli: merge: '" + Path("past-end.csv") +
                          "' line 2 holds run 9223372036854775807, which no sweep has; nothing "
                          "was written\n");
  EXPECT_FALSE(fs::exists(Path("past.csv")));
}

// Rows are checked on the first reading and read again for writing. The test alters the file
// between the two, from inside the callback that receives the merged text.
TEST_F(Shards, ARowChangedAfterItsShardWasCheckedIsRefusedWhereItIsWritten) {
  ASSERT_EQ(Sweep("one.csv", {"--rows", "0:1"}).code, 0);
  const auto lines = Split(ReadFile(Path("one.csv")), '\n');
  const std::string rest = lines[1].substr(lines[1].find(','));
  // Well over the 1 MiB after which merged rows are handed on while the shard is still read.
  {
    std::ofstream big(Path("big.csv"), std::ios::binary);
    big << lines[0] << '\n';
    // Copies of one row under rising ids, so the shard is sorted and has no repeats. 12000 rows
    // exceed 1 MiB once a row has 88 bytes.
    for (int id = 0; id < 12000; ++id)
      big << id << rest << '\n';
  }
  const auto size = fs::file_size(Path("big.csv"));
  bool changed = false;
  std::string message;
  try {
    MergeShards({Path("big.csv")}, [&](std::string_view) {
      // The callback may be called again for later text; the file is to be changed only once.
      if (changed) return;
      changed = true;  // the last row, long after it was checked
      // Opening for reading as well as writing keeps the contents; writing alone would empty the
      // file.
      std::fstream shard(Path("big.csv"), std::ios::in | std::ios::out | std::ios::binary);
      shard.seekp(static_cast<std::streamoff>(size) - 10);
      shard << "zzzz";
    });
  } catch (const Problem& problem) {
    message = problem.what();
  }
  // Shows that text was handed on before the error; otherwise the file would never have been
  // altered.
  EXPECT_TRUE(changed);
  EXPECT_EQ(message, "merge: '" + Path("big.csv") +
                         "' line 12001 is not a whole sweep row (a torn row); complete the shard "
                         "with the sweep's --resume, or cut the line away; nothing was written");
}

TEST_F(Shards, AnOrderedOutputIsSortedAndCompleteAfterAResume) {
  // With two jobs, runs can finish out of order, so the sorted result has to come from --ordered.
  ASSERT_EQ(Sweep("full.csv", {"--jobs", "2", "--ordered"}).code, 0);
  const std::string full = ReadFile(Path("full.csv"));
  // Joins the first field of every line, the header's included, so one string shows both order and
  // completeness.
  auto ids = [](const std::string& csv) {
    std::string text;
    for (const auto& line : Split(csv, '\n'))
      text += line.substr(0, line.find(',')) + ' ';
    return text;
  };
  EXPECT_EQ(ids(full), "run_id 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 ");
  // Begun in order and cut in the middle of a row; begun out of order on slices.
  const std::string cut = full.substr(0, full.size() / 2);
  // An empty list of options means that the cut text is used as the start instead of a sweep.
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
    // No --rows here, so the resume covers all 20 runs, including those outside the slices.
    const auto r = Sweep(name, {"--resume", "--ordered", "--jobs", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Run times are left out, because the runs done by the resume were timed anew.
    EXPECT_EQ(Untimed(ReadFile(Path(name))), Untimed(full)) << start.name;
  }
}

}  // namespace
}  // namespace trelvane
