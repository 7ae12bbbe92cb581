/*
 * Turns factor descriptions such as NAME=LO:HI into a table of parameter points and writes it as
 * CSV, with a JSON record from which the same request can be read back. ParseFactor makes each
 * factor; DrawDesign checks the request, sizes it through DesignRows and hands it to one generator
 * per method. The generators work on numbers from 0 to 1 alone, row by row with one column per
 * factor. AppendRaw maps such a number to a factor's value only when text is needed, so every
 * method shares the same scales. Factors named like a run option also pass through that option's
 * reader and writer. Random draws come from the request's seed alone, so an equal request gives an
 * equal design.
 */
#include "study/sampling.h"

#include <algorithm>
#include <array>
#include <bit>
#include <boost/random/sobol.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "files/error.h"
#include "files/fields.h"
#include "model/random.h"
#include "study/settings.h"

namespace trelvane {
namespace {

struct MethodName {
  DesignMethod method;
  std::string_view name;
};
// DesignMethodNamed and DesignMethodName search this table, so its order shows only in
// DesignMethodNames. The names also stand in design records: after a renaming, ParseDesignRecord
// returns nothing for records with the old name.
constexpr std::array<MethodName, 5> kMethods{{{DesignMethod::Factorial, "factorial"},
                                              {DesignMethod::Lhs, "lhs"},
                                              {DesignMethod::Sobol, "sobol"},
                                              {DesignMethod::Morris, "morris"},
                                              {DesignMethod::Saltelli, "saltelli"}}};

struct ScaleName {
  FactorScale scale;
  std::string_view name;
};
// DesignRecordJson indexes this table by the enumerator's value, so the entries must stand in the
// order of FactorScale. Reading a record searches by name instead.
constexpr std::array<ScaleName, 4> kScales{{{FactorScale::Linear, "linear"},
                                            {FactorScale::Integer, "int"},
                                            {FactorScale::Log, "log"},
                                            {FactorScale::Levels, "levels"}}};

constexpr std::string_view kFactorForms =
    "NAME=LO:HI, NAME=LO:HI:int, NAME=LO:HI:log or NAME=a|b|c";

// Nothing for text that is no number and also for infinities and NaN, so the range checks that
// follow compare finite values only.
std::optional<double> Number(std::string_view text) {
  double value = 0.0;
  if (!ParseNumber(Trim(text), value) || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Appends `value` as ExactDouble writes it (whole numbers without an exponent, else the shortest
// text that reads back the same), without a string of its own: designs write millions.
void AppendExact(std::string& out, double value) {
  // Room enough for either form: fixed notation is used only below 1e15, at most 15 digits and a
  // sign, and the shortest form of a double takes at most 24 characters. to_chars writes no
  // terminating zero, hence the append up to end.ptr.
  char buffer[32];
  const bool whole = std::abs(value) < 1e15 && value == std::floor(value);
  const auto end =
      whole ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end.ptr);
}

// Appends the value at u before a run option spells it: a number with the range's suffix, or a
// level.
void AppendRaw(std::string& out, const Factor& f, double u) {
  u = std::clamp(u, 0.0, 1.0);
  double v = 0.0;
  switch (f.scale) {
    case FactorScale::Levels: {
      const auto m = f.levels.size();
      // Cuts 0..1 into m equal parts, one per level: with three levels, u = 0.5 gives 1.5 and so
      // index 1, the middle one. u = 1 would give index m, which the minimum brings back to the
      // last level.
      out += f.levels[std::min(m - 1, static_cast<std::size_t>(u * static_cast<double>(m)))];
      return;
    }
    case FactorScale::Integer:
      // Each whole number gets an equal share of 0..1, both ends included, which is why the width
      // is hi - lo + 1. For 1:6, u = 0.5 gives 1 + floor(3) = 4; u = 1 gives 7 and is cut to 6.
      v = std::min(f.hi, f.lo + std::floor(u * (f.hi - f.lo + 1.0)));
      break;
    case FactorScale::Log:
      // Even steps of u multiply the value by even factors: for 1:100, u = 0.5 gives 10. The ends
      // are returned as given, since exp(log(x)) may differ from x in the last digit.
      v = u == 0.0   ? f.lo
          : u == 1.0 ? f.hi
                     : std::exp(std::log(f.lo) + u * (std::log(f.hi) - std::log(f.lo)));
      break;
    case FactorScale::Linear:
      // lo + (hi - lo) can round to a neighbour of hi, so u = 1 returns hi itself.
      v = u == 1.0 ? f.hi : f.lo + u * (f.hi - f.lo);
      break;
  }
  AppendExact(out, v);
  out += f.suffix;
}

std::string RawValue(const Factor& f, double u) {
  std::string raw;
  AppendRaw(raw, f, u);
  return raw;
}

// The option's spelling of `raw` on its own (other options at their defaults).
std::string Spelled(const Knob& knob, const std::string& raw) {
  Settings settings;
  knob.read(raw, settings);
  return knob.write(settings);
}

// The name becomes a CSV heading written without quotes, so commas, quotes and line breaks would
// break the header row. The signs | and : are kept for the value's own syntax.
void CheckName(std::string_view text, std::string_view name) {
  if (name.empty() || name.find_first_of(",\"\r\n|:") != std::string_view::npos) {
    throw BadInput(Quote(text) + " has no usable name before '='; use " +
                   std::string(kFactorForms) + ", the name without , \" | or :");
  }
  // Otherwise the CSV could hold two columns with the same heading.
  if (IsDesignIndexColumn(name)) {
    throw BadInput(Quote(text) + ": " + Quote(name) +
                   " is a column every design writes; name the factor otherwise");
  }
}

// Splits the list at each bar and keeps the order given, which decides the part of 0..1 that each
// value gets in AppendRaw. Blanks around a value are dropped; an empty value, as in a||b, is
// refused.
Factor LevelsFactor(std::string_view text, std::string name, std::string_view list) {
  Factor f;
  f.name = std::move(name);
  f.scale = FactorScale::Levels;
  const Knob* knob = FindKnob(f.name);
  std::size_t start = 0;
  while (true) {
    const auto bar = list.find('|', start);
    // For the last item bar is npos; the count is then larger than what is left, and substr stops
    // at the end of the list.
    const std::string_view item = Trim(list.substr(start, bar - start));
    if (item.empty() || item.find_first_of(",\"\r\n") != std::string_view::npos) {
      throw BadInput(Quote(text) + ": a value of the list is empty or holds , or \"; use " +
                     std::string(kFactorForms));
    }
    std::string value(item);
    // Put into the option's own spelling before the search for duplicates, so two ways to write
    // one option value count as the same level.
    if (knob != nullptr) value = Spelled(*knob, value);
    if (std::find(f.levels.begin(), f.levels.end(), value) != f.levels.end()) {
      throw BadInput(Quote(text) + ": the value " + Quote(value) + " is listed twice");
    }
    f.levels.push_back(value);
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (f.levels.size() < 2) {
    throw BadInput(Quote(text) + ": a list needs two values or more; use NAME=a|b|c");
  }
  return f;
}

// Reads LO:HI with an optional scale after a second colon; without one the factor keeps its
// default scale. The factor returned has finite ends with lo < hi, which the mapping in AppendRaw
// and the level count in FactorialLevels build on.
Factor RangeFactor(std::string_view text, std::string name, std::string_view range) {
  Factor f;
  f.name = std::move(name);
  const auto first = range.find(':');
  // Without a first colon the search starts at npos and finds nothing, so second is npos too and
  // the check below reports the lack of a range.
  const auto second = range.find(':', first == std::string_view::npos ? first : first + 1);
  const std::string accepted = "; use " + std::string(kFactorForms);
  if (first == std::string_view::npos) throw BadInput(Quote(text) + " has no range" + accepted);
  std::string_view lo = Trim(range.substr(0, first));
  // In 1:10:log the colons are at 1 and 4, so two characters are taken: 10. With no second colon
  // the count runs past the end and substr takes the rest.
  std::string_view hi = Trim(range.substr(first + 1, second - first - 1));
  if (second != std::string_view::npos) {
    const std::string_view scale = Trim(range.substr(second + 1));
    if (scale == "int") {
      f.scale = FactorScale::Integer;
    } else if (scale == "log") {
      f.scale = FactorScale::Log;
    } else {
      throw BadInput(Quote(text) + ": " + Quote(scale) + " is no scale; use :int or :log");
    }
  }
  if (lo.ends_with('%') != hi.ends_with('%')) {
    throw BadInput(Quote(text) + ": give both ends in % or neither");
  }
  // The sign is taken off before the numbers are read and put back by AppendRaw: 10%:50% becomes
  // lo 10, hi 50 and the suffix %, so the draws are made in percent.
  if (lo.ends_with('%')) {
    f.suffix = "%";
    lo.remove_suffix(1);
    hi.remove_suffix(1);
  }
  const auto l = Number(lo);
  const auto h = Number(hi);
  // Equal ends are refused as well, so a range is never a single point.
  if (!l || !h || !(*l < *h)) {
    throw BadInput(Quote(text) + ": the range needs two finite numbers LO < HI" + accepted);
  }
  f.lo = *l;
  f.hi = *h;
  if (f.scale == FactorScale::Log && f.lo <= 0) {
    throw BadInput(Quote(text) + ": a :log range needs LO > 0");
  }
  // Up to this size a double holds every whole number exactly; beyond it neighbouring integers
  // fall together and the steps of an :int factor would no longer be distinct.
  constexpr double kWhole = 9007199254740992.0;  // 2^53
  if (f.scale == FactorScale::Integer &&
      (f.lo != std::floor(f.lo) || f.hi != std::floor(f.hi) || f.lo < -kWhole || f.hi > kWhole)) {
    throw BadInput(Quote(text) + ": an :int range needs whole numbers LO < HI");
  }
  return f;
}

// A run option's factor must give values the option reads, at its ends and within.
void CheckOptionValues(std::string_view text, const Factor& f) {
  const Knob* knob = FindKnob(f.name);
  // A list's values have been through the option's reader in LevelsFactor already, and a name that
  // is no run option has no reader to ask.
  if (knob == nullptr || f.scale == FactorScale::Levels) return;
  // The ends, and a point within that no round range hits (1 / pi of the way).
  for (const double u : {0.0, 1.0, 0.3183098861837907}) {
    try {
      Spelled(*knob, RawValue(f, u));
    } catch (const Problem& problem) {
      std::string message = Quote(text) + ": " + problem.what();
      // The ends are tried first, so the hint appears only when both were accepted and the point
      // between them was not. For 1:10 that point is about 3.86, which an option for whole numbers
      // would refuse.
      if (f.scale != FactorScale::Integer && u != 0.0 && u != 1.0) {
        message += " (add :int for whole numbers)";
      }
      throw BadInput(message);
    }
  }
}

// ---- Drawing in the unit cube ----

// Mt19937-64 with portable draws, seeded from the design's seed and a stream number so that the
// parts of a design do not share draws.
Random Stream(uint64_t seed, uint64_t stream) {
  // Hypercubes use stream 1, scrambles 2 and trajectories 3. Another number, or another order of
  // draws within a stream, changes the design that a recorded seed gives.
  Random random;
  random.Seed(SplitMix64(SplitMix64(seed) ^ stream));
  return random;
}

// Fisher-Yates from the back: position i - 1 swaps with one of the first i items, itself included,
// and is then final. Lists of one item or none use no draws.
void Shuffle(std::vector<int64_t>& items, Random& random) {
  for (std::size_t i = items.size(); i > 1; --i)
    std::swap(items[i - 1], items[random.UniformInt(i)]);
}

// The number of grid values of one factor. An :int range never gets more than it has integers: 1:3
// with five levels asked for gives 3, so no value repeats. The minimum is taken in double because
// the width of the range may not fit an int.
int FactorialLevels(const DesignRequest& r, const Factor& f) {
  if (f.scale == FactorScale::Levels) return static_cast<int>(f.levels.size());
  if (f.scale == FactorScale::Integer) {
    return static_cast<int>(std::min<double>(r.levels, f.hi - f.lo + 1.0));
  }
  return r.levels;
}

// Lists every combination of the factors' levels by reading the row number as digits, one per
// factor. Factors from ParseFactor have two levels or more, so the division by p - 1 below has no
// zero divisor.
UnitDesign Factorial(const DesignRequest& r) {
  UnitDesign d{r.factors.size(), {}};
  const int64_t rows = DesignRows(r);
  d.u.resize(static_cast<std::size_t>(rows) * d.factors);
  std::vector<int> levels;
  for (const Factor& f : r.factors)
    levels.push_back(FactorialLevels(r, f));
  for (int64_t row = 0; row < rows; ++row) {
    int64_t rest = row;  // mixed radix, the last factor fastest
    for (std::size_t k = d.factors; k-- > 0;) {
      // With 2 and 3 levels, row 4 gives the last factor 4 % 3 = 1, so u = 1/2, and leaves 4 / 3 =
      // 1 for the first, so u = 1. The digits 0 and p - 1 land exactly on 0 and 1.
      const int p = levels[k];
      d.u[static_cast<std::size_t>(row) * d.factors + k] =
          static_cast<double>(rest % p) / static_cast<double>(p - 1);
      rest /= p;
    }
  }
  return d;
}

// Splits each factor's axis into n equal strata and deals them out to the rows in random order, so
// each stratum of each factor is used once. The draws go factor by factor, first the shuffle and
// then the places within the strata.
UnitDesign OneHypercube(std::size_t factors, int64_t n, Random& random) {
  UnitDesign d{factors, std::vector<double>(static_cast<std::size_t>(n) * factors)};
  std::vector<int64_t> strata(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < factors; ++k) {
    for (int64_t i = 0; i < n; ++i)
      strata[static_cast<std::size_t>(i)] = i;
    Shuffle(strata, random);
    for (int64_t i = 0; i < n; ++i) {
      const double within = random.UniformReal();
      // With n = 4, stratum 2 and within = 0.5 the value is 2.5 / 4 = 0.625.
      d.u[static_cast<std::size_t>(i) * factors + k] =
          (static_cast<double>(strata[static_cast<std::size_t>(i)]) + within) /
          static_cast<double>(n);
    }
  }
  return d;
}

// The squared distance of the closest pair of rows; squares rank as the distances do, so no root
// is taken. A single row has no pair and gives infinity. The work grows with the square of the
// rows, hence the limit on maximin in CheckRequest.
double SmallestDistance(const UnitDesign& d) {
  double best = std::numeric_limits<double>::infinity();
  for (int64_t i = 0; i < d.rows(); ++i) {
    for (int64_t j = i + 1; j < d.rows(); ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < d.factors; ++k) {
        const double delta = d.At(i, k) - d.At(j, k);
        sum += delta * delta;
      }
      best = std::min(best, sum);
    }
  }
  return best;
}

// With maximin, the best of kMaximinCandidates hypercubes from one stream, judged by the closest
// pair. The first candidate is the design given without maximin, and it stays on a tie, as with a
// single sample, where each distance is infinite.
UnitDesign Hypercube(const DesignRequest& r) {
  Random random = Stream(r.seed, 1);
  UnitDesign best = OneHypercube(r.factors.size(), r.samples, random);
  if (!r.maximin) return best;
  double bestDistance = SmallestDistance(best);
  for (int c = 1; c < kMaximinCandidates; ++c) {
    UnitDesign candidate = OneHypercube(r.factors.size(), r.samples, random);
    const double distance = SmallestDistance(candidate);
    if (distance > bestDistance) {
      bestDistance = distance;
      best = std::move(candidate);
    }
  }
  return best;
}

// Matousek's linear scramble of one coordinate's 32 bits: a random lower-triangular binary
// matrix with a unit diagonal, then a random digital shift.
struct Scramble {
  std::array<uint32_t, 32> rows{};  // output bit j (from the top) = parity(rows[j] & x)
  uint32_t shift = 0;
  // With only the diagonal bits set in rows, y equals x before the shift. The unit diagonal makes
  // the matrix invertible, so different inputs keep different outputs.
  uint32_t Apply(uint32_t x) const {
    uint32_t y = 0;
    for (int j = 0; j < 32; ++j) {
      y |= static_cast<uint32_t>(std::popcount(rows[static_cast<std::size_t>(j)] & x) & 1)
           << (31 - j);
    }
    return y ^ shift;
  }
};

std::vector<Scramble> Scrambles(std::size_t dimensions, uint64_t seed) {
  Random random = Stream(seed, 2);
  std::vector<Scramble> scrambles(dimensions);
  for (Scramble& s : scrambles) {
    for (int j = 0; j < 32; ++j) {
      const uint32_t diagonal = uint32_t{1} << (31 - j);
      // Bits at and above the diagonal's (earlier digits), the diagonal itself set.
      const uint32_t above = j == 0 ? 0 : ~((diagonal << 1) - 1);
      // For j = 2 the diagonal is 0x20000000 and the mask 0xC0000000, so two random bits stay
      // above it. For j = 0 the mask drops the whole draw, yet leaving the draw out would move all
      // later ones and change the design.
      const auto draw = static_cast<uint32_t>(random.UniformInt(uint64_t{1} << 32));
      s.rows[static_cast<std::size_t>(j)] = (draw & above) | diagonal;
    }
    s.shift = static_cast<uint32_t>(random.UniformInt(uint64_t{1} << 32));
  }
  return scrambles;
}

// The first `n` points of the Sobol' sequence in `dimensions` dimensions (Joe and Kuo's
// direction numbers, as Boost.Random has them), from its first point (0.5, ..., 0.5).
std::vector<double> SobolPoints(std::size_t dimensions, int64_t n, bool scramble, uint64_t seed) {
  // Saltelli asks for two dimensions per factor, so it reaches this limit at half as many factors
  // as Sobol.
  if (dimensions > boost::random::detail::qrng_tables::sobol::max_dimension) {
    throw BadInput("a Sobol' sequence has at most " +
                   std::to_string(boost::random::detail::qrng_tables::sobol::max_dimension) +
                   " dimensions; " + std::to_string(dimensions) + " were asked for");
  }
  boost::random::sobol_engine<uint32_t, 32> engine(static_cast<unsigned>(dimensions));
  const std::vector<Scramble> scrambles =
      scramble ? Scrambles(dimensions, seed) : std::vector<Scramble>{};
  std::vector<double> points(static_cast<std::size_t>(n) * dimensions);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The engine hands out one coordinate per call, all dimensions of a point before the next
    // point. So i % dimensions picks the scramble, and each dimension keeps the same one
    // throughout.
    uint32_t x = engine();
    if (scramble) x = scrambles[i % dimensions].Apply(x);
    // Scales by 2^-32, exact in a double: 0x80000000 becomes 0.5, and the largest input stays
    // below 1.
    points[i] = static_cast<double>(x) * 0x1.0p-32;
  }
  return points;
}

UnitDesign Sobol(const DesignRequest& r) {
  return {r.factors.size(), SobolPoints(r.factors.size(), r.samples, r.scramble, r.seed)};
}

// Per base sample j: A_j, then A_j with factor i from B_j (i = 1..k), then, for second order,
// B_j with factor i from A_j, and B_j last.
UnitDesign Saltelli(const DesignRequest& r) {
  const std::size_t k = r.factors.size();
  // A and B are the two halves of one sequence in 2k dimensions, not two sequences, which would
  // repeat the same points.
  const std::vector<double> ab = SobolPoints(2 * k, r.samples, r.scramble, r.seed);
  // Must agree with the count in DesignRows: three factors take 5 rows per sample, or 8 with
  // second order.
  const std::size_t perSample = r.secondOrder ? 2 * k + 2 : k + 2;
  UnitDesign d{k, std::vector<double>(static_cast<std::size_t>(r.samples) * perSample * k)};
  for (std::size_t j = 0; j < static_cast<std::size_t>(r.samples); ++j) {
    const double* a = &ab[j * 2 * k];
    const double* b = a + k;
    double* out = &d.u[j * perSample * k];
    // Writes one row and moves on to the next. Column swapped comes from the other matrix; passing
    // k matches no column and so copies the base row whole.
    auto row = [&](const double* base, const double* from, std::size_t swapped) {
      for (std::size_t c = 0; c < k; ++c)
        out[c] = c == swapped ? from[c] : base[c];
      out += k;
    };
    row(a, b, k);
    for (std::size_t i = 0; i < k; ++i)
      row(a, b, i);
    if (r.secondOrder) {
      for (std::size_t i = 0; i < k; ++i)
        row(b, a, i);
    }
    row(b, a, k);
  }
  return d;
}

// One Morris trajectory of k + 1 rows on the p-level grid: each factor takes a pair of levels
// Delta = p / (2 (p - 1)) apart, starts at either, and moves once, in a random order.
std::vector<double> Trajectory(std::size_t k, int p, Random& random) {
  // On 4 levels the step is 1/3 and delta 2/3. The low level is drawn from the lower half, 0 or
  // 1/3, so its partner is 2/3 or 1 and both stay within 0..1.
  const double step = 1.0 / (p - 1);
  const double delta = static_cast<double>(p) / (2.0 * (p - 1));
  std::vector<double> start(k), move(k);
  for (std::size_t i = 0; i < k; ++i) {
    const double low = static_cast<double>(random.UniformInt(static_cast<uint64_t>(p / 2))) * step;
    const bool up = random.UniformInt(2) == 0;
    start[i] = up ? low : low + delta;
    move[i] = up ? delta : -delta;
  }
  std::vector<int64_t> order(k);
  for (std::size_t i = 0; i < k; ++i)
    order[i] = static_cast<int64_t>(i);
  Shuffle(order, random);
  // Copied before the moves, since start then serves as the current point: each pass changes one
  // factor and appends the whole point, which makes k + 1 rows.
  std::vector<double> rows(start);
  for (std::size_t j = 0; j < k; ++j) {
    const auto i = static_cast<std::size_t>(order[j]);
    start[i] += move[i];
    // Sums of thirds and the like can miss the ends by a rounding error. AppendRaw returns a
    // range's exact end only for u equal to 0 or 1, so values this close are set to it.
    if (std::abs(start[i] - 1.0) < 1e-12) start[i] = 1.0;
    if (std::abs(start[i]) < 1e-12) start[i] = 0.0;
    rows.insert(rows.end(), start.begin(), start.end());
  }
  return rows;
}

// Campolongo's distance of two trajectories: the sum of the distances of all their points.
double TrajectoryDistance(const double* a, const double* b, std::size_t k) {
  // Both arguments hold k + 1 rows of k values. Each point of one is compared with each point of
  // the other, so swapping the arguments gives the same distance up to rounding.
  double total = 0.0;
  for (std::size_t i = 0; i <= k; ++i) {
    for (std::size_t j = 0; j <= k; ++j) {
      double sum = 0.0;
      for (std::size_t c = 0; c < k; ++c) {
        const double delta = a[i * k + c] - b[j * k + c];
        sum += delta * delta;
      }
      total += std::sqrt(sum);
    }
  }
  return total;
}

// The `keep` most spread of the candidates, chosen greedily: the farthest pair, then each time
// the candidate whose squared distances to those chosen add up to the most.
std::vector<std::size_t> MostSpread(const std::vector<std::vector<double>>& candidates,
                                    std::size_t keep, std::size_t k) {
  // Needs keep of two or more and no more candidates kept than given; CheckRequest and the test in
  // Morris see to both. The distances fill a full symmetric table, so either index may come first.
  const std::size_t m = candidates.size();
  std::vector<double> d(m * m, 0.0);
  for (std::size_t a = 0; a < m; ++a) {
    for (std::size_t b = a + 1; b < m; ++b)
      d[a * m + b] = d[b * m + a] =
          TrajectoryDistance(candidates[a].data(), candidates[b].data(), k);
  }
  // The position in the flat table gives the pair: with m = 5, position 7 is candidates 1 and 2.
  // On a tie the first pair found wins.
  const auto far = static_cast<std::size_t>(std::max_element(d.begin(), d.end()) - d.begin());
  std::vector<std::size_t> chosen{far / m, far % m};
  std::vector<double> score(m, 0.0);
  std::vector<bool> taken(m, false);
  for (const std::size_t c : chosen)
    taken[c] = true;
  while (chosen.size() < keep) {
    for (std::size_t c = 0; c < m; ++c)
      score[c] = 0.0;
    std::size_t best = m;
    for (std::size_t c = 0; c < m; ++c) {
      if (taken[c]) continue;
      for (const std::size_t s : chosen)
        score[c] += d[c * m + s] * d[c * m + s];
      // best == m means none has been looked at yet; on equal scores the lower index stays.
      if (best == m || score[c] > score[best]) best = c;
    }
    taken[best] = true;
    chosen.push_back(best);
  }
  // Back to the order in which they were drawn, whatever order the greedy choice took.
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

UnitDesign Morris(const DesignRequest& r) {
  const std::size_t k = r.factors.size();
  Random random = Stream(r.seed, 3);
  // A spread of 0 means no selection, so just the samples are drawn and all are kept. With
  // selection, spread trajectories are drawn and samples of them survive.
  const int64_t drawn = std::max(r.samples, r.spread);
  std::vector<std::vector<double>> candidates;
  for (int64_t t = 0; t < drawn; ++t)
    candidates.push_back(Trajectory(k, r.levels, random));
  std::vector<std::size_t> keep(static_cast<std::size_t>(r.samples));
  for (std::size_t t = 0; t < keep.size(); ++t)
    keep[t] = t;
  if (r.spread > r.samples) keep = MostSpread(candidates, keep.size(), k);
  UnitDesign d{k, {}};
  // Each trajectory's k + 1 rows go in together and in order; WriteDesignCsv works out the
  // trajectory number from the row number on that ground.
  for (const std::size_t t : keep)
    d.u.insert(d.u.end(), candidates[t].begin(), candidates[t].end());
  return d;
}

// DesignRows calls this before it counts, and DrawDesign starts with DesignRows, so the generators
// can rely on these limits. Only settings the chosen method uses are checked; a factorial design,
// for one, ignores samples.
void CheckRequest(const DesignRequest& r) {
  if (r.factors.empty()) throw BadInput("a design needs one factor or more");
  if (r.factors.size() > kMaxFactors) {
    throw BadInput("a design takes at most " + std::to_string(kMaxFactors) + " factors");
  }
  for (std::size_t a = 0; a < r.factors.size(); ++a) {
    for (std::size_t b = 0; b < a; ++b) {
      if (r.factors[a].name == r.factors[b].name) {
        throw BadInput("the factor " + Quote(r.factors[a].name) + " is given twice");
      }
    }
  }
  const bool grid = r.method == DesignMethod::Factorial || r.method == DesignMethod::Morris;
  if (grid && (r.levels < 2 || r.levels > kMaxLevels)) {
    throw BadInput("levels: " + std::to_string(r.levels) + " is not accepted; use 2 to " +
                   std::to_string(kMaxLevels));
  }
  // Trajectory draws from p / 2 low levels and jumps by delta. With 5 levels delta would be 5/8,
  // no multiple of the step 1/4, and the moves would leave the grid.
  if (r.method == DesignMethod::Morris && r.levels % 2 != 0) {
    throw BadInput("levels: Morris's grid needs an even number of levels (4 is usual), not " +
                   std::to_string(r.levels));
  }
  if (r.method != DesignMethod::Factorial && r.samples < 1) {
    throw BadInput("the " + std::string(DesignMethodName(r.method)) +
                   " design needs its number of samples, 1 or more");
  }
  if (r.method == DesignMethod::Lhs && r.maximin && r.samples > kMaxMaximinPoints) {
    throw BadInput("maximin compares every pair of points: at most " +
                   std::to_string(kMaxMaximinPoints) + " points, not " + std::to_string(r.samples));
  }
  if (r.method == DesignMethod::Morris && r.spread != 0 &&
      (r.spread < r.samples || r.spread > kMaxSpreadCandidates || r.samples < 2)) {
    throw BadInput("spread: draws candidates to keep the most spread trajectories; use from " +
                   std::to_string(std::max<int64_t>(2, r.samples)) + " to " +
                   std::to_string(kMaxSpreadCandidates) +
                   " candidates with 2 trajectories or more");
  }
}

int64_t TimesChecked(int64_t a, int64_t b) {
  // Compares by division because a * b itself could overflow. If the limit were 10 and b 3, the
  // quotient 3 lets a = 3 through (9 rows) and refuses a = 4 (12 rows).
  if (a > kMaxDesignRows / std::max<int64_t>(1, b)) {
    throw BadInput("the design would have more than " + std::to_string(kMaxDesignRows) +
                   " rows; ask for fewer samples, levels or factors");
  }
  return a * b;
}

}  // namespace

// The first = ends the name. Any | in the value makes it a list, even if its items hold colons;
// all else is read as a range, so a single plain value is refused for having no range.
Factor ParseFactor(std::string_view text) {
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) {
    throw BadInput(Quote(text) + " is no factor; use " + std::string(kFactorForms));
  }
  const std::string_view name = Trim(text.substr(0, equals));
  CheckName(text, name);
  const std::string_view value = text.substr(equals + 1);
  Factor f = value.find('|') != std::string_view::npos
                 ? LevelsFactor(text, std::string(name), value)
                 : RangeFactor(text, std::string(name), value);
  CheckOptionValues(text, f);
  return f;
}

bool IsDesignIndexColumn(std::string_view name) {
  return name == kPointColumn || name == kTrajectoryColumn;
}

// Reads the option with all others at their defaults, whereas WriteDesignCsv reads a row's options
// together before it writes them.
std::string FactorValue(const Factor& factor, double u) {
  const std::string raw = RawValue(factor, u);
  const Knob* knob = FindKnob(factor.name);
  return knob == nullptr ? raw : Spelled(*knob, raw);
}

std::optional<DesignMethod> DesignMethodNamed(std::string_view name) {
  for (const MethodName& m : kMethods) {
    if (m.name == name) return m.method;
  }
  return std::nullopt;
}

std::string_view DesignMethodName(DesignMethod method) {
  for (const MethodName& m : kMethods) {
    if (m.method == method) return m.name;
  }
  return "?";
}

std::string DesignMethodNames() {
  std::string names;
  for (const MethodName& m : kMethods)
    names += (names.empty() ? "" : "|") + std::string(m.name);
  return names;
}

// Works out the size from the request alone, without drawing, and throws on a bad request or too
// many rows. Ten samples of two factors make 30 rows for Morris; 100 samples of three make 500 for
// Saltelli, or 800 with second order.
int64_t DesignRows(const DesignRequest& r) {
  CheckRequest(r);
  const auto k = static_cast<int64_t>(r.factors.size());
  switch (r.method) {
    case DesignMethod::Factorial: {
      int64_t rows = 1;
      for (const Factor& f : r.factors)
        rows = TimesChecked(rows, FactorialLevels(r, f));
      return rows;
    }
    case DesignMethod::Lhs:
    case DesignMethod::Sobol:
      // The factor 1 leaves the count as it is and applies the row limit.
      return TimesChecked(r.samples, 1);
    case DesignMethod::Morris:
      return TimesChecked(r.samples, k + 1);
    case DesignMethod::Saltelli:
      return TimesChecked(r.samples, r.secondOrder ? 2 * k + 2 : k + 2);
  }
  return 0;
}

UnitDesign DrawDesign(const DesignRequest& r) {
  const int64_t rows = DesignRows(r);
  // Bounds the values held in memory before a generator allocates them. DesignRows has refused a
  // request without factors by now, so the divisor is not zero.
  if (rows > kMaxDesignCells / static_cast<int64_t>(r.factors.size())) {
    throw BadInput("the design would hold " + std::to_string(rows) + " rows of " +
                   std::to_string(r.factors.size()) + " factors, more than " +
                   std::to_string(kMaxDesignCells) + " values; ask for fewer samples or factors");
  }
  switch (r.method) {
    case DesignMethod::Factorial:
      return Factorial(r);
    case DesignMethod::Lhs:
      return Hypercube(r);
    case DesignMethod::Sobol:
      return Sobol(r);
    case DesignMethod::Morris:
      return Morris(r);
    case DesignMethod::Saltelli:
      return Saltelli(r);
  }
  return {};
}

// The design must come from the same request, since columns are matched to factors by position.
// Text goes to write in blocks of whole rows, the header leading the first. A bad row throws when
// earlier blocks may already have been passed on.
void WriteDesignCsv(const DesignRequest& request, const UnitDesign& design,
                    const std::function<void(std::string_view)>& write) {
  const std::size_t k = request.factors.size();
  const bool morris = request.method == DesignMethod::Morris;
  std::vector<const Knob*> knobs(k);
  bool anyOption = false;
  std::string block(kPointColumn);
  for (std::size_t c = 0; c < k; ++c) {
    knobs[c] = FindKnob(request.factors[c].name);
    anyOption = anyOption || knobs[c] != nullptr;
    block += ',' + request.factors[c].name;
  }
  if (morris) (block += ',') += kTrajectoryColumn;
  block += '\n';
  Settings settings;
  for (int64_t row = 0; row < design.rows(); ++row) {
    // The run options of the row are read together and checked before they are written.
    if (anyOption) {
      // A fresh start for each row, so nothing set for the row before carries over.
      settings = Settings{};
      for (std::size_t c = 0; c < k; ++c) {
        if (knobs[c] != nullptr)
          knobs[c]->read(RawValue(request.factors[c], design.At(row, c)), settings);
      }
      try {
        Resolve(settings);
      } catch (const Problem& problem) {
        // The number is the one in the point column, counted from 0.
        throw BadInput("point " + std::to_string(row) + " of the design: " + problem.what() +
                       "; narrow the factors' ranges");
      }
    }
    block += std::to_string(row);
    for (std::size_t c = 0; c < k; ++c) {
      block += ',';
      if (knobs[c] != nullptr) {
        // Taken from the settings just checked rather than from the raw number, so the cell has
        // the option's own spelling.
        block += knobs[c]->write(settings);
      } else {
        AppendRaw(block, request.factors[c], design.At(row, c));
      }
    }
    // With two factors, rows 0 to 2 are trajectory 0 and rows 3 to 5 trajectory 1.
    if (morris) (block += ',') += std::to_string(row / static_cast<int64_t>(k + 1));
    block += '\n';
    if (block.size() > (std::size_t{1} << 20)) {
      write(block);
      block.clear();
    }
  }
  // Sends what is left, and the header alone when the design has no rows. The block can be empty
  // if the last row has just filled one.
  write(block);
}

// The keys keep the order of insertion. ParseDesignRecord looks them up by these names, so a key
// changed here must change there too.
std::string DesignRecordJson(const DesignRecord& record) {
  const DesignRequest& r = record.request;
  nlohmann::ordered_json json;
  json["program"] = "trelvane-cli";
  json["version"] = record.version;
  json["command"] = record.command;
  json["method"] = DesignMethodName(r.method);
  nlohmann::ordered_json factors = nlohmann::ordered_json::array();
  for (const Factor& f : r.factors) {
    nlohmann::ordered_json factor;
    factor["name"] = f.name;
    factor["scale"] = kScales[static_cast<std::size_t>(f.scale)].name;
    if (f.scale == FactorScale::Levels) {
      factor["levels"] = f.levels;
    } else {
      factor["lo"] = f.lo;
      factor["hi"] = f.hi;
      factor["suffix"] = f.suffix;
    }
    factors.push_back(factor);
  }
  json["factors"] = factors;
  json["samples"] = r.samples;
  json["levels"] = r.levels;
  // As text: a 64-bit seed does not survive readers that hold numbers as doubles.
  json["seed"] = std::to_string(r.seed);
  json["maximin"] = r.maximin;
  json["scramble"] = r.scramble;
  json["spread"] = r.spread;
  json["second_order"] = r.secondOrder;
  json["rows"] = record.rows;
  // Names and command words may hold bytes that are not UTF-8. The replace handler writes a
  // substitute character for them, where the default would throw.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

// Gives nothing for malformed JSON, an absent key, a value of the wrong type or an unknown method
// or scale; extra keys are ignored. The limits on the request are not tested here but in
// CheckRequest, once DesignRows or DrawDesign is given it.
std::optional<DesignRecord> ParseDesignRecord(const std::string& text) {
  try {
    const auto json = nlohmann::json::parse(text);
    DesignRecord record;
    record.version = json.at("version").get<std::string>();
    record.command = json.at("command").get<std::vector<std::string>>();
    DesignRequest& r = record.request;
    const auto method = DesignMethodNamed(json.at("method").get<std::string>());
    if (!method) return std::nullopt;
    r.method = *method;
    for (const auto& factor : json.at("factors")) {
      Factor f;
      f.name = factor.at("name").get<std::string>();
      const auto scale = factor.at("scale").get<std::string>();
      const auto known = std::find_if(kScales.begin(), kScales.end(),
                                      [&](const ScaleName& s) { return s.name == scale; });
      if (known == kScales.end()) return std::nullopt;
      f.scale = known->scale;
      if (f.scale == FactorScale::Levels) {
        f.levels = factor.at("levels").get<std::vector<std::string>>();
      } else {
        f.lo = factor.at("lo").get<double>();
        f.hi = factor.at("hi").get<double>();
        f.suffix = factor.at("suffix").get<std::string>();
      }
      r.factors.push_back(f);
    }
    r.samples = json.at("samples").get<int64_t>();
    r.levels = json.at("levels").get<int>();
    if (!ParseNumber(json.at("seed").get<std::string>(), r.seed)) return std::nullopt;
    r.maximin = json.at("maximin").get<bool>();
    r.scramble = json.at("scramble").get<bool>();
    r.spread = json.at("spread").get<int64_t>();
    r.secondOrder = json.at("second_order").get<bool>();
    record.rows = json.at("rows").get<int64_t>();
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace trelvane
