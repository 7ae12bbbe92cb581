// Which rows of a sweep to keep: conditions on the options' values, each read once as the
// options read their values, all of which a kept row meets.
//
//   NAME=VALUE     NAME!=VALUE     NAME<VALUE  NAME<=VALUE  NAME>VALUE  NAME>=VALUE
//   NAME=A|B|C     (any of them)   NAME!=A|B   (none of them)
//
// NAME is an option (its command-line name; '_' for '-' too), VALUE any spelling the option takes
// (minority=30%, distance-par=nb, impact=d^1/2). Values are compared as the option reads them,
// not as text: dist-stress=1 keeps the rows of 1.0. The order of <, <=, >, >= is that of the
// numbers: rounds, dim-size, dist-stress, distance-par (nb has none), impact (the exponent of
// d^A; RU has none), threshold, grid, radius, minority (as cells of the row's grid where one
// value is a count and the other a share) and strength-max; area takes = and != only. A row
// whose value has no place in the order meets no <, <=, >, >=.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "study/settings.h"

namespace trelvane {

class RowFilter {
 public:
  // Keeps every row.
  RowFilter() = default;

  // The conditions, each as written. One that does not read is bad input naming it and what is
  // accepted.
  static RowFilter Parse(const std::vector<std::string>& conditions);

  // Whether the run of `row`'s options meets every condition.
  bool Keeps(const Settings& row) const;

  bool KeepsAll() const { return conditions_.empty(); }
  // The conditions as given, for a record of what was summarised.
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  enum class Relation { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };
  struct Condition {
    const Knob* knob = nullptr;
    Relation relation = Relation::Equal;
    std::vector<Settings> values;  // each holding one of the condition's values in its field
  };
  static Condition ParseCondition(std::string_view text);
  static bool Meets(const Condition& condition, const Settings& row);

  std::vector<Condition> conditions_;
  std::vector<std::string> texts_;
};

}  // namespace trelvane
