// Which inputs of a model matter, and how much: Morris's elementary effects, Sobol' indices by
// Saltelli's and Jansen's estimators, and partial rank correlations, each with an interval. The
// responses come from rows that repeat the design's points (replicates); a point's response is
// the mean of its rows, read as the rows stream by, so that memory does not grow with them.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "study/sampling.h"
#include "study/summary.h"

namespace trelvane {

enum class AnalysisMethod { Morris, Sobol, Prcc };

// By name, one table: "morris", "sobol", "prcc".
std::optional<AnalysisMethod> AnalysisMethodNamed(std::string_view name);
std::string_view AnalysisMethodName(AnalysisMethod method);
std::string AnalysisMethodNames();
// What a design is made for: morris -> morris, saltelli -> sobol, the others -> prcc.
AnalysisMethod AnalysisFor(DesignMethod method);

// A design's points as an analysis reads them: each factor's unit coordinate, and which distinct
// combination of values (key) the point has; points with the same values share their rows.
struct DesignPoints {
  std::vector<std::string> factors;
  std::vector<double> unit;  // row-major, one row per point
  std::vector<int32_t> keyOf;
  std::unordered_map<std::string, int32_t> keys;
  int64_t size() const { return static_cast<int64_t>(keyOf.size()); }
  double At(int64_t point, std::size_t factor) const {
    return unit[static_cast<std::size_t>(point) * factors.size() + factor];
  }
};

// The key of a combination of values: numbers by their value ("1.0" and "1" are one), other
// values by their text.
void AppendKey(std::string& key, std::string_view value);

// Reads the design CSV `path` ("-": `in`), named `source` in messages. With its record, the
// unit coordinates are the design's own; without, each factor's values are spread over [0, 1]
// from their smallest to their largest (values that are not numbers in order of appearance).
DesignPoints ReadDesignPoints(const std::string& path, std::string_view source, std::istream& in,
                              const std::optional<DesignRecord>& record);

struct Responses {
  std::vector<double> mean;  // per point
  int64_t rows = 0;
  int64_t fewestReplicates = 0;  // the fewest rows of a point
  int64_t mostReplicates = 0;
  // The share of the response's variance over all rows that lies within points: what the
  // replicates disagree on, which no factor explains.
  double noiseShare = 0.0;
};

// Streams the rows of `path` ("-": `in`): the design's factor columns and `response`. A row is
// matched to the design's points by its values. A missing column, a row that matches no point,
// a response that is not a number, or a point without rows is bad input.
Responses ReadResponses(const DesignPoints& design, const std::string& path,
                        std::string_view source, std::istream& in, std::string_view response);

// Bootstrap resampling for 95 % percentile intervals: `resamples` draws of the units with
// replacement, each from its own seed, spread over `threads` (0: all cores); the same seed gives
// the same intervals on any number of threads.
struct Bootstrap {
  int64_t resamples = 1000;
  uint64_t seed = 0;
  int threads = 0;
};

struct MorrisIndex {
  std::string factor;
  double mu = 0.0;
  double muStar = 0.0;
  double sigma = 0.0;
  Interval muStarInterval;
};

// Elementary effects (y(x + delta e_i) - y(x)) / delta, with delta in unit coordinates, from
// trajectories of k + 1 consecutive points that differ in one factor from one to the next.
std::vector<MorrisIndex> MorrisIndices(const DesignPoints& design, const std::vector<double>& y,
                                       const Bootstrap& bootstrap);

struct SobolIndex {
  std::string factor;
  double s1 = 0.0;
  Interval s1Interval;
  double st = 0.0;
  Interval stInterval;
};
struct SobolPair {
  std::string a, b;
  double s2 = 0.0;
  Interval interval;
};
struct SobolIndices {
  std::vector<SobolIndex> factors;
  std::vector<SobolPair> pairs;  // with second order
  double variance = 0.0;
};

// From Saltelli's sample (per base sample: A, AB_1..AB_k, [BA_1..BA_k,] B): S1 by Saltelli
// (2010), ST by Jansen (1999), S2 by Saltelli (2002).
SobolIndices SobolIndicesOf(const DesignPoints& design, const std::vector<double>& y,
                            bool secondOrder, const Bootstrap& bootstrap);

struct PrccIndex {
  std::string factor;
  double prcc = 0.0;
  Interval interval;  // 95 %, by Fisher's z
};

// Partial rank correlation of each factor with the response, the other factors taken out.
std::vector<PrccIndex> PrccIndices(const DesignPoints& design, const std::vector<double>& y);

// Whether the design's points fit the method; bad input saying what the method needs.
void CheckDesignFor(AnalysisMethod method, const DesignPoints& design,
                    const std::optional<DesignRecord>& record, bool secondOrder);

}  // namespace trelvane
