// What a run is given: the size of the torus and of the neighbourhood, the starting minority and
// its square, the view, and the constants of the score. A value type, checked once by
// ParameterProblem before a model takes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trelvane {

// How groups are read: by a cell's current group (the type view) or by its group code.
enum class View : uint8_t { Type, GroupCode };

// The impact of a distance d between two groups. The first five are fixed formulas; Power is
// 2 (d/2)^A in the type view and d^A in the group-code view, the family the first four belong to.
struct ImpactForm {
  enum class Kind : uint8_t { Square, Linear, SquareRoot, FourthRoot, RiseFall, Power };
  Kind kind = Kind::Linear;
  double exponent = 1.0;  // A, read only by Power
  bool operator==(const ImpactForm&) const = default;
};

// The divisor of a neighbour term on ring r: 1 for "nb", else r^P. P = 0, 1, 2 and 4 are the
// literal products 1, r, r r and r r r r; other exponents use pow.
struct RingDivisorForm {
  bool neighbourCount = false;  // "nb": every ring counts the same
  double exponent = 4.0;        // P
  bool operator==(const RingDivisorForm&) const = default;
};

// The square that holds the starting minority: columns x..x + side - 1, rows y..y + side - 1.
struct Square {
  int x = 1;
  int y = 1;
  int side = 50;
  bool operator==(const Square&) const = default;
};

struct Parameters {
  int32_t rounds = 500;  // the round limit
  int grid = 50;         // N: the torus is N x N cells
  int radius = 15;       // R: neighbours lie within this Manhattan distance
  int32_t minority = 750;
  Square area;
  View view = View::Type;
  double distStress = 1.0;  // the distance between two different groups
  RingDivisorForm distancePar;
  ImpactForm impact;
  double strengthMax = 4.0;
  double threshold = 1.5;  // recorded, read by nothing

  bool operator==(const Parameters&) const = default;

  int32_t Cells() const { return grid * grid; }
};

// The limits a run's parameters must keep. The grid is capped so that a run's memory stays within
// a few hundred megabytes; the radius so that a ring's count (at most 4 R) fits in a byte.
inline constexpr int kMaxGrid = 2000;
inline constexpr int kMaxRadius = 63;
inline constexpr int32_t kMaxRounds = 1'000'000;

// The impact of a distance d between two groups, in the view and form of `p`.
double ImpactOf(const Parameters& p, double d);
// The divisor of a neighbour term on ring r.
double RingDivisorOf(const Parameters& p, int r);

// The shortest text that reads back as `value` (whole numbers below 10^15 without an exponent).
std::string ExactDouble(double value);

// A parameter that is not accepted: its name ("radius") and what is wrong with it (its value and
// what is accepted).
struct ParameterFault {
  std::string name;
  std::string detail;
};

// What is wrong with `p`; nothing when nothing is.
std::optional<ParameterFault> ParameterProblem(const Parameters& p);

}  // namespace trelvane
