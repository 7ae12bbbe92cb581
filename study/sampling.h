// Sampling designs for studies of which inputs matter: a full factorial, Latin hypercubes,
// Sobol' sequences, Morris trajectories and Saltelli's sample for variance-based indices. A
// design is first drawn in the unit cube, then each factor maps its coordinate to a value
// written as the run options accept it, so that a sweep plays the design as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {

enum class FactorScale { Linear, Integer, Log, Levels };

// One input of a design: a run option by its flag name, or any other name, over a range or a
// list of values.
struct Factor {
  std::string name;
  FactorScale scale = FactorScale::Linear;
  double lo = 0.0;
  double hi = 1.0;
  std::string suffix;               // "%" when the range was given in percent
  std::vector<std::string> levels;  // FactorScale::Levels: the values, as written
  bool operator==(const Factor&) const = default;
};

// "NAME=LO:HI", "NAME=LO:HI:int", "NAME=LO:HI:log" or "NAME=a|b|c". A range may be given in
// percent ("minority=10%:40%"). The values of a run option are checked as the option reads
// them. Bad input says what is wrong and what is accepted.
Factor ParseFactor(std::string_view text);

// The value of `factor` at the unit coordinate u in [0, 1], as written in a design. For a run
// option, the text is the option's own spelling of the value.
std::string FactorValue(const Factor& factor, double u);

enum class DesignMethod { Factorial, Lhs, Sobol, Morris, Saltelli };

// The methods by name, one table: "factorial", "lhs", "sobol", "morris", "saltelli".
std::optional<DesignMethod> DesignMethodNamed(std::string_view name);
std::string_view DesignMethodName(DesignMethod method);
// "factorial|lhs|sobol|morris|saltelli"
std::string DesignMethodNames();

struct DesignRequest {
  DesignMethod method = DesignMethod::Lhs;
  std::vector<Factor> factors;
  // Points (lhs, sobol), trajectories (morris) or base samples (saltelli); unused by factorial.
  int64_t samples = 0;
  int levels = 4;  // per numeric factor (factorial), grid levels (morris, even)
  uint64_t seed = 0;
  bool maximin = false;      // lhs: the best of kMaximinCandidates by its smallest distance
  bool scramble = false;     // sobol, saltelli: Matousek's linear scramble and a digital shift
  int64_t spread = 0;        // morris: keep the most spread `samples` of this many candidates
  bool secondOrder = false;  // saltelli: the rows second-order indices need too
  bool operator==(const DesignRequest&) const = default;
};

inline constexpr int kMaximinCandidates = 32;
inline constexpr int64_t kMaxMaximinPoints = 5'000;
inline constexpr int64_t kMaxSpreadCandidates = 2'000;
inline constexpr int64_t kMaxDesignRows = 20'000'000;
inline constexpr int64_t kMaxDesignCells = 50'000'000;  // rows times factors, 400 MB drawn
inline constexpr std::size_t kMaxFactors = 200;
inline constexpr int kMaxLevels = 1'000;

// The rows a request gives: N (lhs, sobol), r (k + 1) (morris), N (k + 2) or N (2k + 2)
// (saltelli), the product of the levels (factorial). Bad input when the request is incomplete
// or beyond the limits above.
int64_t DesignRows(const DesignRequest& request);

// The design in the unit cube: row-major, one row per run, one column per factor. The same
// request always gives the same numbers.
struct UnitDesign {
  std::size_t factors = 0;
  std::vector<double> u;
  int64_t rows() const { return factors == 0 ? 0 : static_cast<int64_t>(u.size() / factors); }
  double At(int64_t row, std::size_t factor) const {
    return u[static_cast<std::size_t>(row) * factors + factor];
  }
};
UnitDesign DrawDesign(const DesignRequest& request);

// The columns a design writes beside its factors: the point's number (from 0) and, in a Morris
// design, its trajectory's. They say where a row sits in the design, not what a run is.
inline constexpr std::string_view kPointColumn = "point";
inline constexpr std::string_view kTrajectoryColumn = "trajectory";
bool IsDesignIndexColumn(std::string_view name);

// The design as CSV: a header of `point`, the factors' names and, for Morris, `trajectory`; then
// one row per point, handed to `write` a block at a time. A row whose run options do not fit
// together (a radius too large for its grid) is bad input naming the row.
void WriteDesignCsv(const DesignRequest& request, const UnitDesign& design,
                    const std::function<void(std::string_view)>& write);

// The record beside a design (`<design>.json`): how it was made.
struct DesignRecord {
  DesignRequest request;
  int64_t rows = 0;
  std::string version;
  std::vector<std::string> command;
};
std::string DesignRecordJson(const DesignRecord& record);
// The record in `text`, or nothing when it is not one.
std::optional<DesignRecord> ParseDesignRecord(const std::string& text);

}  // namespace trelvane
