#include "study/measures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvane {
namespace {

// A grid from its rows (y = 1 first), one digit per cell (x = 1 first): the cell's group.
CellGrid GridOf(const std::vector<std::string>& rows) {
  CellGrid grid(static_cast<int>(rows.size()));
  for (int y = 1; y <= grid.Side(); ++y) {
    for (int x = 1; x <= grid.Side(); ++x)
      grid(x, y).Opinion[1] = static_cast<uint8_t>(rows[y - 1][x - 1] - '0');
  }
  return grid;
}

TEST(Measures, HandWorkedGridsOnTheTorus) {
  const struct {
    const char* name;
    std::vector<std::string> rows;
    Measures want;
  } cases[] = {
      // 32 links, all alike; group 2 empty.
      {"all group 1", {"1111", "1111", "1111", "1111"}, {1.0, 0, 1, 0, 16, 0, std::nullopt}},
      {"all group 2 (group 1 empty)", {"222", "222", "222"}, {1.0, 0, 0, 1, 0, 9, std::nullopt}},
      // Every link joins two groups: 8 single cells each, I = (0 - 4*8/2) / (4*8/2) = -1.
      {"checkerboard", {"1212", "2121", "1212", "2121"}, {0.0, 32, 8, 8, 1, 1, -1.0}},
      // Columns 1-2 in group 1, 3-4 in group 2: 8 of 32 links across (2 a row, one wrapping);
      // each group-2 cell has 3 group-2 neighbours, I = (24 - 16) / 16.
      {"stripe", {"1122", "1122", "1122", "1122"}, {0.75, 8, 1, 1, 8, 8, 0.5}},
      // The four corners touch across both edges: one cluster of 4, a 2x2 block on the torus
      // with 8 links out of it; I = (8 - 4*4*0.16) / (4*4*0.84) = 17/42.
      {"cluster wrapping both edges",
       {"21112", "11111", "11111", "11111", "21112"},
       {42.0 / 50.0, 8, 1, 1, 21, 4, 17.0 / 42.0}},
      // One cell of group 2: I = (0 - 4/9) / (4 * 8/9) = -1/8.
      {"one cell apart", {"111", "121", "111"}, {14.0 / 18.0, 4, 1, 1, 8, 1, -0.125}},
      // Two diagonal group-2 cells are two clusters (diagonals do not join); the group-1 cells
      // around them are one. I = (0 - 4*2/8) / (4*2*7/8) = -1/7.
      {"diagonal cells apart",
       {"2111", "1211", "1111", "1111"},
       {24.0 / 32.0, 8, 1, 2, 14, 1, -1.0 / 7.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Measures got = MeasuresOf(GridOf(c.rows));
    EXPECT_DOUBLE_EQ(got.likeShare, c.want.likeShare);
    EXPECT_EQ(got.interface, c.want.interface);
    EXPECT_EQ(got.clusters1, c.want.clusters1);
    EXPECT_EQ(got.clusters2, c.want.clusters2);
    EXPECT_EQ(got.largest1, c.want.largest1);
    EXPECT_EQ(got.largest2, c.want.largest2);
    ASSERT_EQ(got.moran.has_value(), c.want.moran.has_value());
    if (c.want.moran) {
      EXPECT_NEAR(*got.moran, *c.want.moran, 1e-12);
    }
  }
}

TEST(Measures, ColumnsWriteAnEmptyMoranAndReadBack) {
  EXPECT_EQ(MeasureHeader("end_"),
            ",end_like_share,end_interface,end_clusters1,end_clusters2,end_largest1,"
            "end_largest2,end_moran");
  std::string line;
  AppendMeasures({0.75, 8, 1, 1, 8, 8, std::nullopt}, line);
  EXPECT_EQ(line, ",0.75,8,1,1,8,8,");
  const Measures full{0.1, 3, 2, 5, 7, 11, -0.25};
  line.clear();
  AppendMeasures(full, line);
  EXPECT_EQ(line, ",0.1,3,2,5,7,11,-0.25");
  Measures back;
  const std::string_view fields[] = {"0.1", "3", "2", "5", "7", "11", "-0.25"};
  for (std::size_t c = 0; c < MeasureColumns().size(); ++c)
    ASSERT_TRUE(MeasureColumns()[c].read(fields[c], back));
  EXPECT_EQ(back, full);
  EXPECT_FALSE(MeasureColumns()[0].read("1.5", back));  // a share above 1
  EXPECT_FALSE(MeasureColumns()[1].read("-1", back));
}

}  // namespace
}  // namespace trelvane
