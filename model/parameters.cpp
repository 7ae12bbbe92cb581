/*
 * Turns a run's parameters into the numbers of the score and decides whether they can be used at
 * all. ParameterProblem goes through the fields in a fixed order and stops at the first fault,
 * worded through Problem and ExactDouble. ImpactOf and RingDivisorOf check nothing themselves;
 * ParameterProblem calls both to catch values that are acceptable one by one but give no number
 * together. No state is kept between calls.
 */
#include "model/parameters.h"

#include <array>
#include <charconv>
#include <cmath>

namespace trelvane {

// The buffer has room for either form: a whole number below 10^15 takes at most 15 digits and a
// sign, and the shortest form of other doubles stays under 32 characters. Infinity and NaN fail
// the whole-number test and come out as inf and nan, so a fault can still quote them.
std::string ExactDouble(double value) {
  std::array<char, 32> buffer{};
  // 100000 rather than 1e+05, which whole-number options would not read back.
  const bool whole = std::abs(value) < 1e15 && value == std::floor(value);
  const auto result = whole ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed)
                            : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return {buffer.data(), result.ptr};
}

// The factors make the forms meet at one point, up to rounding: d = 2 gives 2 in the type view
// (Square 4 / 2, RiseFall 3 * 2 / 3), and d = 1 gives 1 in the group-code view (RiseFall 1.5 * 1 *
// 2 / 3).
double ImpactOf(const Parameters& p, double d) {
  const bool typeView = p.view == View::Type;
  switch (p.impact.kind) {
    case ImpactForm::Kind::Square:
      return typeView ? d * d / 2.0 : d * d;
    case ImpactForm::Kind::Linear:
      return d;
    case ImpactForm::Kind::SquareRoot:
      return typeView ? std::sqrt(d) * std::sqrt(2.0) : std::sqrt(d);
    case ImpactForm::Kind::FourthRoot:
      return typeView ? 2.0 * std::sqrt(std::sqrt(d)) / std::sqrt(std::sqrt(2.0))
                      : std::sqrt(std::sqrt(d));
    case ImpactForm::Kind::RiseFall:  // rises, then falls below zero
      return typeView ? (5.0 - d) * d / 3.0 : (2.5 - d) * d * 2.0 / 3.0;
    case ImpactForm::Kind::Power:
      return typeView ? 2.0 * std::pow(d / 2.0, p.impact.exponent) : std::pow(d, p.impact.exponent);
  }
  return d;
}

// neighbourCount wins over the exponent, which is then not read. Ring 3 with P = 2 gives 9.
double RingDivisorOf(const Parameters& p, int r) {
  if (p.distancePar.neighbourCount) return 1.0;
  const double ring = r;
  const double exponent = p.distancePar.exponent;
  if (exponent == 0.0) return 1.0;
  if (exponent == 1.0) return ring;
  if (exponent == 2.0) return ring * ring;
  if (exponent == 4.0) return ring * ring * ring * ring;
  return std::pow(ring, exponent);
}

namespace {

ParameterFault Problem(std::string_view name, const std::string& value,
                       const std::string& accepted) {
  return {std::string(name), value + " is not accepted; use " + accepted};
}

}  // namespace

std::optional<ParameterFault> ParameterProblem(const Parameters& p) {
  const std::string n = std::to_string(p.grid);
  if (p.rounds < 1 || p.rounds > kMaxRounds) {
    return Problem("rounds", std::to_string(p.rounds),
                   "a whole number of rounds from 1 to " + std::to_string(kMaxRounds));
  }
  if (p.grid < 3 || p.grid > kMaxGrid) {
    return Problem("grid", n, "a side from 3 to " + std::to_string(kMaxGrid));
  }
  // The grid has passed its own check by now, so this is at least 1. A 50-grid allows 24, since 2
  // * 24 + 1 = 49 cells fit in a side.
  const int widest = std::min(kMaxRadius, (p.grid - 1) / 2);
  if (p.radius < 1 || p.radius > widest) {
    return Problem("radius", std::to_string(p.radius),
                   "1 to " + std::to_string(widest) + " on the " + n + "-grid (the grid needs " +
                       "at least 2 R + 1 cells a side, and R is at most " +
                       std::to_string(kMaxRadius) + ")");
  }
  const Square& a = p.area;
  const std::string square = std::to_string(a.side) + "x" + std::to_string(a.side) + "+" +
                             std::to_string(a.x) + "+" + std::to_string(a.y);
  // The side is compared with the grid before it is subtracted, so the differences cannot
  // overflow. On a 50-grid a side of 30 leaves columns and rows 1 to 21.
  if (a.side < 1 || a.x < 1 || a.y < 1 || a.side > p.grid || a.x > p.grid - a.side + 1 ||
      a.y > p.grid - a.side + 1) {
    return Problem("area", square,
                   "a square within the " + n + "-grid: a side from 1 to " + n +
                       ", its top-left column and row from 1 to " + n + " - side + 1");
  }
  const int64_t room = int64_t{a.side} * a.side;
  if (p.minority < 0 || p.minority > room) {
    return Problem("minority", std::to_string(p.minority),
                   "0 to " + std::to_string(room) + " cells, the cells of the square " + square);
  }
  if (!std::isfinite(p.distStress) || p.distStress < 0) {
    return Problem("dist-stress", ExactDouble(p.distStress), "a finite number >= 0");
  }
  if (!p.distancePar.neighbourCount &&
      (!std::isfinite(p.distancePar.exponent) || p.distancePar.exponent < 0)) {
    return Problem("distance-par", ExactDouble(p.distancePar.exponent),
                   "nb or an exponent P >= 0 (finite)");
  }
  if (p.impact.kind == ImpactForm::Kind::Power &&
      (!std::isfinite(p.impact.exponent) || p.impact.exponent <= 0)) {
    return Problem("impact", "d^" + ExactDouble(p.impact.exponent),
                   "d^2, d, d^1/2, d^1/4, RU, or d^A with a finite A > 0");
  }
  if (!std::isfinite(p.strengthMax) || p.strengthMax < 0) {
    return Problem("strength-max", ExactDouble(p.strengthMax), "a finite number >= 0");
  }
  // An infinite impact over an infinite ring divisor is no number, and no group could be chosen.
  const double far = 2.0 - ImpactOf(p, p.distStress);
  // Finite inputs can still overflow: a stress of 1e200 squared is infinite, and so is 2^2000 on
  // ring 2. Only infinity over infinity is refused; a finite impact over an infinite divisor is 0
  // and passes.
  for (int r = 1; r <= p.radius; ++r) {
    if (std::isnan(far / RingDivisorOf(p, r))) {
      return ParameterFault{
          "distance-par",
          ExactDouble(p.distancePar.exponent) + " with a dist-stress of " +
              ExactDouble(p.distStress) + " is not accepted: the impact is infinite and so is " +
              "the divisor of ring " + std::to_string(r) +
              ", which leaves a neighbour's term no number; use a smaller exponent or stress"};
    }
  }
  if (!std::isfinite(p.threshold)) {
    return Problem("threshold", ExactDouble(p.threshold), "a finite number");
  }
  return {};
}

}  // namespace trelvane
