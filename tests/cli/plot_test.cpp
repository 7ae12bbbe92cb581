// `plot`: each format written from rows and from a summary, any numeric column drawn, and bad
// input refused with one line and nothing written.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QSvgRenderer>
#include <filesystem>
#include <fstream>

#include "tests/cli/cli_support.h"
#include "tests/support/scratch_dir.h"
#include "views/plot_kit.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::ReadFile;
using Result = testing::CliResult;

// Each test makes its own sweep and summary, so no test depends on files of another. 3 radii x 2
// impacts x 4 replicates give the 24 runs, and the counts per cell expected below follow from
// this.
class Plot : public ::testing::Test {
 protected:
  // 24 runs: radius 1, 2 and 4, two impacts, four replicates, on a small grid; and their summary.
  void SetUp() override {
    // An assertion that fails in SetUp keeps the test body from running, so no test draws from a
    // missing table.
    ASSERT_EQ(Cli({"sweep", "--grid", "12", "--radius", "1,2,4", "--impact", "d,RU", "--rounds",
                   "30", "--replicates", "4", "--base-seed", "3", "--quiet", "--jobs", "1", "--out",
                   Path("s.csv")})
                  .code,
              0);
    ASSERT_EQ(Cli({"summarize", Path("s.csv"), "--out", Path("sum.csv")}).code, 0);
  }
  std::string Path(const std::string& name) const { return scratch_.Path(name); }

  testing::ScratchDir scratch_{"tp"};
};

// One case for each kind of figure, spread over the three formats and both kinds of input. --out
// is added in the loop, as its path depends on the scratch folder.
TEST_F(Plot, WritesEachFormatFromRowsAndFromASummary) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
  };
  const std::vector<Case> cases{
      {{"plot", Path("s.csv"), "--y", "share2_mean", "--color", "impact"}, "line.png"},
      {{"plot", Path("sum.csv"), "--y", "grew", "--kind", "point", "--color", "impact"},
       "point.svg"},
      {{"plot", Path("s.csv"), "--y", "rounds_mean", "--kind", "heatmap"}, "heat.pdf"},
      {{"plot", Path("s.csv"), "--y", "share2", "--kind", "hist", "--facet", "impact"}, "hist.png"},
      {{"plot", Path("s.csv"), "--y", "rounds_run", "--kind", "ecdf", "--color", "radius"},
       "ecdf.svg"},
      {{"plot", Path("s.csv"), "--y", "end_group2", "--kind", "violin", "--log-x"}, "violin.pdf"},
      {{"plot", Path("sum.csv"), "--y", "share2_mean", "--kind", "bar", "--facet", "impact",
        "--scales", "free", "--range", "0:1"},
       "bar.png"}};
  // Qt keeps references to argc and argv, so both must outlive the application object; declared
  // before it, they are destroyed after it. The name is an array because argv needs writable
  // characters.
  int argc = 1;
  char name[] = "plot";
  char* argv[] = {name, nullptr};
  const QGuiApplication app(argc, argv);
  for (const Case& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--out", Path(c.out)});
    const Result r = Cli(args);
    // The file's contents mean nothing if the command failed, so this ends the test, while most
    // checks below let the other cases go on.
    ASSERT_EQ(r.code, 0) << c.out << ": " << r.err;
    const std::string bytes = ReadFile(Path(c.out));
    const std::string ext = fs::path(c.out).extension();
    if (ext == ".png") {
      // 180 mm at 300 dots per inch, the figure drawn on white.
      const QImage png(QString::fromStdString(Path(c.out)));
      // A missing or unreadable picture gives a null image, on which the pixel checks would be
      // pointless.
      ASSERT_FALSE(png.isNull()) << c.out;
      // 180 / 25.4 x 300 = 2125.98, cut down to whole pixels, not rounded.
      EXPECT_EQ(png.width(), 2125) << c.out;
      // PNG stores whole dots per metre: 300 dots per inch become 11811, which gives 299.9994
      // back, hence the tolerance.
      EXPECT_NEAR(png.dotsPerMeterX() * 0.0254, 300.0, 0.5) << c.out;
      int coloured = 0;
      // Every third pixel in both directions is enough, about one in nine. The colour has to match
      // exactly, so blended edges do not count.
      for (int y = 0; y < png.height(); y += 3) {
        for (int x = 0; x < png.width(); x += 3)
          coloured += png.pixelColor(x, y).rgb() == CategoryColour(0).rgb();
      }
      EXPECT_GT(coloured, 50) << c.out;
    } else if (ext == ".svg") {
      // Parsed by Qt's own reader, so the picture must be well-formed and not only contain the
      // right words.
      QSvgRenderer svg(QByteArray::fromStdString(bytes));
      EXPECT_TRUE(svg.isValid()) << c.out;
      EXPECT_EQ(svg.viewBox().width(), kPageWidth) << c.out;
    } else {
      // A PDF is checked only for its opening mark and its end mark; the page itself is not drawn.
      EXPECT_TRUE(bytes.starts_with("%PDF-")) << c.out;
      EXPECT_NE(bytes.find("%%EOF"), std::string::npos) << c.out;
    }
  }
}

// Each figure's caption: what is fixed, the runs per cell, the version; pooled options named.
TEST_F(Plot, TheCaptionGivesTheFixedSettingsTheRunsAndTheVersion) {
  // With no --color or --facet, impact has no place in the figure. Its two values are pooled at
  // each radius: 2 x 4 replicates = 8 runs per cell.
  ASSERT_EQ(Cli({"plot", Path("s.csv"), "--y", "grew", "--out", Path("c.svg")}).code, 0);
  const std::string svg = ReadFile(Path("c.svg"));
  // The words are looked for in the SVG source, so the caption must be written as text and not as
  // outlines. The last entry stops before the version number, so a new version does not break the
  // test.
  for (const char* words : {"Fixed: rounds 30", "grid 12", "Pooled over impact (2 values)",
                            "8 runs per cell", "trelvane-cli "}) {
    EXPECT_NE(svg.find(words), std::string::npos) << words;
  }
}

// --where keeps the runs whose options meet it, for summaries and for the runs' own values; the
// caption says so, and a kept option of one value is a fixed setting.
TEST_F(Plot, WhereKeepsTheRunsThatMeetEveryCondition) {
  // impact=RU leaves 12 of the 24 runs and radius<4 then leaves radius 1 and 2, 8 runs, or 4 at
  // each radius.
  ASSERT_EQ(Cli({"plot", Path("s.csv"), "--y", "grew", "--x", "radius", "--where", "impact=RU",
                 "--where", "radius<4", "--out", Path("w.svg")})
                .code,
            0);
  const std::string svg = ReadFile(Path("w.svg"));
  // The less-than sign is escaped in SVG. "impact RU" without an equals sign is the fixed setting,
  // a separate thing from the condition quoted before it.
  for (const char* words : {"Runs where impact=RU, radius&lt;4", "impact RU", "4 runs per cell"})
    EXPECT_NE(svg.find(words), std::string::npos) << words;
  // A histogram takes the runs' own values: radius 2 has two impacts with four replicates each, 8
  // runs in one cell.
  ASSERT_EQ(Cli({"plot", Path("s.csv"), "--y", "rounds_run", "--kind", "hist", "--where",
                 "radius=2", "--out", Path("h.svg")})
                .code,
            0);
  EXPECT_NE(ReadFile(Path("h.svg")).find("8 runs per cell"), std::string::npos);
}

// The arguments follow "plot", with DIR/ for the scratch folder; the message is a part of the
// error to find, not the whole of it.
struct BadPlot {
  std::vector<std::string> args;
  std::string message;
};

// Plot is a Test already, so only the parameter interface is added; TestWithParam would bring in a
// second Test base. SetUp runs anew for each case.
class PlotBadInput : public Plot, public ::testing::WithParamInterface<BadPlot> {};

TEST_P(PlotBadInput, IsRefusedWithOneLineAndNothingWritten) {
  std::vector<std::string> args{"plot"};
  // The cases are built before any fixture exists, so the folder's path can be filled in only
  // here; substr(4) drops "DIR/".
  for (auto a : GetParam().args)
    args.push_back(a.starts_with("DIR/") ? Path(a.substr(4)) : a);
  const std::string out = Path("bad.png");
  // A case that brings its own --out, as the one for the picture format does, keeps it.
  if (std::find(args.begin(), args.end(), "--out") == args.end())
    args.insert(args.end(), {"--out", out});
  const Result r = Cli(args);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  // Exactly one newline means exactly one line of error, with no usage text or second complaint
  // after it.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(Path("bad.gif")));
}

// Rows and summaries have different rules: an option without a place is pooled when rows are
// given, as in the caption test, but refused for a summary. Likewise violin and --where need a
// sweep's rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlotBadInput,
    ::testing::Values(
        BadPlot{{"DIR/s.csv", "--y", "share3_mean"},
                "--y: 'share3_mean' is not a column of the summary; use one of runs, share2_mean"},
        BadPlot{{"DIR/s.csv", "--y", "stop_rule", "--kind", "hist"},
                "--y: 'stop_rule' is not a numeric column of"},
        BadPlot{{"DIR/sum.csv", "--y", "impact", "--x", "radius", "--color", "impact"},
                "--y: 'impact' is not numeric; use one of runs, share2_mean"},
        BadPlot{
            {"DIR/s.csv", "--y", "grew", "--kind", "pie"},
            "--kind: 'pie' is not accepted; use one of line|point|heatmap|bar|hist|ecdf|violin"},
        BadPlot{{"DIR/s.csv", "--y", "grew", "--x", "colour"}, "--x: 'colour' is not an option"},
        BadPlot{{"DIR/s.csv", "--y", "grew", "--x", "impact", "--facet", "impact"},
                "--facet: 'impact' has another place in the figure already"},
        BadPlot{{"DIR/s.csv", "--y", "grew", "--x", "impact", "--log-x"},
                "--log-x: the x axis 'impact' is not all numbers above 0"},
        BadPlot{{"DIR/sum.csv", "--y", "grew"}, "'impact' varies in the summary but has no place"},
        BadPlot{{"DIR/sum.csv", "--y", "share2", "--kind", "violin"},
                "--kind: violin draws the runs' own values; give a sweep's rows"},
        BadPlot{{"DIR/s.csv", "--y", "grew", "--range", "1:0"}, "--range: '1:0' is not accepted"},
        BadPlot{{"DIR/s.csv", "--y", "grew", "--out", "DIR/bad.gif"},
                "names no picture format; end it in .png, .svg or .pdf"},
        BadPlot{{"DIR/none.csv", "--y", "grew"}, "cannot read"},
        BadPlot{{"DIR/s.csv", "--y", "grew", "--where", "colour=1"},
                "--where: 'colour=1': 'colour' is not an option"},
        BadPlot{{"DIR/s.csv", "--y", "grew", "--where", "radius>9"},
                "--where: none of the 24 runs of"},
        BadPlot{{"DIR/sum.csv", "--y", "grew", "--where", "radius=1"},
                "--where: keeps runs of a sweep's rows;"}));

}  // namespace
}  // namespace trelvane
