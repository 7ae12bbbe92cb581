// From a sweep to answers: rounds kept and continued, the manifest, outputs replayed as designs,
// and summaries as tables, pictures and a report, checked by their pixels.
#include <gtest/gtest.h>

#ifdef TRELVANE_WITH_VIEWS
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#endif
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "study/manifest.h"
#include "study/sweep.h"
#include "tests/cli/cli_support.h"
#include "tests/support/scratch_dir.h"
#ifdef TRELVANE_WITH_VIEWS
#include "tests/support/image_checks.h"
#include "views/summary_plots.h"
#endif

namespace trelvane {
namespace {

namespace fs = std::filesystem;

using testing::Cli;
using testing::Lines;
using testing::ReadFile;
using Result = testing::CliResult;

class Answers : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }

  // 16 runs: 4 areas x 2 views x 2 replicates, with their rounds.
  static std::vector<std::string> Sweep(std::vector<std::string> more) {
    std::vector<std::string> args{
        "sweep",       "--area", "all",      "--dim-size", "all",     "--replicates", "2",
        "--base-seed", "5",      "--rounds", "50",         "--quiet", "--jobs",       "1"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Rows without the run's time, in run order.
  static std::vector<std::string> Rows(const std::string& csv) {
    auto lines = Lines(csv);
    for (auto& line : lines)
      line = line.substr(0, line.rfind(','));
    std::sort(lines.begin() + 1, lines.end(),
              [](const auto& a, const auto& b) { return std::stoll(a) < std::stoll(b); });
    return lines;
  }

  testing::ScratchDir scratch_{"ta"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(Answers, RoundsAreKeptAndContinuedWithTheRows) {
  ASSERT_EQ(Cli(Sweep({"--out", Path("full.csv"), "--rounds-out", Path("full.rounds.csv")})).code,
            0);
  const auto rows = Lines(ReadFile(Path("full.csv")));
  const auto rounds = Lines(ReadFile(Path("full.rounds.csv")));
  EXPECT_EQ(rounds[0], "run_id,round,changes,entropy,freq1,freq2,freq3,freq4,group1,group2");
  EXPECT_EQ(rounds[1], "0,0,0,0.6108643020548935,1750,0,0,750,1750,750");
  // Each run's last round is its row's end.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    auto f = testing::Named(rows[0], rows[r]);
    const std::string last = f["run_id"] + "," + f["rounds_run"] + ",";
    const auto at = std::find_if(rounds.begin(), rounds.end(),
                                 [&](const auto& line) { return line.starts_with(last); });
    ASSERT_NE(at, rounds.end()) << last;
    EXPECT_TRUE(at->ends_with("," + f["end_group1"] + "," + f["end_group2"]))
        << *at << " vs " << rows[r];
    // last_change: the run's last round with changes, 0 when none.
    int lastChange = 0;
    for (const auto& line : rounds) {
      auto g = testing::Named(rounds[0], line);
      if (line != rounds[0] && g["run_id"] == f["run_id"] && g["changes"] != "0")
        lastChange = std::stoi(g["round"]);
    }
    EXPECT_EQ(f["last_change"], std::to_string(lastChange)) << rows[r];
  }
  // Killed after run 5's rounds were written but before its row: the rows stop at run 4, the
  // rounds hold part of run 5.
  std::string partRows, partRounds;
  for (std::size_t r = 0; r <= 5; ++r)
    partRows += rows[r] + '\n';
  for (const auto& line : rounds) {
    if (line.starts_with("6,")) break;
    partRounds += line + '\n';
  }
  partRounds += "6,0,0,0.61";
  std::ofstream(Path("part.csv")) << partRows;
  std::ofstream(Path("part.rounds.csv")) << partRounds;
  const Result resumed =
      Cli(Sweep({"--out", Path("part.csv"), "--rounds-out", Path("part.rounds.csv"), "--resume"}));
  ASSERT_EQ(resumed.code, 0) << resumed.err;
  EXPECT_EQ(Rows(ReadFile(Path("part.csv"))), Rows(ReadFile(Path("full.csv"))));
  EXPECT_EQ(ReadFile(Path("part.rounds.csv")), ReadFile(Path("full.rounds.csv")));
}

TEST_F(Answers, TheManifestTellsWhatMadeTheFileAcrossAResume) {
  std::ofstream(Path("d.csv")) << "rounds,area,dim-size\n50,30x30,1\n50,50x50,2\n";
  auto sweep = [&](std::vector<std::string> more) {
    std::vector<std::string> args{"sweep", "--design",    Path("d.csv"),          "--replicates",
                                  "3",     "--base-seed", "18446744073709551615", "--quiet",
                                  "--out", Path("o.csv")};
    args.insert(args.end(), more.begin(), more.end());
    return Cli(args);
  };
  ASSERT_EQ(sweep({"--rows", "0:2"}).code, 0);
  const auto first = ParseManifest(ReadFile(Path("o.csv.json")));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->runsDone, 2);
  EXPECT_TRUE(first->ended);
  EXPECT_EQ(first->baseSeed, 18446744073709551615u);
  EXPECT_EQ(first->runs, 6);
  EXPECT_EQ(first->columns, (std::vector<std::string>{"area", "dim-size"}));
  EXPECT_EQ(first->designFile, Path("d.csv"));
  EXPECT_EQ(first->designSha256,  // sha256sum of the design file's bytes
            "e06a2ba5462dc7baf7c8f9a6716cc9f96a7df18308a3102fa5f4211ed7536e0c");
  EXPECT_EQ(first->command.at(1), "sweep");
  EXPECT_EQ(first->resumed.size(), 0u);
  ASSERT_EQ(sweep({"--resume"}).code, 0);
  const auto second = ParseManifest(ReadFile(Path("o.csv.json")));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->started, first->started);
  EXPECT_EQ(second->resumed.size(), 1u);
  EXPECT_EQ(second->runsDone, 6);
  EXPECT_EQ(second->command.back(), "--resume");
  EXPECT_FALSE(fs::exists(Path("o.csv.json.tmp")));
}

TEST_F(Answers, AnOutputReplayedAsADesignGivesTheSameRowsBack) {
  ASSERT_EQ(Cli(Sweep({"--out", Path("first.csv")})).code, 0);
  const Result again = Cli({"sweep", "--design", Path("first.csv"), "--base-seed", "77", "--quiet",
                            "--jobs", "1", "--out", Path("again.csv")});
  ASSERT_EQ(again.code, 0) << again.err;
  // The same rows, the base seed apart (it is recorded, and every seed came from the rows).
  auto withoutBase = [](std::vector<std::string> rows) {
    for (auto& row : rows) {
      auto f = testing::Split(row, ',');
      f.erase(f.begin() + 13);
      row.clear();
      for (const auto& x : f)
        row += x + ',';
    }
    return rows;
  };
  EXPECT_EQ(withoutBase(Rows(ReadFile(Path("again.csv")))),
            withoutBase(Rows(ReadFile(Path("first.csv")))));
}

// At Dist Stress 0 no cell ever changes, so every run ends with the start's share, 0.3: the
// columns asked for, in the order asked, after the grouping options.
TEST_F(Answers, OnlyTheColumnsAskedForInTheirOrder) {
  ASSERT_EQ(Cli({"sweep", "--dist-stress", "0", "--impact", "d,d^2", "--replicates", "3",
                 "--base-seed", "2", "--quiet", "--out", Path("s.csv")})
                .code,
            0);
  const std::vector<std::string> args{"summarize", Path("s.csv"), "--columns",
                                      "share2_hi,runs,extinct"};
  const Result table = Cli(args);
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_EQ(table.out,
            "impact  share2_hi  runs  extinct\n"
            "d             0.3     3        0\n"
            "d^2           0.3     3        0\n");
  auto csv = args;
  csv.insert(csv.end(), {"--out", Path("t.csv")});
  ASSERT_EQ(Cli(csv).code, 0);
  EXPECT_EQ(ReadFile(Path("t.csv")), "impact,share2_hi,runs,extinct\nd,0.3,3,0\nd^2,0.3,3,0\n");
}

#ifdef TRELVANE_WITH_VIEWS
using testing::CountColour;

// Four of the sixteen runs (the group-code view, two areas), kept by --where; the manifest of
// the rows and the conditions recorded beside the summary; the bootstrap's intervals the same
// from the same seed.
TEST_F(Answers, ASummaryOfTheRowsThatMeetTheConditions) {
  ASSERT_EQ(Cli(Sweep({"--out", Path("s.csv")})).code, 0);
  std::vector<std::string> args{
      "summarize",        Path("s.csv"), "--where",   "dim-size=2", "--where",
      "area=50x50|30x30", "--ci",        "bootstrap", "--seed",     "3"};
  auto out = [&](const std::string& name) {
    auto given = args;
    given.insert(given.end(), {"--out", Path(name)});
    return Cli(given);
  };
  ASSERT_EQ(out("a.csv").code, 0);
  ASSERT_EQ(out("b.csv").code, 0);
  const std::string summary = ReadFile(Path("a.csv"));
  EXPECT_EQ(summary, ReadFile(Path("b.csv")));
  const auto lines = Lines(summary);
  ASSERT_EQ(lines.size(), 3u);  // dim-size no longer varies: one cell per area
  EXPECT_TRUE(lines[1].starts_with("50x50,2,")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("30x30,2,")) << lines[2];
  const std::string record = ReadFile(Path("a.csv.json"));
  for (const char* part :
       {"\"rows_read\": 16", "\"rows_kept\": 4", "\"dim-size=2\"", "\"area=50x50|30x30\"",
        "\"method\": \"bootstrap-bca\"", "\"seed\": \"3\"", "\"base_seed\": \"5\""}) {
    EXPECT_NE(record.find(part), std::string::npos) << part << " in " << record;
  }
}

class Pictures : public Answers {
 protected:
  // RU at Dist Stress 5.0 freezes the type view: every such run ends with a share of 0.3.
  void SetUp() override {
    Answers::SetUp();
    ASSERT_EQ(Cli({"sweep", "--area", "all", "--impact", "d,RU", "--dist-stress", "5.0", "--rounds",
                   "50", "--replicates", "3", "--base-seed", "8", "--quiet", "--out", Path("s.csv"),
                   "--rounds-out", Path("r.csv")})
                  .code,
              0);
  }
  static constexpr int kCellPixels = 76 * 42;
};

TEST_F(Pictures, TheHeatmapShowsEachCellInTheColourOfItsShare) {
  const Result r = Cli({"summarize", Path("s.csv"), "--plot", Path("h.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const QImage png(QString::fromStdString(Path("h.png")));
  ASSERT_FALSE(png.isNull());
  // Four RU cells (one per area) of share 0.3; their text takes some of their pixels.
  const int frozen = CountColour(png, ShareColour(0.3));
  EXPECT_GT(frozen, 4 * kCellPixels * 3 / 4);
  EXPECT_LT(frozen, 4 * kCellPixels + 200 * 20);  // the legend holds the colour too

  ASSERT_EQ(Cli({"summarize", Path("s.csv"), "--plot", Path("h.svg")}).code, 0);
  // Drawing the SVG's text needs a GUI application, as the program's own drawing does.
  int argc = 1;
  char name[] = "answers";
  char* argv[] = {name, nullptr};
  const QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromStdString(Path("h.svg")));
  ASSERT_TRUE(svg.isValid());
  EXPECT_EQ(svg.viewBox().size(), png.size());
  QImage drawn(png.size(), QImage::Format_RGB32);
  drawn.fill(Qt::white);
  {
    QPainter painter(&drawn);
    svg.render(&painter);
  }
  EXPECT_GT(CountColour(drawn, ShareColour(0.3)), 4 * kCellPixels * 3 / 4);
}

// The sweep holds 24 runs (4 areas, 2 impacts, 3 replicates); the page says which were kept.
TEST_F(Pictures, TheReportSaysWhichRunsItKept) {
  const Result r = Cli({"summarize", Path("s.csv"), "--report", Path("kept.html"), "--where",
                        "impact=RU", "--where", "area!=50x50", "--out", Path("kept.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadFile(Path("kept.html"))
                .find("<p>Runs where impact=RU and area!=50x50: 9 of the 24 rows.</p>"),
            std::string::npos);
  ASSERT_EQ(
      Cli({"summarize", Path("s.csv"), "--report", Path("all.html"), "--out", Path("all.csv")})
          .code,
      0);
  EXPECT_EQ(ReadFile(Path("all.html")).find("Runs where"), std::string::npos);
}

TEST_F(Pictures, TheReportRendersInABrowserWithItsHeatmap) {
  const Result r = Cli({"summarize", Path("s.csv"), "--report", Path("report.html"), "--rounds",
                        Path("r.csv"), "--out", Path("table.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string html = ReadFile(Path("report.html"));
  EXPECT_EQ(html.find("http"), html.find("http://www.w3.org"));  // only SVG's namespaces
  EXPECT_EQ(html.find("src="), std::string::npos);               // nothing loaded
  EXPECT_NE(html.find("base seed</th><td>8<"), std::string::npos);
  // The frozen RU cells end alike in every run, and the table says so.
  EXPECT_NE(html.find("all 3 runs equal"), std::string::npos);
  const std::string command =
      "chromium --headless --no-sandbox --disable-gpu "
      "--hide-scrollbars --window-size=1200,2400 --screenshot='" +
      Path("page.png") + "' 'file://" + Path("report.html") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "chromium is part of the test set-up";
  const QImage page(QString::fromStdString(Path("page.png")));
  ASSERT_FALSE(page.isNull());
  EXPECT_LT(CountColour(page, Qt::white), page.width() * page.height() * 95 / 100);  // not blank
  // The share heatmap's scale is fitted to the cells' means, from 47/7500 (area 50x50, impact d)
  // to 0.414 (35x35, d): the four RU cells of share 0.3 take the colour at 0.3 on it.
  const QColor frozen = ShareColour((0.3 - 47.0 / 7500) / (0.414 - 47.0 / 7500));
  EXPECT_GT(CountColour(page, frozen), 4 * kCellPixels * 3 / 4);
}

#else
// A build without Qt refuses pictures with one line rather than writing nothing.
TEST_F(Answers, PicturesAreRefusedWithoutQt) {
  ASSERT_EQ(Cli(Sweep({"--rows", "0:2", "--out", Path("s.csv")})).code, 0);
  for (const char* option : {"--plot", "--report"}) {
    const Result r = Cli({"summarize", Path("s.csv"), option,
                          Path(option == std::string("--plot") ? "h.png" : "r.html")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("draws no pictures"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("h.png")) || fs::exists(Path("r.html")));
  }
}
#endif

struct BadSummary {
  std::vector<std::string> args;
  std::string message;
};

class SummarizeBadInput : public Answers, public ::testing::WithParamInterface<BadSummary> {};

TEST_P(SummarizeBadInput, IsRefusedWithOneLine) {
  std::ofstream(Path("notes.csv")) << "a,b\n1,2\n";
  std::ofstream(Path("short.csv")) << "run_id,rounds\n0,50\n";
  ASSERT_EQ(
      Cli(Sweep({"--rows", "0:2", "--out", Path("s.csv"), "--rounds-out", Path("r.csv")})).code, 0);
  const auto rows = Lines(ReadFile(Path("s.csv")));
  std::ofstream(Path("header.csv")) << rows[0] << '\n';
  std::ofstream(Path("twice.csv")) << rows[0] << '\n' << rows[1] << '\n' << rows[1] << '\n';
  auto rounds = Lines(ReadFile(Path("r.csv")));
  rounds.erase(rounds.begin() + 3);  // a round of run 0 is missing
  std::ofstream gap(Path("gap.r.csv"));
  for (const auto& line : rounds)
    gap << line << '\n';
  gap.close();
  std::vector<std::string> args;
  for (auto a : GetParam().args) {
    if (a.starts_with("DIR/")) a = Path(a.substr(4));
    args.push_back(a);
  }
  const Result r = Cli(args);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SummarizeBadInput,
    ::testing::Values(
        BadSummary{{"summarize", "DIR/notes.csv"}, "is not the output of a sweep"},
        BadSummary{{"summarize", "DIR/short.csv"}, "lacks the column 'rounds_run'"},
        BadSummary{{"summarize", "DIR/s.csv", "--by", "area,colour"},
                   "--by: 'colour' is not an option"},
        BadSummary{{"summarize", "DIR/s.csv", "--plot", "DIR/h.gif"}, "end it in .png or .svg"},
        BadSummary{{"summarize", "DIR/none.csv"}, "cannot read"},
        BadSummary{{"summarize"}, "sweep is required"},
        BadSummary{{"summarize", "DIR/header.csv", "--plot", "DIR/h.png"},
                   "holds no runs yet; there is nothing to draw"},
        BadSummary{{"summarize", "DIR/twice.csv"}, "line 3 holds run 0 a second time"},
        BadSummary{{"summarize", "DIR/s.csv", "--where", "colour=1"},
                   "--where: 'colour=1': 'colour' is not an option"},
        BadSummary{{"summarize", "DIR/s.csv", "--where", "area<10x10"},
                   "--where: 'area<10x10': the values of area have no order"},
        BadSummary{{"summarize", "DIR/s.csv", "--where", "grid=50", "--where", "area=30x30"},
                   "--where: none of the 2 runs"},
        BadSummary{{"summarize", "DIR/s.csv", "--ci", "z"}, "--ci: 'z' is not accepted; use t"},
        BadSummary{
            {"summarize", "DIR/s.csv", "--columns", "share2_mean,share"},
            "--columns: 'share' is not a column of a summary; use some of runs, share2_mean"},
        BadSummary{{"summarize", "DIR/s.csv", "--boot", "500"}, "add --ci bootstrap"},
        BadSummary{
            {"summarize", "DIR/s.csv", "--report", "DIR/r.html", "--rounds", "DIR/gap.r.csv"},
            "run 0 has round 3 where round 2 belongs"}));

}  // namespace
}  // namespace trelvane
