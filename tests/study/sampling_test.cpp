/*
 * Tests the drawing of designs. A factor's text becomes a Factor, a DesignRequest gathers factors
 * and options, DrawDesign turns it into points whose coordinates lie between 0 and 1, and
 * WriteDesignCsv maps these to option values. Some tests look at the raw coordinates through At,
 * where strata and grids are plain to see, others at the written text. The seed is fixed, so a
 * test meets the same points at each run.
 */
#include "study/sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "files/error.h"
#include "study/sensitivity.h"
#include "study/sweep_design.h"

namespace trelvane {
namespace {

// Fields not set here keep DesignRequest's defaults, so a test sets levels, spread, maximin and
// the like on the result before drawing.
DesignRequest Request(DesignMethod method, std::vector<std::string> factors, int64_t samples) {
  DesignRequest r;
  r.method = method;
  for (const auto& f : factors)
    r.factors.push_back(ParseFactor(f));
  r.samples = samples;
  r.seed = 7;
  return r;
}

// The writer hands over its text in blocks, each a view, so the callback appends the characters at
// once instead of keeping the view.
std::string Csv(const DesignRequest& r) {
  std::string csv;
  WriteDesignCsv(r, DrawDesign(r), [&](std::string_view block) { csv += block; });
  return csv;
}

// getline drops the line ends and gives no empty line after a final one, so the size is the header
// plus the rows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST(Factors, RangesListsAndScalesAsWritten) {
  const Factor linear = ParseFactor("x=-1:3");
  EXPECT_EQ(linear.scale, FactorScale::Linear);
  EXPECT_EQ(FactorValue(linear, 0.0), "-1");
  // -1 + 0.25 * (3 - -1) = 0.
  EXPECT_EQ(FactorValue(linear, 0.25), "0");
  EXPECT_EQ(FactorValue(linear, 1.0), "3");
  const Factor whole = ParseFactor("radius=2:5:int");
  // Four equal strata of [0, 1], one per whole number.
  EXPECT_EQ(FactorValue(whole, 0.0), "2");
  // 0.26 * 4 = 1.04 lies in the second stratum, hence 2 + 1 = 3.
  EXPECT_EQ(FactorValue(whole, 0.26), "3");
  EXPECT_EQ(FactorValue(whole, 0.99), "5");
  // 1.0 * 4 = 4 would point at a fifth stratum; the upper end has to count to the last one.
  EXPECT_EQ(FactorValue(whole, 1.0), "5");
  const Factor log = ParseFactor("dist-stress=0.1:10:log");
  EXPECT_NEAR(std::stod(FactorValue(log, 0.5)), 1.0, 1e-12);  // the middle of the decades
  EXPECT_EQ(FactorValue(log, 0.0), "0.1");
  EXPECT_EQ(FactorValue(log, 1.0), "10");
  // 10 + 0.5 * 30 = 25, and the percent sign of the bounds is kept.
  EXPECT_EQ(FactorValue(ParseFactor("minority=10%:40%"), 0.5), "25%");
  const Factor listed = ParseFactor("impact=d|d^2|d^0.5");
  // Levels of a known option are stored in its own spelling, so d^0.5 comes back as d^1/2.
  EXPECT_EQ(listed.levels, (std::vector<std::string>{"d", "d^2", "d^1/2"}));
  // Three levels share [0, 1]: 0.5 * 3 = 1.5 picks the second.
  EXPECT_EQ(FactorValue(listed, 0.5), "d^2");
}

TEST(Factors, BadFactorsNameTheProblem) {
  // The names x and the empty one test the syntax alone; rounds, dist-stress and impact are
  // options of the program, whose values must also suit the option.
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"x", "is no factor"},
      {"=0:1", "no usable name"},
      {"x=1:0", "LO < HI"},
      {"x=0:1:cubic", "is no scale"},
      {"x=0:1:log", "LO > 0"},
      {"x=0.5:3:int", "whole numbers"},
      {"x=10%:40", "in % or neither"},
      {"x=a|a", "listed twice"},
      {"x=a|", "empty"},
      {"rounds=1:100", "add :int"},
      {"dist-stress=-1:2", "dist-stress: '-1' is not accepted"},
      {"impact=d|cube", "impact: 'cube' is not accepted"},
  };
  for (const auto& c : cases) {
    try {
      ParseFactor(c.text);
      // Reached only if nothing was thrown. ADD_FAILURE does not end the test, so the remaining
      // cases still run.
      ADD_FAILURE() << c.text << " was taken";
    } catch (const Problem& problem) {
      EXPECT_EQ(problem.kind(), ProblemKind::BadInput);
      EXPECT_NE(std::string(problem.what()).find(c.says), std::string::npos)
          << c.text << ": " << problem.what();
    }
  }
}

TEST(Designs, LatinHypercubeHasOnePointPerStratum) {
  for (const bool maximin : {false, true}) {
    DesignRequest r = Request(DesignMethod::Lhs, {"a=0:1", "b=0:1", "c=0:1"}, 40);
    r.maximin = maximin;
    const UnitDesign d = DrawDesign(r);
    ASSERT_EQ(d.rows(), 40);
    for (std::size_t k = 0; k < 3; ++k) {
      std::set<int> strata;
      for (int64_t i = 0; i < d.rows(); ++i)
        strata.insert(static_cast<int>(d.At(i, k) * 40));
      // Forty rows can give 40 different strata only if no two points share one.
      EXPECT_EQ(strata.size(), 40u) << "factor " << k << (maximin ? " with maximin" : "");
    }
  }
  // Whole numbers: 14 strata over 2..15 give each number once.
  const auto lines = Lines(Csv(Request(DesignMethod::Lhs, {"radius=2:15:int"}, 14)));
  std::set<std::string> values;
  for (std::size_t i = 1; i < lines.size(); ++i)
    values.insert(lines[i].substr(lines[i].find(',') + 1));  // after the point's number
  EXPECT_EQ(values.size(), 14u);
  // The set orders text, not numbers: "10" comes before "11" and before "2".
  EXPECT_EQ(*values.begin(), "10");
}

TEST(Designs, MaximinSpreadsThePointsFurther) {
  // The least squared distance over all pairs. Squaring keeps the order of distances, so no root
  // is needed, and 1e9 is far above what points of the unit square can reach.
  auto closest = [](const UnitDesign& d) {
    double best = 1e9;
    for (int64_t i = 0; i < d.rows(); ++i) {
      for (int64_t j = i + 1; j < d.rows(); ++j) {
        double s = 0;
        for (std::size_t k = 0; k < d.factors; ++k)
          s += (d.At(i, k) - d.At(j, k)) * (d.At(i, k) - d.At(j, k));
        best = std::min(best, s);
      }
    }
    return best;
  };
  DesignRequest r = Request(DesignMethod::Lhs, {"a=0:1", "b=0:1"}, 30);
  const double plain = closest(DrawDesign(r));
  r.maximin = true;
  // Both designs come from the same seed and differ in maximin alone.
  EXPECT_GT(closest(DrawDesign(r)), plain);
}

TEST(Designs, MorrisTrajectoriesMoveOneFactorAtATimeOnTheGrid) {
  DesignRequest r = Request(DesignMethod::Morris, {"a=0:1", "b=0:1", "c=0:1", "d=0:1"}, 12);
  for (const int64_t spread : {int64_t{0}, int64_t{40}}) {
    r.spread = spread;
    const UnitDesign d = DrawDesign(r);
    // A trajectory is a start and one step for each of the 4 factors: 5 points, 60 rows for 12
    // trajectories.
    ASSERT_EQ(d.rows(), 12 * 5);
    for (int64_t t = 0; t < 12; ++t) {
      std::set<std::size_t> moved;
      for (int64_t step = 1; step <= 4; ++step) {
        // Steps count from 1, so p - 1 stays within the same trajectory and the jump to the next
        // is not measured.
        const int64_t p = t * 5 + step;
        int changes = 0;
        for (std::size_t k = 0; k < 4; ++k) {
          const double delta = d.At(p, k) - d.At(p - 1, k);
          // The comparison is exact: a factor that does not move must keep its coordinate to the
          // bit.
          if (delta == 0.0) continue;
          ++changes;
          moved.insert(k);
          EXPECT_NEAR(std::abs(delta), 2.0 / 3.0, 1e-12);  // p / (2 (p - 1)) with p = 4
        }
        EXPECT_EQ(changes, 1) << "trajectory " << t << " step " << step;
      }
      // Four steps of one change each that touch four factors move each factor exactly once.
      EXPECT_EQ(moved.size(), 4u);
      for (int64_t p = t * 5; p < t * 5 + 5; ++p) {
        for (std::size_t k = 0; k < 4; ++k) {
          // Four levels lie at 0, 1/3, 2/3 and 1, so three times a coordinate is a whole number.
          const double level = d.At(p, k) * 3.0;
          EXPECT_NEAR(level, std::round(level), 1e-12);
        }
      }
    }
  }
}

TEST(Designs, SobolStartsAtItsFirstPointAndScramblingStaysInTheCube) {
  const auto lines = Lines(Csv(Request(DesignMethod::Sobol, {"x=0:8", "y=0:8"}, 4)));
  // Over 0..8 the points (0.5, 0.5), (0.75, 0.25), (0.25, 0.75) and (0.375, 0.375) read 4,4, 6,2,
  // 2,6 and 3,3.
  EXPECT_EQ(lines, (std::vector<std::string>{"point,x,y", "0,4,4", "1,6,2", "2,2,6", "3,3,3"}));
  // Scrambling moves the points but keeps how they fill the 16 x 16 boxes of the unit square:
  // all but one box (the sequence's point 0 is skipped) hold one of the 256 points.
  DesignRequest r = Request(DesignMethod::Sobol, {"x=0:1", "y=0:1"}, 256);
  for (const bool scramble : {false, true}) {
    r.scramble = scramble;
    const UnitDesign d = DrawDesign(r);
    std::set<int> boxes;
    for (int64_t i = 0; i < d.rows(); ++i)
      boxes.insert(static_cast<int>(d.At(i, 0) * 16) * 16 + static_cast<int>(d.At(i, 1) * 16));
    // 256 points in 255 boxes: just one box holds two.
    EXPECT_EQ(boxes.size(), 255u);
    EXPECT_EQ(d.At(0, 0) == 0.5, !scramble);
  }
}

TEST(Designs, SaltelliBlocksSwapOneColumnFromB) {
  for (const bool second : {false, true}) {
    DesignRequest r = Request(DesignMethod::Saltelli, {"a=0:1", "b=0:1", "c=0:1"}, 8);
    r.secondOrder = second;
    const UnitDesign d = DrawDesign(r);
    // A block holds its A row, one row per factor and its B row, 3 + 2 = 5; second order adds
    // another row per factor, 8.
    const int64_t per = second ? 8 : 5;
    ASSERT_EQ(d.rows(), 8 * per);
    for (int64_t j = 0; j < 8; ++j) {
      const int64_t a = j * per, b = j * per + per - 1;
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
          // Row 1 + i of a block is A with column i taken from B.
          EXPECT_EQ(d.At(a + 1 + static_cast<int64_t>(i), c), d.At(c == i ? b : a, c));
          if (second) {
            // The second-order rows follow the first three and mirror them: B with column i taken
            // from A.
            EXPECT_EQ(d.At(a + 4 + static_cast<int64_t>(i), c), d.At(c == i ? a : b, c));
          }
        }
      }
    }
  }
}

TEST(Designs, FactorialCrossesLevelsTheLastFastest) {
  DesignRequest r = Request(DesignMethod::Factorial, {"x=0:1", "k=a|b"}, 0);
  // The three levels apply to the range, giving 0, 0.5 and 1; the list keeps its own two, so there
  // are 6 rows whatever the samples.
  r.levels = 3;
  EXPECT_EQ(Lines(Csv(r)), (std::vector<std::string>{"point,x,k", "0,0,a", "1,0,b", "2,0.5,a",
                                                     "3,0.5,b", "4,1,a", "5,1,b"}));
}

TEST(Designs, MorrisRowsNameTheirTrajectory) {
  DesignRequest r = Request(DesignMethod::Morris, {"x=0:1", "y=0:1"}, 2);
  const auto lines = Lines(Csv(r));
  // Two trajectories of 2 + 1 points and the header.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "point,x,y,trajectory");
  const std::vector<std::string> ends = {",0", ",0", ",0", ",1", ",1", ",1"};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, lines[i].find(',')), std::to_string(i - 1));
    EXPECT_EQ(lines[i].substr(lines[i].rfind(',')), ends[i - 1]) << lines[i];
  }
  // The design's own columns are no factor's name.
  for (const char* name : {"point=0:1", "trajectory=a|b"})
    EXPECT_THROW(ParseFactor(name), Problem) << name;
}

TEST(Designs, RunOptionsAreWrittenAsASweepReadsThem) {
  DesignRequest r = Request(DesignMethod::Lhs,
                            {"dist-stress=0.5:5", "distance-par=0:4", "minority=10%:40%",
                             "radius=2:15:int", "impact=d|d^2|RU", "strength-max=1:8:log"},
                            64);
  const std::string csv = Csv(r);
  const auto rows = ParseDesignCsv(csv, "design");
  ASSERT_EQ(rows.size(), 64u);
  const auto lines = Lines(csv);
  // Each row reads back to the values it was written with.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Rebuilds the line from the parsed settings: the point's number, then the options in the
    // order of the request's factors, which is the order of the columns.
    std::string again = std::to_string(i);
    for (const char* flag :
         {"dist-stress", "distance-par", "minority", "radius", "impact", "strength-max"})
      again += "," + FindKnob(flag)->write(rows[i].settings);
    EXPECT_EQ(again, lines[i + 1]);
  }
}

TEST(Designs, RowsWhoseOptionsDoNotFitAreRefusedByNumber) {
  // The last factor runs fastest, so point 0 is grid 5 with radius 1, which fits, and point 1
  // keeps grid 5 with the next larger radius.
  const DesignRequest r = Request(DesignMethod::Factorial, {"grid=5:60:int", "radius=1:20:int"}, 0);
  try {
    Csv(r);
    ADD_FAILURE() << "a radius too large for its grid was written";
  } catch (const Problem& problem) {
    EXPECT_NE(std::string(problem.what()).find("point 1 of the design"), std::string::npos)
        << problem.what();
  }
}

TEST(Designs, TheSameSeedGivesTheSameBytesAndTheRecordReadsBack) {
  for (const DesignMethod method :
       {DesignMethod::Lhs, DesignMethod::Morris, DesignMethod::Sobol, DesignMethod::Saltelli}) {
    DesignRequest r = Request(method, {"x=0:1", "y=1:100:log", "z=a|b|c"}, 16);
    // An unscrambled Sobol sequence is the same for any seed, and the check below needs the seed
    // to matter.
    r.scramble = method == DesignMethod::Sobol;
    const std::string first = Csv(r);
    EXPECT_EQ(Csv(r), first);
    r.seed = 8;
    // Saltelli is drawn unscrambled here, so a new seed is not expected to change its bytes.
    if (method != DesignMethod::Saltelli) {
      EXPECT_NE(Csv(r), first) << DesignMethodName(method);
    }
    // The record holds the request as it now stands, with seed 8.
    const DesignRecord record{r, DesignRows(r), "1.0.0", {"trelvane-cli", "design"}};
    const auto back = ParseDesignRecord(DesignRecordJson(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->request, r);
    EXPECT_EQ(back->rows, record.rows);
  }
}

TEST(Designs, RequestsBeyondTheLimitsAreRefused) {
  DesignRequest lhs = Request(DesignMethod::Lhs, {"x=0:1"}, kMaxMaximinPoints + 1);
  lhs.maximin = true;
  DesignRequest morris = Request(DesignMethod::Morris, {"x=0:1"}, 4);
  // An odd number of levels does not suit the Morris step: 5 / (2 * 4) = 0.625 is no multiple of
  // 1/4.
  morris.levels = 5;
  DesignRequest huge = Request(DesignMethod::Factorial, {"x=0:1", "y=0:1", "z=0:1"}, 0);
  // 1000 levels of three factors would make 10^9 rows; DesignRows must refuse them from the
  // request alone.
  huge.levels = 1000;
  for (const DesignRequest& r : {lhs, morris, huge})
    EXPECT_THROW(DesignRows(r), Problem);
}

}  // namespace
}  // namespace trelvane
