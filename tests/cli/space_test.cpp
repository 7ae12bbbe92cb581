// The spatial measures of every round, every round's grid, its frames and movie: checked against
// the states table and the detail map, on small grids.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "cli/commands.h"
#include "tests/cli/cli_support.h"
#include "tests/support/scratch_dir.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::Lines;
using testing::Named;
using testing::ReadFile;
using testing::Split;

// Each test gets its own folder through scratch_, so the file names used in one test cannot meet
// those of another.
class SpaceFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  const fs::path& Dir() const { return scratch_.path(); }
  // Paths are relative to the folder and go down into subfolders. They are sorted because the
  // iterator promises no order, and two listings are compared as whole vectors.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(Dir()))
      names.push_back(fs::relative(entry.path(), Dir()).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::ScratchDir scratch_{"ts"};
};

// A grid's groups by [x][y], 0-based.
using Groups = std::vector<std::vector<int>>;

// The measures worked out the long way, straight from their definitions: every cell with each of
// its 4 neighbours, clusters by flooding, Moran's I by its double sum.
struct Brute {
  double likeShare;
  // Links between unlike neighbours, each counted once.
  int interface;
  // Indexed by the group's own number, 1 or 2, so slot 0 stays unused at zero.
  int clusters[3];
  int largest[3];
  // Empty when all cells are in one group, where the formula would divide by zero.
  std::optional<double> moran;
};

Brute MeasureTheLongWay(const Groups& g) {
  // The grid is taken to be square: one size serves for both directions.
  const int n = static_cast<int>(g.size());
  const int dx[] = {1, -1, 0, 0};
  const int dy[] = {0, 0, 1, -1};
  auto at = [&](int x, int y) {
    // The edges are joined: on a grid of 16, x = -1 reads column 15 and x = 16 reads column 0.
    // Adding n first keeps the remainder from going negative.
    return g[static_cast<std::size_t>((x + n) % n)][static_cast<std::size_t>((y + n) % n)];
  };
  Brute b{0.0, 0, {0, 0, 0}, {0, 0, 0}, std::nullopt};
  int same = 0;
  int unlike = 0;
  double mean = 0.0;
  for (int x = 0; x < n; ++x) {
    for (int y = 0; y < n; ++y) {
      // Adds 1 for a cell of group 2, so after the division the mean is that group's share.
      mean += at(x, y) == 2;
      for (int k = 0; k < 4; ++k)
        (at(x + dx[k], y + dy[k]) == at(x, y) ? same : unlike) += 1;
    }
  }
  const double cells = n * n;
  mean /= cells;
  // Every cell looks at its 4 neighbours, so each link is seen from both ends. The share divides
  // by all 4 x cells looks and needs no correction, while the count of unlike links is halved. On
  // 16 x 16 cells that is 1,024 looks at 512 links.
  b.likeShare = same / (4.0 * cells);
  b.interface = unlike / 2;
  std::vector<std::vector<bool>> seen(static_cast<std::size_t>(n),
                                      std::vector<bool>(static_cast<std::size_t>(n)));
  for (int x = 0; x < n; ++x) {
    for (int y = 0; y < n; ++y) {
      // A cell already reached belongs to a cluster that has been counted, so each cluster starts
      // from exactly one cell.
      if (seen[x][y]) continue;
      const int group = at(x, y);
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[x][y] = true;
      int size = 0;
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        ++size;
        for (int k = 0; k < 4; ++k) {
          const int nx = (cx + dx[k] + n) % n;
          const int ny = (cy + dy[k] + n) % n;
          if (!seen[nx][ny] && at(nx, ny) == group) {
            // Marked when pushed and not when popped; otherwise a cell with two neighbours in the
            // cluster could go on the stack twice and be counted twice in the size.
            seen[nx][ny] = true;
            stack.push_back({nx, ny});
          }
        }
      }
      b.clusters[group] += 1;
      b.largest[group] = std::max(b.largest[group], size);
    }
  }
  double numerator = 0.0;
  double spread = 0.0;
  for (int x = 0; x < n; ++x) {
    for (int y = 0; y < n; ++y) {
      // The value of a cell is 1 for group 2 and 0 for group 1, less the mean.
      const double xi = (at(x, y) == 2) - mean;
      spread += xi * xi;
      for (int k = 0; k < 4; ++k)
        numerator += xi * ((at(x + dx[k], y + dy[k]) == 2) - mean);
    }
  }
  if (spread > 0) b.moran = (cells / (4.0 * cells)) * numerator / spread;
  return b;
}

TEST_F(SpaceFiles, EveryRoundsMeasuresAgreeWithItsGridInTheStatesTable) {
  const auto r =
      Cli({"run", "--seed", "4", "--grid", "16", "--radius", "2", "--rounds", "12", "--measures",
           "--rounds-csv", Path("rounds.csv"), "--states-out", Path("states.csv"),
           "--initial-state", Path("initial.csv"), "--final-state", Path("final.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto rounds = Lines(ReadFile(Path("rounds.csv")));
  ASSERT_EQ(rounds[0],
            "round,changes,entropy,freq1,freq2,freq3,freq4,like_share,interface,clusters1,"
            "clusters2,largest1,largest2,moran");
  const auto states = Lines(ReadFile(Path("states.csv")));
  ASSERT_EQ(states[0], "round,x,y,group");
  const std::size_t roundCount = rounds.size() - 1;
  // 256 rows for each round of the 16 x 16 grid, round 0 included, after one header.
  ASSERT_EQ(states.size(), 1 + roundCount * 256);
  std::vector<Groups> grids(roundCount, Groups(16, std::vector<int>(16)));
  for (std::size_t i = 1; i < states.size(); ++i) {
    const auto f = Split(states[i], ',');
    // Rows 1 to 256 must belong to round 0, rows 257 to 512 to round 1. Stopping here on a
    // mismatch also keeps the round, used as an index next, inside `grids`.
    const auto round = std::stoul(f[0]);
    // Round by round, x outer and y inner.
    ASSERT_EQ(round, (i - 1) / 256) << states[i];
    // The file counts cells from 1 and the vectors from 0.
    grids[round][std::stoul(f[1]) - 1][std::stoul(f[2]) - 1] = std::stoi(f[3]);
  }
  for (std::size_t k = 0; k < roundCount; ++k) {
    SCOPED_TRACE("round " + std::to_string(k));
    auto m = Named(rounds[0], rounds[k + 1]);
    const Brute want = MeasureTheLongWay(grids[k]);
    EXPECT_EQ(std::stoul(m["round"]), k);
    EXPECT_NEAR(std::stod(m["like_share"]), want.likeShare, 1e-12);
    EXPECT_EQ(std::stoi(m["interface"]), want.interface);
    EXPECT_EQ(std::stoi(m["clusters1"]), want.clusters[1]);
    EXPECT_EQ(std::stoi(m["clusters2"]), want.clusters[2]);
    EXPECT_EQ(std::stoi(m["largest1"]), want.largest[1]);
    EXPECT_EQ(std::stoi(m["largest2"]), want.largest[2]);
    // The column must be empty exactly when the value is undefined. This has to be an ASSERT,
    // because reading a number from an empty field would throw.
    ASSERT_EQ(m["moran"].empty(), !want.moran);
    if (want.moran) {
      EXPECT_NEAR(std::stod(m["moran"]), *want.moran, 1e-9);
    }
  }
  // The first and last rounds of the table are the run's first and last grids.
  for (const auto& [file, round] :
       {std::pair{"initial.csv", std::size_t{0}}, std::pair{"final.csv", roundCount - 1}}) {
    // These files have no round column, so x, y and group are fields 0 to 2 here and not 1 to 3.
    const auto rows = Lines(ReadFile(Path(file)));
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const auto f = Split(rows[i], ',');
      EXPECT_EQ(grids[round][std::stoul(f[0]) - 1][std::stoul(f[1]) - 1], std::stoi(f[2]))
          << file << " " << rows[i];
    }
  }
}

TEST_F(SpaceFiles, SweepRowsCarryTheStartAndEndOfEachRoundsMeasures) {
  // The same 2 runs, their rows to `out` and rounds to `rounds`, with `more` options.
  const auto sweep = [&](const std::string& out, const std::string& rounds,
                         std::vector<std::string> more) {
    // Seed, sizes and number of runs are fixed, so two calls differ only in their file names and
    // in `more`. The comparison at the end of the test depends on this.
    std::vector<std::string> args{
        "sweep",      "--grid",      "20",     "--area",   "10x10",   "--minority",
        "100",        "--radius",    "2",      "--rounds", "15",      "--replicates",
        "2",          "--base-seed", "9",      "--out",    Path(out), "--rounds-out",
        Path(rounds), "--quiet",     "--jobs", "1"};
    args.insert(args.end(), more.begin(), more.end());
    return Cli(args);
  };
  const auto r = sweep("o.csv", "r.csv", {"--measures"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto rows = Lines(ReadFile(Path("o.csv")));
  const auto rounds = Lines(ReadFile(Path("r.csv")));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(
      rounds[0].ends_with(",group1,group2,like_share,interface,clusters1,clusters2,"
                          "largest1,largest2,moran"));
  for (std::size_t i = 1; i < rows.size(); ++i) {
    auto row = Named(rows[0], rows[i]);
    std::map<std::string, std::string> start;
    std::map<std::string, std::string> end;
    for (std::size_t k = 1; k < rounds.size(); ++k) {
      auto line = Named(rounds[0], rounds[k]);
      // The rounds of both runs share one file, so lines of the other run are passed over.
      if (line["run_id"] != row["run_id"]) continue;
      if (line["round"] == "0") start = line;
      // The end is the round the row itself names, not round 15, so the check also holds for a run
      // that stops early.
      if (line["round"] == row["rounds_run"]) end = line;
    }
    ASSERT_FALSE(start.empty());
    ASSERT_FALSE(end.empty());
    for (const char* measure :
         {"like_share", "interface", "clusters1", "clusters2", "largest1", "largest2", "moran"}) {
      // Compared as text: both files must print the same digits, not merely close values.
      EXPECT_EQ(row[std::string("start_") + measure], start[measure]) << measure;
      EXPECT_EQ(row[std::string("end_") + measure], end[measure]) << measure;
    }
    // The minority fills its square: one cluster of group 2 in one of group 1, 40 links of
    // boundary out of 800.
    EXPECT_EQ(row["start_clusters2"], "1");
    EXPECT_EQ(row["start_largest2"], "100");
    EXPECT_EQ(row["start_clusters1"], "1");
    // A 10 x 10 square has 4 x 10 links across its sides, and a 20 x 20 grid with joined edges has
    // 2 x 400 = 800 links. The like share is then 760 / 800 = 0.95.
    EXPECT_EQ(row["start_interface"], "40");
    EXPECT_EQ(row["start_like_share"], "0.95");
  }
  // Without --measures the rounds keep their columns, and the rows their start and end.
  const auto plain = sweep("o2.csv", "r2.csv", {});
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(Lines(ReadFile(Path("r2.csv")))[0],
            "run_id,round,changes,entropy,freq1,freq2,freq3,freq4,group1,group2");
  const auto plainRows = Lines(ReadFile(Path("o2.csv")));
  for (std::size_t i = 1; i < rows.size(); ++i) {
    auto a = Named(rows[0], rows[i]);
    auto b = Named(plainRows[0], plainRows[i]);
    // The seconds column is dropped, as it need not repeat between two sweeps. Everything else,
    // measures at start and end included, must be the same text.
    a.erase("seconds");
    b.erase("seconds");
    EXPECT_EQ(a, b);
  }
}

TEST_F(SpaceFiles, FramesAreTheDetailMapRoundByRound) {
  const auto sweep = Cli({"sweep",      "--grid",       "24",       "--area", "12x12",
                          "--minority", "100",          "--radius", "1",      "--rounds",
                          "8",          "--base-seed",  "5",        "--out",  Path("o.csv"),
                          "--detail",   Path("detail"), "--quiet",  "--jobs", "1"});
  ASSERT_EQ(sweep.code, 0) << sweep.err;
  // The replay is given only the sweep's table, the run's number and a folder; the run's settings
  // are not repeated.
  const auto replay = Cli({"sweep", "--out", Path("o.csv"), "--movie-of", "0", Path("movie")});
  ASSERT_EQ(replay.code, 0) << replay.err;
  const auto row = Named(Lines(ReadFile(Path("o.csv")))[0], Lines(ReadFile(Path("o.csv")))[1]);
  const int last = std::stoi(row.at("rounds_run"));
  // The loop includes `last`, since round 0 is the start: a run of 8 rounds has 9 frames.
  for (int k = 0; k <= last; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "round-%05d.png", k);
    EXPECT_TRUE(fs::exists(Dir() / "movie" / name)) << name;
  }
  // No frame may follow the last one. With 8 rounds at most, last + 1 is a single digit, so four
  // zeros before it give the five digits of a frame's name.
  EXPECT_FALSE(fs::exists(Dir() / "movie" /
                          ("round-" + std::string(4, '0') + std::to_string(last + 1) + ".png")));
  EXPECT_TRUE(fs::exists(Dir() / "movie" / "run-0.mp4"));
  char name[32];
  std::snprintf(name, sizeof name, "round-%05d.png", last);
  const QImage lastFrame(QString::fromStdString((Dir() / "movie" / name).string()));
  const QImage map(QString::fromStdString(Path("detail/run-0.map.png")));
  ASSERT_EQ(lastFrame.size(), QSize(192, 192));  // 24 squares of 8 pixels
  // Both are brought to one pixel format first, as images of different formats do not compare
  // equal even when they look the same.
  EXPECT_EQ(lastFrame.convertToFormat(QImage::Format_RGB32),
            map.convertToFormat(QImage::Format_RGB32));
  // Round 0 shows the start: the minority in its square from (7,7) to (18,18), group 1 around
  // it in the type view's blue; the groups have moved by the end.
  const QImage first(QString::fromStdString((Dir() / "movie" / "round-00000.png").string()));
  // Takes cells counted from 1 and reads the middle of their 8-pixel square, away from its edges:
  // cell (7,7) is pixel (52,52).
  auto square = [&](int x, int y) { return first.pixelColor((x - 1) * 8 + 4, (y - 1) * 8 + 4); };
  EXPECT_EQ(square(6, 6), QColor(0, 0, 255));
  EXPECT_EQ(square(19, 12), QColor(0, 0, 255));
  // The square has 144 cells for a minority of 100, so not every cell in it is red; the count
  // shows that the whole minority lies inside.
  int red = 0;
  for (int x = 7; x <= 18; ++x) {
    for (int y = 7; y <= 18; ++y)
      red += square(x, y) == QColor(255, 0, 0);
  }
  EXPECT_EQ(red, 100);
  EXPECT_NE(first.convertToFormat(QImage::Format_RGB32), map.convertToFormat(QImage::Format_RGB32));
}

// An argument that begins with DIR/ stands for a path in the test's folder. The cases are built
// before any fixture exists, so the real path cannot be written into them.
struct BadRun {
  std::vector<std::string> args;
  std::string message;
};

class SpaceBadInput : public SpaceFiles, public ::testing::WithParamInterface<BadRun> {};

TEST_P(SpaceBadInput, IsRefusedWithOneLineAndNothingWritten) {
  { std::ofstream(Path("in-the-way")) << "a file\n"; }
  { std::ofstream(Path("o.csv")) << "run_id\n"; }
  // Listed after the two files above are made, so they count as present from the start and
  // anything the command adds stands out.
  const auto before = Names();
  std::vector<std::string> args;
  // Drops the four characters of DIR/ and puts the rest under the scratch folder; other arguments
  // pass unchanged.
  for (auto a : GetParam().args)
    args.push_back(a.starts_with("DIR/") ? Path(a.substr(4)) : a);
  const auto r = Cli(args);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // Compares names, so even an empty file or a new folder left by a refused command fails the
  // test.
  EXPECT_EQ(Names(), before);
}

// Several cases join a faulty option to an output that could be written, such as r.csv or s.csv.
// These show that all options are checked before the first file is made.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceBadInput,
    ::testing::Values(
        BadRun{{"run", "--seed", "1", "--movie", "DIR/m.avi", "--rounds-csv", "DIR/r.csv"},
               "--movie: '"},
        BadRun{{"run", "--seed", "1", "--measures"}, "--measures: adds the measures"},
        BadRun{{"run", "--seed", "1", "--frames", "DIR/in-the-way", "--states-out", "DIR/s.csv"},
               "--frames: cannot make the folder"},
        BadRun{{"run", "--seed", "1", "--states-out", "DIR/no/such/s.csv", "--rounds-csv",
                "DIR/r.csv"},
               "--states-out"},
        BadRun{
            {"run", "--seed", "1", "--states-out", "DIR/same.csv", "--rounds-csv", "DIR/same.csv"},
            "--states-out"},
        BadRun{{"run", "--seed", "1", "--movie", "DIR/no/such/m.gif", "--states-out", "DIR/s.csv"},
               "--movie"},
        BadRun{{"sweep", "--grid", "10", "--measures", "--out", "DIR/x.csv"},
               "--measures: adds the measures"},
        BadRun{{"sweep", "--out", "DIR/o.csv", "--movie-of", "seven", "DIR/m"}, "--movie-of"},
        BadRun{{"sweep", "--out", "DIR/o.csv", "--movie-of", "3", "DIR/m"},
               "is not the --out file of a sweep"}));

}  // namespace
}  // namespace trelvane
