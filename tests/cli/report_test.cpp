// The report of a study of 1,000 cells: every outcome has its section, no figure is wider than
// the page, the page stays small, and a browser draws it.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "tests/cli/cli_support.h"
#include "tests/support/image_checks.h"
#include "tests/support/scratch_dir.h"

namespace trelvane {
namespace {

using testing::Cli;
using testing::ReadFile;

TEST(Report, AThousandCellStudyFitsThePageAndLoadsInABrowser) {
  const testing::ScratchDir scratch("tr");
  auto path = [&](const char* name) { return scratch.Path(name); };
  // 4 radii x 10 minorities x 5 stresses x 5 impacts, one run each, on a small grid.
  ASSERT_EQ(Cli({"sweep",
                 "--grid",
                 "10",
                 "--radius",
                 "1,2,3,4",
                 "--minority",
                 "5%:5%:50%",
                 "--dist-stress",
                 "0.5,1,2,3,5",
                 "--impact",
                 "d^2,d,d^1/2,d^1/4,RU",
                 "--rounds",
                 "20",
                 "--base-seed",
                 "11",
                 "--quiet",
                 "--out",
                 path("s.csv"),
                 "--rounds-out",
                 path("r.csv")})
                .code,
            0);
  const auto r = Cli({"summarize", path("s.csv"), "--report", path("report.html"), "--rounds",
                      path("r.csv"), "--out", path("table.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string html = ReadFile(path("report.html"));
  EXPECT_LT(html.size(), 5u << 20);
  EXPECT_EQ(std::count(html.begin(), html.end(), '\n') > 1000, true);  // a row per cell
  for (const char* section : {">Share of group 2 at the end<", ">Growth<", ">Extinction<",
                              ">Settling<", ">Pairs of options<", ">Summary table<"}) {
    EXPECT_NE(html.find(section), std::string::npos) << section;
  }
  // Every figure is a page wide (680 units) or less.
  const std::string viewBox = "viewBox=\"0 0 ";
  int figures = 0;
  for (auto at = html.find(viewBox); at != std::string::npos;
       at = html.find(viewBox, at + 1), ++figures) {
    EXPECT_LE(std::stoi(html.substr(at + viewBox.size(), 8)), 680);
  }
  EXPECT_GE(figures, 9);
  const std::string command =
      "chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
      "--window-size=1100,3000 --screenshot='" +
      path("page.png") + "' 'file://" + path("report.html") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "chromium is part of the test set-up";
  const QImage page(QString::fromStdString(path("page.png")));
  ASSERT_FALSE(page.isNull());
  EXPECT_LT(testing::CountColour(page, Qt::white),
            page.width() * page.height() * 95 / 100);  // not blank
}

}  // namespace
}  // namespace trelvane
