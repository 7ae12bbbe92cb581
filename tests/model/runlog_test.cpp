/*
 * Checks the lines a run logs and the entropy and cell counts of its model. The line formatters
 * are compared directly with literal text, while the two end reports are caught in a LogCollector
 * and compared line by line. The model tests seed a model, call DefaultValues, and then mostly
 * overwrite cells so that the expected numbers can be worked out by hand. In the entropy and flip
 * tests the grid holds 50 x 50 = 2500 cells, 1750 in group 1 and 750 in group 2 at the start.
 */
#include "model/runlog.h"

#include <gtest/gtest.h>

#include "tests/model/test_support.h"

namespace trelvane {
namespace {

using testing::FillGrid;
using testing::SeededModel;

// The end reports' lines as a run's log gets them.
std::vector<std::string> FlipReport(const Model& model) {
  testing::LogCollector log;
  AppendFlipReport(model, ".", log);
  return log.lines;
}
std::vector<std::string> DistanceReport(const Model& model) {
  testing::LogCollector log;
  AppendDistanceReport(model, ".", log);
  return log.lines;
}

// The separator is a string, not a char, because it may take more than one byte.
struct FixedCase {
  double value;
  int decimals;
  const char* separator;
  const char* expected;
};

class FormatFixedCases : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FormatFixedCases, RoundsAndUsesTheSeparator) {
  const FixedCase c = GetParam();
  EXPECT_EQ(FormatFixed(c.value, c.decimals, c.separator), c.expected);
}

// The expected text with the two-byte separator is split into two literals because a hex escape
// takes in all hex digits that follow it: written as one, the zeros would become part of \xAB.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatFixedCases,
    ::testing::Values(FixedCase{0.61086, 4, ".", "0.6109"}, FixedCase{0.0, 4, ".", "0.0000"},
                      FixedCase{3.0209, 3, ".", "3.021"}, FixedCase{5.0, 1, ".", "5.0"},
                      FixedCase{0.5, 1, ",", "0,5"}, FixedCase{0.693147, 4, ",", "0,6931"},
                      FixedCase{2.0, 3, "\xD9\xAB",
                                "2\xD9\xAB"
                                "000"},
                      FixedCase{123.4567, 3, ".", "123.457"}));

TEST(LogLines, HaveTheirFormats) {
  EXPECT_EQ(StartLine(0.61086, "."), "0 : 0.6109");
  EXPECT_EQ(RoundLine(12, 345, 0.60871, "."), "12 : 345  0.6087");
  EXPECT_EQ(RoundLine(1, 0, 0.0, ","), "1 : 0  0,0000");
  EXPECT_EQ(FlipLine(1, 0, 1523, 3.0209, "."), "1 0 1523 3.021");
  EXPECT_EQ(FlipLine(2, 99, 750, 2.5, "."), "2 99 750 2.500");
}

// Each row starts with a space and has one column per group, with 0.0 on the diagonal.
TEST(LogLines, DistanceMatrixRows) {
  Options options;
  options.DistStress = 3;  // 5.0
  Model model = SeededModel(1, options);
  model.DefaultValues();
  const auto lines = DistanceReport(model);
  const std::vector<std::string> expected{"Normal End of Job", " 0.0 5.0", " 5.0 0.0"};
  EXPECT_EQ(lines, expected);
}

TEST(Entropy, OfTheStartingSplitAndTheExtremes) {
  Model model = SeededModel(1);
  model.DefaultValues();
  // With shares 0.7 and 0.3 this is -(0.7 ln 0.7 + 0.3 ln 0.3), in natural logarithms.
  EXPECT_NEAR(model.Entropy(), 0.6108643020548935, 1e-15);
  EXPECT_EQ(FormatFixed(model.Entropy(), 4, "."), "0.6109");

  FillGrid(model, 1, 3.0);
  EXPECT_EQ(model.Entropy(), 0.0);
  EXPECT_EQ(FormatFixed(model.Entropy(), 4, "."), "0.0000");

  // Moves half of the 50 columns to group 2, so each group has 1250 cells and the entropy is ln 2,
  // the highest for two groups.
  for (int x = 1; x <= 25; ++x) {
    for (int y = 1; y <= 50; ++y)
      testing::SetGroup(model, x, y, 2);
  }
  EXPECT_EQ(FormatFixed(model.Entropy(), 4, "."), "0.6931");
}

// TypeFreq and the entropy follow every edit made through the model, also of a cell outside the
// four types of a run (an opinion set beyond the second), in both views, with one dimension and
// with two. The grid starts with all 100 cells of type 1 (group code 2, or 4 with two dimensions).
TEST(CountTypes, FollowEditsThroughTheModel) {
  // As (current, start), types 1 to 4 are (1,1), (1,2), (2,1) and (2,2). Group codes run the other
  // way: one dimension gives 1 for current group 2 and 2 for group 1, and two dimensions give 1 to
  // 4 for (2,2), (2,1), (1,2) and (1,1).
  struct Step {
    int x, y;
    uint8_t current, start, third;  // the cell's Opinion[1..3] after the edit
    std::array<int32_t, 4> types;   // TypeFreq[1..4] in the type view
    std::array<int32_t, 4> codes;   // in the group-code view
    std::array<int32_t, 4> codes2;  // in the group-code view with two dimensions
    double entropy;
  };
  // Edits accumulate, so each row counts the earlier ones too. The fourth and sixth rows change
  // just the third opinion, and the counts stay as they were.
  const Step steps[] = {
      {1, 1, 2, 1, 0, {99, 0, 1, 0}, {1, 99, 0, 0}, {0, 1, 0, 99}, 0.056001534354847345},
      {2, 1, 2, 2, 0, {98, 0, 1, 1}, {2, 98, 0, 0}, {1, 1, 0, 98}, 0.098039113279732},
      {3, 1, 1, 2, 0, {97, 1, 1, 1}, {2, 98, 0, 0}, {1, 1, 1, 97}, 0.098039113279732},
      {4, 1, 1, 1, 1, {97, 1, 1, 1}, {2, 98, 0, 0}, {1, 1, 1, 97}, 0.098039113279732},
      {1, 1, 1, 1, 0, {98, 1, 0, 1}, {1, 99, 0, 0}, {1, 0, 1, 98}, 0.056001534354847345},
      {4, 1, 1, 1, 0, {98, 1, 0, 1}, {1, 99, 0, 0}, {1, 0, 1, 98}, 0.056001534354847345},
  };
  Parameters p;
  p.grid = 10;
  p.radius = 2;
  p.minority = 30;
  p.area = {1, 1, 10};
  Model model = SeededModel(3, p);
  model.DefaultValues();
  FillGrid(model, 1, 3.0);
  auto counted = [&model] {
    model.CountTypes();
    const auto& freq = model.TypeFreq();
    return std::array<int32_t, 4>{freq[1], freq[2], freq[3], freq[4]};
  };
  for (const Step& step : steps) {
    testing::EditCell(model, step.x, step.y, [&](TCell& cell) {
      cell.Opinion[1] = step.current;
      cell.Opinion[2] = step.start;
      cell.Opinion[3] = step.third;
    });
    const std::string at = "after (" + std::to_string(step.x) + ", " + std::to_string(step.y) + ")";
    p.view = View::Type;
    model.Configure(p);
    EXPECT_EQ(counted(), step.types) << at;
    // The entropy follows current groups, not types: the third step adds a cell of type 2, yet the
    // split stays 2 to 98 and so does the value.
    EXPECT_NEAR(model.Entropy(), step.entropy, 1e-15) << at;
    p.view = View::GroupCode;
    model.Configure(p);
    EXPECT_EQ(counted(), step.codes) << at;
    model.UseDimensions(2);
    EXPECT_EQ(counted(), step.codes2) << at;
    // Back to one dimension, which the next step's codes are counted with.
    model.UseDimensions(1);
  }
}

TEST(FlipReport, WithoutChangesListsTwoLinesPerGroup) {
  Model model = SeededModel(9);
  model.DefaultValues();
  const auto lines = FlipReport(model);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("1 0 1750 ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("1 99 1750 ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("2 0 750 ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("2 99 750 ")) << lines[3];
  // The offsets skip the text before the mean: "1 0 1750 " has 9 characters and "1 99 1750 " has
  // 10. Slot 99 is the group's total, so with no flips it repeats slot 0.
  EXPECT_EQ(lines[0].substr(9), lines[1].substr(10));  // same mean
  const double mean1 = std::stod(lines[0].substr(9));
  const double mean2 = std::stod(lines[2].substr(8));
  // The bounds are open at opposite ends because group 2's support is 4 minus the strength: a
  // strength of 0 gives 4, and one just below 2 gives just over 2.
  EXPECT_GE(mean1, 2.0);
  EXPECT_LT(mean1, 4.0);
  EXPECT_GT(mean2, 2.0);
  EXPECT_LE(mean2, 4.0);
}

TEST(FlipReport, AGroupWithoutCellsWritesNothing) {
  Model model = SeededModel(9);
  model.DefaultValues();
  FillGrid(model, 2, 1.0);  // own support of group 2: 4 - 1 = 3
  const std::vector<std::string> expected{"2 0 2500 3.000", "2 99 2500 3.000"};
  EXPECT_EQ(FlipReport(model), expected);
}

TEST(FlipReport, CellsWith98OrMoreFlipsShareTheLastSlotBeforeTheTotal) {
  Model model = SeededModel(9);
  model.DefaultValues();
  FillGrid(model, 1, 3.0);
  // The first element names the pair type, from which the bare braces after it are converted.
  for (const auto& [y, flips] : {std::pair{1, 98}, {2, 99}, {3, 255}, {4, 5}}) {
    const auto count = static_cast<uint8_t>(flips);
    testing::EditCell(model, 1, y, [count](TCell& c) { c.Flips = count; });
  }
  // Four edited cells leave 2496 in slot 0. The counts 98, 99 and 255 share slot 98, and slots
  // without cells get no line.
  const std::vector<std::string> expected{"1 0 2496 3.000", "1 5 1 3.000", "1 98 3 3.000",
                                          "1 99 2500 3.000"};
  EXPECT_EQ(FlipReport(model), expected);
}

}  // namespace
}  // namespace trelvane
