// Charts checked by their pixels: drawn at all, in the palette's colours, numeric options placed
// by value and categories evenly, a heatmap's scale fitted to its data.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "tests/support/image_checks.h"
#include "views/chart_figure.h"
#include "views/plot_kit.h"

namespace trelvane {
namespace {

using testing::CountColour;

QImage Drawn(const ChartFigure& figure) {
  QImage image(figure.Size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  figure.Draw(painter);
  return image;
}

// The middle of each run of columns of the plot area that hold `colour`, left to right.
std::vector<double> ColumnsHolding(const QImage& image, const QRectF& area, const QColor& colour) {
  std::vector<double> centres;
  int start = -1;
  for (int x = static_cast<int>(area.left()); x <= static_cast<int>(area.right()) + 1; ++x) {
    bool holds = false;
    for (int y = static_cast<int>(area.top()); y < static_cast<int>(area.bottom()) && !holds; ++y)
      holds = image.pixelColor(x, y).rgb() == colour.rgb();
    if (holds && start < 0) start = x;
    if (!holds && start >= 0) {
      centres.push_back((start + x - 1) / 2.0);
      start = -1;
    }
  }
  return centres;
}

ChartInput Points(std::vector<std::string> xs, std::vector<double> values) {
  ChartInput input;
  input.kind = ChartKind::Point;
  input.valueTitle = "grew";
  input.x = {"radius", xs, values};
  for (std::size_t i = 0; i < xs.size(); ++i)
    input.data.push_back({"", "", xs[i], 0.1 * static_cast<double>(i + 1), {}, {}, {}});
  return input;
}

TEST(ChartPixels, NumericOptionsArePlacedByValueAndCategoriesEvenly) {
  // Radii 1, 2 and 24: the gap from 2 to 24 is 22 times the gap from 1 to 2.
  const ChartFigure numeric(Points({"1", "2", "24"}, {1, 2, 24}));
  const auto at = ColumnsHolding(Drawn(numeric), numeric.PlotArea(0), CategoryColour(0));
  ASSERT_EQ(at.size(), 3u);
  EXPECT_NEAR((at[2] - at[1]) / (at[1] - at[0]), 22.0, 1.0);
  EXPECT_NEAR(at[0], numeric.XPixel(0, 1), 1.0);

  const ChartFigure categorical(Points({"d", "RU", "d^2"}, {}));
  const auto even = ColumnsHolding(Drawn(categorical), categorical.PlotArea(0), CategoryColour(0));
  ASSERT_EQ(even.size(), 3u);
  EXPECT_NEAR(even[2] - even[1], even[1] - even[0], 1.0);
}

TEST(ChartPixels, SeriesTakeTheOkabeItoColoursInOrder) {
  ChartInput input;
  input.kind = ChartKind::Bar;
  input.valueTitle = "extinct";
  input.x = {"radius", {"1", "2"}, {1, 2}};
  input.colour = {"minority", {"10%", "30%", "50%"}, {}};
  for (const char* x : {"1", "2"}) {
    for (const char* c : {"10%", "30%", "50%"})
      input.data.push_back({"", c, x, 0.5, 0.4, 0.6, {}});
  }
  const QImage image = Drawn(ChartFigure(input));
  // Orange, sky blue, bluish green: the palette's first three, each filling bars.
  EXPECT_EQ(CategoryColour(0).rgb(), QColor(0xE6, 0x9F, 0x00).rgb());
  EXPECT_EQ(CategoryColour(1).rgb(), QColor(0x56, 0xB4, 0xE9).rgb());
  EXPECT_EQ(CategoryColour(2).rgb(), QColor(0x00, 0x9E, 0x73).rgb());
  for (std::size_t s = 0; s < 3; ++s)
    EXPECT_GT(CountColour(image, CategoryColour(s)), 1000) << "series " << s;
  EXPECT_EQ(CountColour(image, CategoryColour(3)), 0);
}

TEST(ChartPixels, AHeatmapScaleIsFittedToItsDataUnlessARangeIsGiven) {
  ChartInput input;
  input.kind = ChartKind::Heatmap;
  input.valueTitle = "extinct";
  input.x = {"radius", {"1", "2", "24"}, {1, 2, 24}};
  input.colour = {"minority", {"10%", "20%"}, {10, 20}};
  double value = 0.01;
  for (const char* c : {"10%", "20%"}) {
    for (const char* x : {"1", "2", "24"}) {
      input.data.push_back({"", c, x, value, {}, {}, {}});
      value += 0.004;
    }
  }
  const QColor lowest = SequentialColour(0.0), highest = SequentialColour(1.0);
  const QImage fitted = Drawn(ChartFigure(input));
  EXPECT_GT(CountColour(fitted, lowest), 200);   // the least value's tile
  EXPECT_GT(CountColour(fitted, highest), 200);  // the greatest value's tile
  input.range = std::pair{0.0, 1.0};
  const QImage fixed = Drawn(ChartFigure(input));
  EXPECT_LT(CountColour(fixed, highest), 40);  // only the colour bar: every tile is near 0
}

TEST(ChartPixels, FacetsWrapIntoAGridAPageWide) {
  ChartInput input = Points({"1", "2"}, {1, 2});
  input.data.clear();
  for (int f = 0; f < 7; ++f) {
    input.facets.push_back("radius " + std::to_string(f));
    input.data.push_back({input.facets.back(), "", "1", 0.5, {}, {}, {}});
  }
  const ChartFigure figure(input);
  EXPECT_EQ(figure.Size().width(), kPageWidth);
  ASSERT_EQ(figure.Panels(), 7u);
  // Three across: the fourth panel starts a second row under the first.
  EXPECT_EQ(figure.PlotArea(3).left(), figure.PlotArea(0).left());
  EXPECT_GT(figure.PlotArea(3).top(), figure.PlotArea(2).bottom());
  EXPECT_LE(figure.PlotArea(2).right(), kPageWidth);
}

}  // namespace
}  // namespace trelvane
