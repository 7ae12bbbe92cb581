// The map and the chart drawn into images, without any display.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "model/model.h"
#include "tests/model/test_support.h"
#include "views/image_display.h"
#include "views/map_view.h"
#include "views/process_chart.h"

namespace trelvane {
namespace {

using testing::SeededModel;

QColor At(const QImage& image, int x, int y) {
  return image.pixelColor(x, y);
}

// Every pixel of the rectangle has the colour.
::testing::AssertionResult Filled(const QImage& image, QRect rect, QColor color) {
  // QRect's bottom() and right() are inclusive, so QRect(11, 81, 7, 73) checks x 11 to 17 and y 81
  // to 153.
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (At(image, x, y) != color) {
        // Stops at the first wrong pixel, so that a failure names one place and not thousands.
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << At(image, x, y).name().toStdString()
               << ", not " << color.name().toStdString();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Each Draw makes a new MapView over the same model_, so a test may change cells or options and
// draw again.
class MapViewTest : public ::testing::Test {
 protected:
  QImage Draw() {
    QImage image(MapWidth, MapHeight, QImage::Format_RGB32);
    // Gray is none of the colours the tests expect, so a pixel the view leaves unpainted fails a
    // check.
    image.fill(Qt::gray);
    QPainter painter(&image);
    MapView view(model_);
    view.StrategyMap(painter);
    view.DrawMap(painter);
    return image;
  }

  Model model_ = SeededModel(3);
};

TEST_F(MapViewTest, SquaresHaveA6x6FillInsideABlackOutline) {
  model_.DefaultValues();
  // Copies the cell, changes the two opinions and writes it back with SetCell; the rest of the
  // cell stays as DefaultValues left it.
  auto place = [&](int x, int y, uint8_t group, uint8_t start) {
    TCell cell = model_.Grid(x, y);
    cell.Opinion[1] = group;
    cell.Opinion[2] = start;
    model_.SetCell(x, y, cell);
  };
  place(1, 1, 2, 1);    // type 3: in group 2, started in group 1
  place(50, 50, 1, 2);  // type 2
  const QImage image = Draw();
  const struct {
    int x, y;
    QColor fill;
  } cells[] = {{1, 1, QColor(255, 0, 255)}, {50, 50, QColor(0, 255, 255)}};
  for (const auto& c : cells) {
    // Cells count from 1 and take 8 pixels each: (50, 50) starts at 392, its fill covers 393 to
    // 398 and its outline lies on 392 and 399.
    const int left = (c.x - 1) * 8;
    const int top = (c.y - 1) * 8;
    EXPECT_TRUE(Filled(image, QRect(left + 1, top + 1, 6, 6), c.fill));
    EXPECT_TRUE(Filled(image, QRect(left, top, 8, 1), Qt::black));
    EXPECT_TRUE(Filled(image, QRect(left, top + 7, 8, 1), Qt::black));
    EXPECT_TRUE(Filled(image, QRect(left, top, 1, 8), Qt::black));
    EXPECT_TRUE(Filled(image, QRect(left + 7, top, 1, 8), Qt::black));
  }
}

TEST_F(MapViewTest, ColoursFollowTheSelectedView) {
  for (const int dimSize : {0, 1}) {
    Options options;
    options.DimSize = dimSize;
    // Configure comes before DefaultValues, so that the starting cells are made under the new
    // options.
    model_.Configure(ParametersFor(options));
    model_.DefaultValues();
    const QImage image = Draw();
    int blue = 0;
    int red = 0;
    int aqua = 0;
    for (int x = 1; x <= 50; ++x) {
      for (int y = 1; y <= 50; ++y) {
        // Four pixels into the square is within its fill, clear of the outline: cell 50 is sampled
        // at 49 * 8 + 4 = 396.
        const QColor c = At(image, (x - 1) * 8 + 4, (y - 1) * 8 + 4);
        const bool groupOne = model_.Grid(x, y).Opinion[1] == 1;
        if (dimSize == 0) {
          EXPECT_EQ(c, groupOne ? QColor(0, 0, 255) : QColor(255, 0, 0));
        } else {
          EXPECT_EQ(c, groupOne ? QColor(0, 255, 255) : QColor(0, 0, 255));
        }
        blue += c == QColor(0, 0, 255) ? 1 : 0;
        red += c == QColor(255, 0, 0) ? 1 : 0;
        aqua += c == QColor(0, 255, 255) ? 1 : 0;
      }
    }
    // The two groups make up the 50 by 50 grid: 750 + 1750 = 2500 cells. Group 1 is blue in the
    // first view and aqua in the second, so blue counts a different group in each.
    EXPECT_EQ(dimSize == 0 ? red : blue, 750);
    EXPECT_EQ(dimSize == 0 ? blue : aqua, 1750);
  }
}

TEST(TypeColors, AreTheFiveClassColours) {
  EXPECT_EQ(TypeColor(1), QColor(0, 0, 255));
  EXPECT_EQ(TypeColor(2), QColor(0, 255, 255));
  EXPECT_EQ(TypeColor(3), QColor(255, 0, 255));
  EXPECT_EQ(TypeColor(4), QColor(255, 0, 0));
  EXPECT_EQ(TypeColor(5), QColor(255, 255, 0));
  // CodeColor follows the opinion at the index given: 1 is aqua and 2 is blue, as in the second
  // view of the test above.
  TCell cell;
  cell.Opinion[1] = 1;
  EXPECT_EQ(CodeColor(cell, 1), QColor(0, 255, 255));
  cell.Opinion[1] = 2;
  EXPECT_EQ(CodeColor(cell, 1), QColor(0, 0, 255));
}

// SetUp draws the empty frame into image_, and each Column call paints over what is already there.
// Every call makes its own ProcessChart, so what one column leaves for the next is in the image
// alone.
class ChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_.fill(Qt::gray);
    QPainter painter(&image_);
    ProcessChart(model_).ProcessFrame(painter);
  }
  // The arrays count from 0 and the types from 1: the first number goes to type 1.
  void SetCounts(std::array<int32_t, 4> previous, std::array<int32_t, 4> current) {
    for (int t = 1; t <= 4; ++t) {
      previous_[t] = previous[static_cast<std::size_t>(t - 1)];
      current_[t] = current[static_cast<std::size_t>(t - 1)];
    }
  }
  void Column(int32_t round) {
    QPainter painter(&image_);
    ProcessChart(model_).DrawColumn(painter, round, previous_, current_);
  }

  Model model_ = [] {
    Model m = SeededModel(1);
    m.DefaultValues();
    return m;
  }();
  QImage image_{251, 352, QImage::Format_RGB32};
  Model::TypeCounts previous_;
  Model::TypeCounts current_;
};

TEST_F(ChartTest, FrameHasAxesOnWhite) {
  EXPECT_TRUE(Filled(image_, QRect(10, 30, 1, 300), Qt::black));    // y axis
  EXPECT_TRUE(Filled(image_, QRect(10, 330, 200, 1), Qt::black));   // x axis
  EXPECT_TRUE(Filled(image_, QRect(11, 40, 199, 289), Qt::white));  // the empty plot
  EXPECT_TRUE(Filled(image_, QRect(0, 0, 251, 1), Qt::black));      // top edge of the frame
  EXPECT_TRUE(Filled(image_, QRect(0, 0, 1, 352), Qt::black));      // left edge
  // The frame's rectangle is the window's, larger than the area: no outline on the right or at
  // the bottom.
  EXPECT_TRUE(Filled(image_, QRect(250, 1, 1, 351), Qt::white));
  EXPECT_TRUE(Filled(image_, QRect(1, 351, 250, 1), Qt::white));
}

// The pictures kept without a screen have the window's sizes and the same frame.
TEST(ImageDisplayTest, ChartAndMapHaveTheAreasSizesAndFrame) {
  Model model = SeededModel(5);
  ImageDisplay images(model);
  model.DefaultValues();
  images.StrategyMap();
  images.ProcessFrame();
  // 50 cells of 8 pixels make 400.
  EXPECT_EQ(images.Map().size(), QSize(400, 400));
  ASSERT_EQ(images.Chart().size(), QSize(251, 352));
  EXPECT_TRUE(Filled(images.Chart(), QRect(0, 0, 251, 1), Qt::black));
  EXPECT_TRUE(Filled(images.Chart(), QRect(250, 1, 1, 351), Qt::white));
  EXPECT_TRUE(Filled(images.Chart(), QRect(1, 351, 250, 1), Qt::white));
}

// Larger grids draw smaller squares, so that the map stays within about 1000 pixels; the colours
// stay those of the cells.
TEST(ImageDisplayTest, MapsOfLargeGridsStayWithinAThousandPixels) {
  // The map's side is cells times square: 200 * 5 = 1000 and 400 * 2 = 800. With 1500 cells in
  // 1000 pixels a cell has no whole pixel, so square is 0 and the colour checks are skipped.
  const struct {
    int side;
    int pixels;  // of the map
    int square;  // of one cell
  } cases[] = {{100, 800, 8}, {200, 1000, 5}, {400, 800, 2}, {1500, 1000, 0}};
  for (const auto& c : cases) {
    Parameters p;
    p.grid = c.side;
    p.radius = 3;
    p.area = {1, 1, c.side};
    p.minority = 0;
    Model model = SeededModel(5, p);
    model.DefaultValues();
    TCell cell = model.Grid(2, 1);
    cell.Opinion[1] = 2;  // type 3 in the type view: fuchsia
    model.SetCell(2, 1, cell);
    ImageDisplay images(model);
    images.StrategyMap();
    const QImage& map = images.Map();
    EXPECT_EQ(map.size(), QSize(c.pixels, c.pixels)) << c.side;
    if (c.square > 0) {
      // For squares of 5 this is 5 + 2 = 7, within 5 to 9; for squares of 2 it is 2 + 1 = 3,
      // within 2 to 3.
      const int middle = c.square + c.square / 2;  // inside the square of (2, 1)
      EXPECT_EQ(At(map, middle, c.square / 2), QColor(255, 0, 255)) << c.side;
      EXPECT_EQ(At(map, c.square / 2, c.square / 2), QColor(0, 0, 255)) << c.side;
    }
  }
}

TEST_F(ChartTest, FirstColumnStacksTheStartingSplit) {
  // The 2500 cells share 250 pixels of height, ten to a pixel: 750 take 75 and 1750 take 175. The
  // rectangles below stop a pixel or more short of where bands meet.
  SetCounts({1750, 0, 0, 750}, {1750, 0, 0, 750});
  Column(1);
  EXPECT_TRUE(Filled(image_, QRect(11, 81, 7, 73), QColor(255, 0, 0)));    // type 4: 80..155
  EXPECT_TRUE(Filled(image_, QRect(11, 157, 7, 172), QColor(0, 0, 255)));  // type 1: 155..330
  EXPECT_EQ(At(image_, 14, 78), Qt::white);                                // above the stack
  EXPECT_EQ(At(image_, 20, 120), Qt::white);                               // next column
}

TEST_F(ChartTest, ABandThatAppearsIsAWedgeFromAPoint) {
  // The edge between types 2 and 1 falls from 155 at x 10 to 205 at x 18. It is near 161 at x 11
  // and near 199 at x 17, so height 180 is type 1 on the left and type 2 on the right.
  SetCounts({1750, 0, 0, 750}, {1250, 500, 0, 750});
  Column(1);
  // Type 2 spans 155..205 on the right edge and nothing on the left.
  EXPECT_EQ(At(image_, 17, 180), QColor(0, 255, 255));
  EXPECT_EQ(At(image_, 11, 180), QColor(0, 0, 255));
  // Type 1 shrinks from 155..330 to 205..330.
  EXPECT_EQ(At(image_, 11, 170), QColor(0, 0, 255));
  EXPECT_EQ(At(image_, 17, 160), QColor(0, 255, 255));
  EXPECT_EQ(At(image_, 17, 320), QColor(0, 0, 255));
}

TEST_F(ChartTest, ABandThatVanishesEndsInAPoint) {
  // The mirror image of the test above: the edge rises from 205 to 155 across x 18 to 26, so
  // height 180 changes from type 2 to type 1.
  SetCounts({1250, 500, 0, 750}, {1750, 0, 0, 750});
  Column(2);
  EXPECT_EQ(At(image_, 19, 180), QColor(0, 255, 255));  // left edge of column 2 at x 18
  EXPECT_EQ(At(image_, 25, 180), QColor(0, 0, 255));
}

TEST_F(ChartTest, RoundsAfterEach25ColumnsStartAgainOnACleanPlot) {
  SetCounts({1750, 0, 0, 750}, {1750, 0, 0, 750});
  // All 25 columns are filled first, so that round 26 has something to clear.
  for (int32_t round = 1; round <= 25; ++round)
    Column(round);
  EXPECT_EQ(At(image_, 206, 200), QColor(0, 0, 255));  // column 25: x 202..210
  // Rounds 26 and 51 both fall on column 1, since 25 and 50 are multiples of 25.
  for (const int32_t round : {26, 51}) {
    Column(round);
    EXPECT_EQ(At(image_, 14, 200), QColor(0, 0, 255));  // column 1 again
    EXPECT_TRUE(Filled(image_, QRect(19, 40, 190, 40), Qt::white));
    EXPECT_TRUE(Filled(image_, QRect(19, 81, 190, 248), Qt::white));  // the old columns are gone
    // The axes are redrawn; the column's bands cover them where they meet.
    EXPECT_TRUE(Filled(image_, QRect(19, 330, 191, 1), Qt::black));
    EXPECT_TRUE(Filled(image_, QRect(10, 30, 1, 50), Qt::black));
    // Fills columns 2 to 25 again, so that the next pass also starts from a full plot.
    for (int32_t next = round + 1; next < round + 25; ++next)
      Column(next);
  }
}

TEST(ChartGeometry, ColumnRectsCoverTheColumn) {
  // Column n starts at 10 + 8 * (n - 1), here 18. It is 9 wide for a step of 8, so neighbours
  // share a pixel column.
  EXPECT_EQ(ProcessChart::ColumnRect(2), QRect(18, 80, 9, 251));
  EXPECT_EQ(ProcessChart::ColumnRect(25), QRect(202, 80, 9, 251));
  // A round that starts a new plot reports the whole plot with its axes, as all of it is
  // repainted.
  EXPECT_EQ(ProcessChart::ColumnRect(26), QRect(10, 30, 201, 301));
}

}  // namespace
}  // namespace trelvane

int main(int argc, char** argv) {
  // Set before the application is made, because QGuiApplication picks its platform on
  // construction; no display is then needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
