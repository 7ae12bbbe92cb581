/*
 * Checks a set of run ids kept as sorted, half-open ranges, mostly by comparing its text form. The
 * cases cover set arithmetic, counting and membership, taking ids from the front, and ids added
 * singly in mixed order. Ranges that touch must merge, so that equal sets give equal text.
 */
#include "study/run_set.h"

#include <gtest/gtest.h>

#include <string>

namespace trelvane {
namespace {

// Sets written as RunSet::Text writes them: "0:3,5:6".
RunSet Set(const std::string& text) {
  // Empty text bypasses the parser. The bound equals the largest range end used here, which is
  // still accepted.
  return text.empty() ? RunSet() : ParseRunSet(text, 1'000'000'000);
}

TEST(RunSet, Operations) {
  const struct {
    const char *a, *b;
    const char *sum, *minus, *both;
  } cases[] = {
      // a, b, a + b, a - b, a & b
      {"0:10", "", "0:10", "0:10", ""},
      {"0:10", "3:5", "0:10", "0:3,5:10", "3:5"},
      {"0:5", "5:10", "0:10", "0:5", ""},  // touching ranges join
      {"0:5", "7:9", "0:5,7:9", "0:5", ""},
      {"7:9", "0:5", "0:5,7:9", "7:9", ""},  // added before the first
      {"0:2,4:6,8:10", "1:9", "0:10", "0:1,9:10", "1:2,4:6,8:9"},
      {"10:20", "0:30", "0:30", "", "10:20"},
      {"0:1000000000", "999999999:1000000000", "0:1000000000", "0:999999999",
       "999999999:1000000000"},
  };
  for (const auto& c : cases) {
    const RunSet a = Set(c.a);
    const RunSet b = Set(c.b);
    // Add changes its set in place, so it works on a copy and a stays intact for the two checks
    // below.
    RunSet sum = a;
    sum.Add(b);
    EXPECT_EQ(sum.Text(), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(a.Minus(b).Text(), c.minus) << c.a << " - " << c.b;
    EXPECT_EQ(a.Intersect(b).Text(), c.both) << c.a << " & " << c.b;
  }
}

TEST(RunSet, CountsContainsAndTakesFromTheFront) {
  RunSet set = Set("0:3,10:1000000000");
  // 3 ids plus 1,000,000,000 - 10.
  EXPECT_EQ(set.Count(), 999'999'993);
  EXPECT_EQ(set.Ranges().size(), 2u);
  const struct {
    int64_t id;
    bool in;
  } members[] = {{0, true},
                 {2, true},
                 {3, false},
                 {9, false},
                 {10, true},
                 {999'999'999, true},
                 {1'000'000'000, false}};
  for (const auto& m : members)
    EXPECT_EQ(set.Contains(m.id), m.in) << m.id;
  // Taking 5 removes all 3 ids of the first range and 2 of the next. Asking for more than is left,
  // as below, empties the set without failing.
  EXPECT_EQ(set.TakeFront(5).Text(), "0:3,10:12");
  EXPECT_EQ(set.Front(), 12);
  EXPECT_EQ(set.TakeFront(2'000'000'000).Text(), "12:1000000000");
  EXPECT_TRUE(set.Empty());
  EXPECT_EQ(set.TakeFront(1).Text(), "");
}

TEST(RunSet, IdsAddedOneByOneOutOfOrderJoinIntoRanges) {
  RunSet set;
  // Adding 4 joins 3 and 5, and 2 later links 0:2 to 3:6. Just 7 is left out, which keeps two
  // ranges apart until it is added.
  for (const int64_t id : {5, 3, 4, 9, 0, 1, 2, 8, 6})
    set.Add(id);
  EXPECT_EQ(set.Text(), "0:7,8:10");
  set.Add(7);
  EXPECT_EQ(set.Text(), "0:10");
  EXPECT_EQ(set.Ranges().size(), 1u);
}

}  // namespace
}  // namespace trelvane
