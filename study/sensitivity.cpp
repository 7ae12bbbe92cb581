/*
 * Turns a played design and its result rows into sensitivity indices with confidence intervals.
 * ReadDesignPoints maps factor values to coordinates and gives each distinct combination of values
 * a key; ReadResponses uses those keys to average the rows of each point into one response. The
 * Morris, Sobol' or partial rank correlation function then works on the points in file order, so
 * that order must be the one the design was drawn in. CheckDesignFor has to pass first, because
 * the index functions divide the points into blocks without checking for a remainder. Morris and
 * Sobol' intervals come from resampling whole trajectories or base samples, the rank correlation's
 * from a formula.
 */
#include "study/sensitivity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <system_error>
#include <thread>

#include "files/csv_reader.h"
#include "files/error.h"
#include "files/fields.h"
#include "files/input.h"
#include "model/random.h"
#include "study/limits.h"

namespace trelvane {
namespace {

struct AnalysisName {
  AnalysisMethod method;
  std::string_view name;
};
// Both name lookups and the list of names read this table, so an analysis is added by one entry
// here. Its order is the order in the list: "morris|sobol|prcc".
constexpr std::array<AnalysisName, 3> kAnalyses{{{AnalysisMethod::Morris, "morris"},
                                                 {AnalysisMethod::Sobol, "sobol"},
                                                 {AnalysisMethod::Prcc, "prcc"}}};

// The longest line of a design or of rows.

// The fields of CSV lines, trimmed: split at commas, or read as RFC 4180 when a line quotes.
// The fields stay valid until the next line.
class FieldSplitter {
 public:
  const std::vector<std::string_view>& Split(std::string_view line, std::string_view source,
                                             std::size_t number) {
    // The returned views point into `line` or into owned_, so both the caller's line and this
    // object must outlive their use.
    views_.clear();
    if (line.find('"') == std::string_view::npos) {
      std::size_t start = 0;
      while (true) {
        const auto comma = line.find(',', start);
        // After the last comma the count is npos - start, which substr cuts to what is left. A
        // trailing comma yields an empty last field: "a,b," has three, so the width checks of the
        // readers count it.
        views_.push_back(Trim(line.substr(start, comma - start)));
        if (comma == std::string_view::npos) return views_;
        start = comma + 1;
      }
    }
    owned_.clear();
    ReadCsv(line, std::string(source) + " line " + std::to_string(number),
            [&](const CsvRecord& record) { owned_ = record.fields; });
    // The views are taken once owned_ is complete; assigning to owned_ afterwards would leave them
    // dangling.
    for (const std::string& field : owned_)
      views_.push_back(Trim(field));
    return views_;
  }

 private:
  std::vector<std::string> owned_;
  std::vector<std::string_view> views_;
};

// Infinities and NaN count as no number here, so one bad cell cannot spread through the means and
// sums built later.
std::optional<double> Number(std::string_view text) {
  double value = 0.0;
  if (!ParseNumber(text, value) || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The number of a value, a '%' after it allowed.
std::optional<double> NumberOf(std::string_view text) {
  // The sign is dropped without dividing by 100: "25%" reads as 25.
  if (text.ends_with('%')) text.remove_suffix(1);
  return Number(text);
}

std::string Where(std::string_view source, std::size_t line) {
  return std::string(source) + " line " + std::to_string(line);
}

// How one factor's values become unit coordinates.
class FactorReader {
 public:
  FactorReader(std::string name, const Factor* factor) : name_(std::move(name)), factor_(factor) {
    if (factor_ != nullptr && factor_->scale == FactorScale::Levels) {
      for (std::size_t i = 0; i < factor_->levels.size(); ++i)
        levels_.emplace(factor_->levels[i], static_cast<double>(i));
    }
  }

  // The value's coordinate: the design's own with its record, else its number or its order.
  double Read(std::string_view text, std::string_view source, std::size_t line) {
    if (factor_ != nullptr && factor_->scale == FactorScale::Levels) {
      const auto level = levels_.find(std::string(text));
      if (level == levels_.end()) throw Unknown(text, Where(source, line));
      // Levels are spaced evenly by their place in the list: in "a|b|c", "b" has index 1 and reads
      // as 1 / 2 = 0.5.
      return level->second / static_cast<double>(levels_.size() - 1);
    }
    const auto number = NumberOf(text);
    if (factor_ != nullptr) {
      if (!number) throw Unknown(text, Where(source, line));
      if (factor_->scale == FactorScale::Log) {
        // The position is measured between the logarithms: for 1 to 100, the value 10 gives 0.5.
        return (std::log(*number) - std::log(factor_->lo)) /
               (std::log(factor_->hi) - std::log(factor_->lo));
      }
      // Linear and integer ranges share this: 3 in a range of 2 to 6 gives 1 / 4 = 0.25.
      return (*number - factor_->lo) / (factor_->hi - factor_->lo);
    }
    // The two flags last for the whole column, so a mix is caught at the first value of the second
    // kind, however far down it comes. Ordinals given to words would otherwise share one axis with
    // real numbers.
    if (number) {
      numbers_ = true;
    } else {
      words_ = true;
    }
    if (numbers_ && words_) {
      throw BadInput(Where(source, line) + ": the factor " + Quote(name_) +
                     " mixes numbers and words; analyze it with the design's record beside it");
    }
    if (number) return *number;
    // A new word takes the next ordinal, from 0 in order of first appearance; a known word keeps
    // the one it has, since emplace leaves an existing entry alone.
    const auto [at, fresh] =
        levels_.emplace(std::string(text), static_cast<double>(levels_.size()));
    return at->second;
  }

  // Without a record: the span of the values read, to spread them over [0, 1].
  bool Spread() const { return factor_ == nullptr; }

 private:
  Problem Unknown(std::string_view text, const std::string& where) const {
    return BadInput(where + ": " + Quote(text) + " is no value of the factor " + Quote(name_) +
                    " as its record describes it");
  }
  std::string name_;
  const Factor* factor_;
  std::unordered_map<std::string, double> levels_;
  bool numbers_ = false;
  bool words_ = false;
};

// Rescales one column in place, so it has to run after the last point is read: 10, 20, 40 become
// 0, 1/3, 1.
void SpreadOverUnit(DesignPoints& d, std::size_t factor) {
  const std::size_t k = d.factors.size();
  double lo = INFINITY, hi = -INFINITY;
  for (int64_t p = 0; p < d.size(); ++p) {
    lo = std::min(lo, d.At(p, factor));
    hi = std::max(hi, d.At(p, factor));
  }
  // A column with a single value would divide 0 by 0; a span of 1 makes all its coordinates 0
  // instead.
  const double span = hi > lo ? hi - lo : 1.0;
  for (int64_t p = 0; p < d.size(); ++p) {
    double& u = d.unit[static_cast<std::size_t>(p) * k + factor];
    u = (u - lo) / span;
  }
}

// The columns of `header` that hold `names`, with '-' and '_' taken as one.
std::vector<std::size_t> ColumnsOf(const std::vector<std::string>& header,
                                   const std::vector<std::string>& names, std::string_view source) {
  // A header "end-like-share" thus matches the name "end_like_share"; case still counts.
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const char x = a[i] == '_' ? '-' : a[i];
      const char y = b[i] == '_' ? '-' : b[i];
      if (x != y) return false;
    }
    return true;
  };
  std::vector<std::size_t> columns;
  for (const std::string& name : names) {
    const auto at = std::find_if(header.begin(), header.end(),
                                 [&](const std::string& h) { return same(h, name); });
    if (at == header.end()) {
      throw BadInput(std::string(source) + " has no column " + Quote(name) +
                     "; it needs the design's factor columns and the response column");
    }
    columns.push_back(static_cast<std::size_t>(at - header.begin()));
  }
  return columns;
}

// ---- Bootstrap ----

// How many times a resample draws each unit; the statistics run over the units in order, each
// as often as it was drawn, so that they read the responses in order.
using Counts = std::vector<uint32_t>;

// Runs `statistics` on `resamples` draws of `units` units with replacement, draw b seeded from
// (seed, b) alone; returns the statistics of every draw, draw by draw.
std::vector<std::vector<double>> Resample(
    int64_t units, const Bootstrap& bootstrap,
    const std::function<std::vector<double>(const Counts&)>& statistics) {
  std::vector<std::vector<double>> results(static_cast<std::size_t>(bootstrap.resamples));
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto threads =
      static_cast<int64_t>(std::min<int64_t>(bootstrap.threads > 0 ? bootstrap.threads : cores,
                                             std::max<int64_t>(1, bootstrap.resamples)));
  // Each worker takes every `threads`-th draw: with 3 threads and 8 draws, worker 0 does 0, 3, 6,
  // worker 1 does 1, 4, 7 and worker 2 does 2, 5. The slots in `results` exist beforehand and each
  // is written by one worker, so no lock is needed.
  auto work = [&](int64_t first) {
    Counts counts(static_cast<std::size_t>(units));
    Random random;
    const Divisor n(static_cast<uint64_t>(units));
    for (int64_t b = first; b < bootstrap.resamples; b += threads) {
      random.Seed(SplitMix64(SplitMix64(bootstrap.seed) ^ static_cast<uint64_t>(b)));
      // The buffer is reused between draws. After the loop below the counts add up to `units`,
      // which lets SobolStatistics divide by the number of units.
      std::fill(counts.begin(), counts.end(), 0u);
      for (int64_t draw = 0; draw < units; ++draw)
        ++counts[random.UniformInt(n)];
      results[static_cast<std::size_t>(b)] = statistics(counts);
    }
  };
  std::vector<std::thread> pool;
  try {
    for (int64_t t = 1; t < threads; ++t)
      pool.emplace_back(work, t);
  } catch (const std::system_error&) {
    // Threads already started must be joined before the exception leaves, since destroying a
    // joinable std::thread ends the program. They finish their share of draws first.
    for (std::thread& thread : pool)
      thread.join();
    throw Exhausted("the bootstrap could not start " + std::to_string(threads) +
                    " threads; ask for fewer");
  }
  // The calling thread is worker 0, so one thread fewer than `threads` is started.
  work(0);
  for (std::thread& thread : pool)
    thread.join();
  return results;
}

// The 95 % percentile interval of statistic `s` over the draws.
Interval Percentiles(const std::vector<std::vector<double>>& draws, std::size_t s) {
  std::vector<double> values;
  for (const auto& draw : draws) {
    // A draw can have no finite statistic, such as a Sobol' index when its resampled responses are
    // all equal. Leaving it out also keeps NaN away from the sort, whose ordering it would break.
    if (std::isfinite(draw[s])) values.push_back(draw[s]);
  }
  if (values.empty()) return {NAN, NAN};
  std::sort(values.begin(), values.end());
  auto at = [&](double q) {
    // Interpolates between neighbours in the sorted values: with 101 draws the lower bound sits at
    // 0.025 * 100 = 2.5, halfway between values[2] and values[3], and the upper at 97.5.
    const double position = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(position));
    // Keeps the upper neighbour inside the array when the position is the last element, as with a
    // single value.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double f = position - static_cast<double>(below);
    return values[below] + f * (values[above] - values[below]);
  };
  const double tail = 0.025;
  return {at(tail), at(1.0 - tail)};
}

// Every unit once: the estimate itself.
Counts Once(int64_t n) {
  return Counts(static_cast<std::size_t>(n), 1u);
}

// ---- Morris ----

// Per trajectory, per factor: its elementary effect.
std::vector<std::vector<double>> ElementaryEffects(const DesignPoints& d,
                                                   const std::vector<double>& y) {
  const std::size_t k = d.factors.size();
  const int64_t trajectories = d.size() / static_cast<int64_t>(k + 1);
  std::vector<std::vector<double>> effects(static_cast<std::size_t>(trajectories),
                                           std::vector<double>(k, NAN));
  for (int64_t t = 0; t < trajectories; ++t) {
    for (std::size_t step = 1; step <= k; ++step) {
      const int64_t p = t * static_cast<int64_t>(k + 1) + static_cast<int64_t>(step);
      std::size_t moved = k;
      int changes = 0;
      for (std::size_t i = 0; i < k; ++i) {
        if (std::abs(d.At(p, i) - d.At(p - 1, i)) > 1e-12) {
          moved = i;
          ++changes;
        }
      }
      // The count is tested first because `moved` is still k, past the end of the row, when
      // nothing changed. The NaN test then rejects a factor that moves twice in one trajectory.
      if (changes != 1 || !std::isnan(effects[static_cast<std::size_t>(t)][moved])) {
        throw BadInput("points " + std::to_string(p - 1) + " and " + std::to_string(p) +
                       " of the design differ in " + std::to_string(changes) +
                       " factors; Morris's trajectories move one factor at a time, each once");
      }
      // The sign of the step matters: a response falling from 5 to 3 while the coordinate falls
      // from 1 to 1/3 is an effect of -2 / (-2/3) = 3.
      const double delta = d.At(p, moved) - d.At(p - 1, moved);
      effects[static_cast<std::size_t>(t)][moved] =
          (y[static_cast<std::size_t>(p)] - y[static_cast<std::size_t>(p - 1)]) / delta;
    }
  }
  return effects;
}

// mu, mu*, sigma of each factor over the trajectories, each `counts` times.
std::array<std::vector<double>, 3> MorrisMoments(const std::vector<std::vector<double>>& effects,
                                                 const Counts& counts, std::size_t k) {
  std::array<std::vector<double>, 3> out{std::vector<double>(k), std::vector<double>(k),
                                         std::vector<double>(k)};
  for (std::size_t i = 0; i < k; ++i) {
    Moments m;
    double absolute = 0.0;
    for (std::size_t t = 0; t < counts.size(); ++t) {
      const double e = effects[t][i];
      // A trajectory drawn c times enters c times, so mean and deviation are those of the
      // resample; one not drawn adds nothing.
      for (uint32_t c = 0; c < counts[t]; ++c)
        m.Add(e);
      absolute += counts[t] * std::abs(e);
    }
    out[0][i] = m.mean;
    // Absolute effects do not cancel: 2 and -2 give a mu of 0 but a mu* of 2, which reveals a
    // factor whose influence changes direction.
    out[1][i] = absolute / static_cast<double>(m.n);
    out[2][i] = m.Sd();
  }
  return out;
}

// ---- Sobol ----

struct SaltelliBlocks {
  std::size_t k;
  std::size_t perSample;
  const std::vector<double>& y;
  double At(int64_t sample, std::size_t row) const {
    return y[static_cast<std::size_t>(sample) * perSample + row];
  }
  double A(int64_t j) const { return At(j, 0); }
  double AB(int64_t j, std::size_t i) const { return At(j, 1 + i); }
  // Valid only in the longer layout; in the short one this index reaches B or runs into the next
  // sample.
  double BA(int64_t j, std::size_t i) const { return At(j, 1 + k + i); }
  double B(int64_t j) const { return At(j, perSample - 1); }
};

// S1 (k), ST (k), then S2 of each pair (i < j) over the base samples, each `counts` times, in
// one pass in the order of the rows.
std::vector<double> SobolStatistics(const SaltelliBlocks& s, const Counts& counts,
                                    bool secondOrder) {
  // Take four base samples (A, B) = (0,0), (0,1), (1,0), (1,1) and a response equal to its one
  // factor, so that AB equals B. The first-order sum is 1, the total sum 2 and the variance 0.25,
  // giving S1 = 1/4/0.25 = 1 and ST = 2/8/0.25 = 1.
  const std::size_t k = s.k;
  // The number of units also equals the number of draws, as Resample makes as many draws as there
  // are units and Once counts each one time.
  const auto n = static_cast<double>(counts.size());
  const std::size_t pairs = secondOrder ? k * (k - 1) / 2 : 0;
  std::vector<double> sums(2 * k + pairs, 0.0);
  double sum = 0.0, sumAB = 0.0;
  for (std::size_t j = 0; j < counts.size(); ++j) {
    if (counts[j] == 0) continue;
    const double c = counts[j];
    const auto at = static_cast<int64_t>(j);
    const double a = s.A(at), b = s.B(at);
    sum += c * (a + b);
    sumAB += c * a * b;
    for (std::size_t i = 0; i < k; ++i) {
      const double ab = s.AB(at, i);
      sums[i] += c * b * (ab - a);
      sums[k + i] += c * (a - ab) * (a - ab);
    }
    // Without second order `pairs` is 0, so BA is never read from a layout that lacks it. x
    // numbers the pairs (0,1), (0,2), ..., (1,2), ...; the output loop below and SobolIndicesOf
    // must keep that order.
    for (std::size_t p = 0, x = 0; x < pairs && p < k; ++p) {
      for (std::size_t q = p + 1; q < k; ++q, ++x)
        sums[2 * k + x] += c * s.BA(at, p) * s.AB(at, q);
    }
  }
  // The variance of all the A and B responses, about their mean.
  const double mean = sum / (2.0 * n);
  double squares = 0.0;
  for (std::size_t j = 0; j < counts.size(); ++j) {
    const auto at = static_cast<int64_t>(j);
    squares +=
        counts[j] * ((s.A(at) - mean) * (s.A(at) - mean) + (s.B(at) - mean) * (s.B(at) - mean));
  }
  // Taken anew for each resample, so the intervals also reflect the uncertainty of the variance.
  // If a resample's variance is 0, the divisions below give non-finite values, which Percentiles
  // drops.
  const double variance = squares / (2.0 * n);
  std::vector<double> out(2 * k + pairs);
  for (std::size_t i = 0; i < k; ++i) {
    out[i] = sums[i] / n / variance;
    out[k + i] = sums[k + i] / (2.0 * n) / variance;
  }
  for (std::size_t p = 0, x = 0; x < pairs; ++p) {
    for (std::size_t q = p + 1; q < k; ++q, ++x)
      out[2 * k + x] = (sums[2 * k + x] - sumAB) / n / variance - out[p] - out[q];
  }
  return out;
}

// ---- PRCC ----

// Ranks from 1, ties given their mean rank.
std::vector<double> Ranks(const std::vector<double>& values) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(values.size());
  // Each round takes one run of equal values, places i to j in sorted order. For 3, 1, 3 the value
  // 1 gets rank 1 and the two 3s, at places 1 and 2, both get (1 + 2) / 2 + 1 = 2.5.
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]])
      ++j;
    const double mean = (static_cast<double>(i) + static_cast<double>(j)) / 2.0 + 1.0;
    for (std::size_t t = i; t <= j; ++t)
      ranks[order[t]] = mean;
    i = j + 1;
  }
  return ranks;
}

// The inverse of a symmetric positive definite matrix (Gauss-Jordan with partial pivots);
// nothing when it is singular.
std::optional<std::vector<double>> Inverse(std::vector<double> a, std::size_t n) {
  std::vector<double> inv(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    inv[i * n + i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    // The largest remaining entry of the column becomes the pivot, which limits rounding error; if
    // even that is nearly 0, the column depends on the earlier ones.
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::abs(a[r * n + c]) > std::abs(a[pivot * n + c])) pivot = r;
    }
    if (std::abs(a[pivot * n + c]) < 1e-12) return std::nullopt;
    for (std::size_t j = 0; j < n; ++j) {
      std::swap(a[c * n + j], a[pivot * n + j]);
      std::swap(inv[c * n + j], inv[pivot * n + j]);
    }
    // Copied first because the loop overwrites this very element when j reaches c; `f` below is
    // copied for the same reason.
    const double scale = a[c * n + c];
    for (std::size_t j = 0; j < n; ++j) {
      a[c * n + j] /= scale;
      inv[c * n + j] /= scale;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r * n + c];
      for (std::size_t j = 0; j < n; ++j) {
        a[r * n + j] -= f * a[c * n + j];
        inv[r * n + j] -= f * inv[c * n + j];
      }
    }
  }
  return inv;
}

}  // namespace

std::optional<AnalysisMethod> AnalysisMethodNamed(std::string_view name) {
  for (const AnalysisName& a : kAnalyses) {
    if (a.name == name) return a.method;
  }
  return std::nullopt;
}

std::string_view AnalysisMethodName(AnalysisMethod method) {
  for (const AnalysisName& a : kAnalyses) {
    if (a.method == method) return a.name;
  }
  // Reached just for a value that the table does not list.
  return "?";
}

std::string AnalysisMethodNames() {
  std::string names;
  for (const AnalysisName& a : kAnalyses)
    names += (names.empty() ? "" : "|") + std::string(a.name);
  return names;
}

// A design drawn from a Sobol' sequence goes to rank correlation, not to the Sobol' analysis:
// those indices need the A, AB and B blocks that a Saltelli design has. Factorial and Latin
// hypercube designs end there too.
AnalysisMethod AnalysisFor(DesignMethod method) {
  if (method == DesignMethod::Morris) return AnalysisMethod::Morris;
  if (method == DesignMethod::Saltelli) return AnalysisMethod::Sobol;
  return AnalysisMethod::Prcc;
}

// Appends one value so that equal numbers match however they are written: "0.5" and "0.50" give
// the same bytes. Numbers have a fixed length and words end in a zero byte, each behind its own
// tag, so the joined values "ab", "c" cannot be taken for "a", "bc". Design and rows must both
// build their keys here.
void AppendKey(std::string& key, std::string_view value) {
  double number = 0.0;
  if (ParseNumber(value, number)) {
    // The two zeros compare equal but differ in their bytes, so without this they would make
    // different keys.
    if (number == 0.0) number = 0.0;  // -0 is 0
    char bytes[sizeof number];
    std::memcpy(bytes, &number, sizeof number);
    key += '\x01';
    key.append(bytes, sizeof bytes);
    return;
  }
  key += '\x02';
  key += value;
  key += '\0';
}

DesignPoints ReadDesignPoints(const std::string& path, std::string_view source, std::istream& in,
                              const std::optional<DesignRecord>& record) {
  DesignPoints d;
  std::vector<FactorReader> readers;
  std::vector<std::size_t> factorColumns;  // where each factor sits among the columns
  std::size_t width = 0;
  std::string key;
  FieldSplitter splitter;
  ForEachLine(source, path, in, kMaxTableLine, [&](std::string_view line, std::size_t number) {
    if (Trim(line).empty()) return;
    const auto& fields = splitter.Split(line, source, number);
    // The first line that is not blank is the header; a width of 0 means it has not been seen yet.
    if (width == 0) {
      width = fields.size();
      for (std::size_t c = 0; c < fields.size(); ++c) {
        // Index columns stay out of the factors and the keys, so the rows need not carry them to
        // be matched.
        if (IsDesignIndexColumn(fields[c])) continue;
        d.factors.emplace_back(fields[c]);
        factorColumns.push_back(c);
      }
      if (record) {
        std::vector<std::string> names;
        for (const Factor& f : record->request.factors)
          names.push_back(f.name);
        // The order counts as well, because the readers pair columns with the record's factors by
        // position.
        if (names != d.factors) {
          throw BadInput(std::string(source) + ": its columns are not the factors its record " +
                         "names; the record beside it belongs to another design");
        }
      }
      for (std::size_t i = 0; i < d.factors.size(); ++i) {
        readers.emplace_back(d.factors[i], record ? &record->request.factors[i] : nullptr);
      }
      return;
    }
    if (fields.size() != width) {
      throw BadInput(Where(source, number) + ": " + std::to_string(fields.size()) + " values for " +
                     std::to_string(width) + " columns");
    }
    key.clear();
    for (std::size_t i = 0; i < factorColumns.size(); ++i) {
      const std::string_view value = fields[factorColumns[i]];
      d.unit.push_back(readers[i].Read(value, source, number));
      AppendKey(key, value);
    }
    // Points with the same values share a key: if the first and third of three points are equal,
    // keyOf is 0, 1, 0. Keys are numbered without gaps, so ReadResponses can use them as indices.
    const auto [at, fresh] = d.keys.emplace(key, static_cast<int32_t>(d.keys.size()));
    d.keyOf.push_back(at->second);
  });
  if (d.factors.empty()) {
    throw BadInput(std::string(source) + " is empty; a design's first line names its factors");
  }
  if (d.keyOf.empty()) throw BadInput(std::string(source) + " holds no points");
  if (record && record->rows != d.size()) {
    throw BadInput(std::string(source) + " holds " + std::to_string(d.size()) +
                   " points where its record says " + std::to_string(record->rows) +
                   "; the design was cut or changed");
  }
  // Runs after the last row because the span of a column is known only then. Factors with a record
  // already have their final coordinates.
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (readers[i].Spread()) SpreadOverUnit(d, i);
  }
  return d;
}

Responses ReadResponses(const DesignPoints& design, const std::string& path,
                        std::string_view source, std::istream& in, std::string_view response) {
  // Rows gather by key rather than by point, so they may come in any order and in any number per
  // point, and equal points share their rows.
  std::vector<Moments> keys(design.keys.size());
  std::vector<std::size_t> columns;
  std::size_t responseColumn = 0;
  std::size_t width = 0;
  std::string key;
  Responses out;
  FieldSplitter splitter;
  ForEachLine(source, path, in, kMaxTableLine, [&](std::string_view line, std::size_t number) {
    if (Trim(line).empty()) return;
    const auto& fields = splitter.Split(line, source, number);
    if (width == 0) {
      width = fields.size();
      std::vector<std::string> names = design.factors;
      names.emplace_back(response);
      columns = ColumnsOf(std::vector<std::string>(fields.begin(), fields.end()), names, source);
      // The response was put last in `names`, so its column comes last. It is removed from
      // `columns` to keep the key to the factors, in the design's order even if the rows order
      // them differently.
      responseColumn = columns.back();
      columns.pop_back();
      return;
    }
    if (fields.size() != width) {
      throw BadInput(Where(source, number) + ": " + std::to_string(fields.size()) + " values for " +
                     std::to_string(width) + " columns");
    }
    key.clear();
    for (const std::size_t c : columns)
      AppendKey(key, fields[c]);
    const auto point = design.keys.find(key);
    if (point == design.keys.end()) {
      throw BadInput(Where(source, number) + " matches no point of the design by its factor " +
                     "values; were these rows played from it?");
    }
    const auto y = Number(fields[responseColumn]);
    if (!y && Trim(fields[responseColumn]).empty()) {
      // The one value a run leaves empty: Moran's I of a grid all in one group.
      throw BadInput(Where(source, number) + ": the response " + Quote(response) +
                     " is empty there: that run's grid was all in one group, where Moran's I is "
                     "not defined; choose a response every run has, such as end_like_share");
    }
    if (!y) {
      throw BadInput(Where(source, number) + ": the response " + Quote(response) + " is " +
                     Quote(fields[responseColumn]) + ", not a finite number");
    }
    keys[static_cast<std::size_t>(point->second)].Add(*y);
    ++out.rows;
  });
  if (width == 0) throw BadInput(std::string(source) + " is empty; it needs a header and rows");
  // Points, by how many rows they got.
  out.mean.resize(static_cast<std::size_t>(design.size()));
  // Starts at the top so that the first count replaces it; every key has a row by the time it is
  // used.
  out.fewestReplicates = INT64_MAX;
  for (int64_t p = 0; p < design.size(); ++p) {
    const Moments& m = keys[static_cast<std::size_t>(design.keyOf[static_cast<std::size_t>(p)])];
    if (m.n == 0) {
      // Counts all the keys without rows, so that the message tells a single gap from a sweep that
      // stopped early.
      int64_t missing = 0;
      for (const Moments& other : keys)
        missing += other.n == 0 ? 1 : 0;
      throw BadInput(std::string(source) + ": no row has the values of point " + std::to_string(p) +
                     " of the design (" + std::to_string(missing) + " of " +
                     std::to_string(keys.size()) +
                     " distinct points have none); every point needs one row or more");
    }
    out.mean[static_cast<std::size_t>(p)] = m.mean;
  }
  // Within the points, and over all rows: the points' moments merged.
  Moments all;
  double within = 0.0;
  for (const Moments& m : keys) {
    out.fewestReplicates = std::min(out.fewestReplicates, m.n);
    out.mostReplicates = std::max(out.mostReplicates, m.n);
    // Summed over keys, so a repeated point is not counted twice. If two points got the responses
    // 1, 3 and 5, 7, the squares within are 2 + 2 = 4 and those over all rows 20: a noise share of
    // 0.2. With one row per point the share is 0 because nothing is repeated, whatever the noise.
    within += m.m2;
    all.Merge(m);
  }
  out.noiseShare = all.m2 > 0.0 ? within / all.m2 : 0.0;
  return out;
}

// Expects whole trajectories of k + 1 points, as CheckDesignFor requires; a remainder would be
// left out silently.
std::vector<MorrisIndex> MorrisIndices(const DesignPoints& design, const std::vector<double>& y,
                                       const Bootstrap& bootstrap) {
  const std::size_t k = design.factors.size();
  const auto effects = ElementaryEffects(design, y);
  const auto trajectories = static_cast<int64_t>(effects.size());
  const auto moments = MorrisMoments(effects, Once(trajectories), k);
  const auto draws = Resample(trajectories, bootstrap, [&](const Counts& counts) {
    // Element 1 is mu*, so the interval belongs to mu* and not to mu or sigma.
    return MorrisMoments(effects, counts, k)[1];
  });
  std::vector<MorrisIndex> out;
  for (std::size_t i = 0; i < k; ++i) {
    out.push_back(
        {design.factors[i], moments[0][i], moments[1][i], moments[2][i], Percentiles(draws, i)});
  }
  return out;
}

// `secondOrder` sets the block length and must match how the design was drawn. The number of
// points cannot always tell: with k = 2, 12 points divide into 3 samples of 4 as well as 2 of 6.
SobolIndices SobolIndicesOf(const DesignPoints& design, const std::vector<double>& y,
                            bool secondOrder, const Bootstrap& bootstrap) {
  const std::size_t k = design.factors.size();
  const SaltelliBlocks blocks{k, secondOrder ? 2 * k + 2 : k + 2, y};
  const auto samples = design.size() / static_cast<int64_t>(blocks.perSample);
  const Counts all = Once(samples);
  Moments moments;
  for (int64_t j = 0; j < samples; ++j) {
    moments.Add(blocks.A(j));
    moments.Add(blocks.B(j));
  }
  // Written as a negation so that a NaN variance is refused too. Resamples can still have no
  // variance; those are handled in Percentiles.
  if (!(moments.m2 > 0.0)) {
    throw BadInput(
        "the response takes one value on all the base samples; its variance, which "
        "Sobol' indices divide, is 0");
  }
  const std::vector<double> estimate = SobolStatistics(blocks, all, secondOrder);
  const auto draws = Resample(samples, bootstrap, [&](const Counts& counts) {
    return SobolStatistics(blocks, counts, secondOrder);
  });
  SobolIndices out;
  out.variance = moments.m2 / static_cast<double>(moments.n);
  for (std::size_t i = 0; i < k; ++i) {
    out.factors.push_back({design.factors[i], estimate[i], Percentiles(draws, i), estimate[k + i],
                           Percentiles(draws, k + i)});
  }
  // The pairs follow the k first-order and k total indices: for k = 3, places 6, 7 and 8 hold
  // (0,1), (0,2) and (1,2).
  std::size_t s = 2 * k;
  for (std::size_t a = 0; secondOrder && a < k; ++a) {
    for (std::size_t b = a + 1; b < k; ++b, ++s) {
      out.pairs.push_back(
          {design.factors[a], design.factors[b], estimate[s], Percentiles(draws, s)});
    }
  }
  return out;
}

// Correlates each factor with the response by rank while holding the other factors fixed, which
// the inverse of their joint matrix gives at once. The response is the last variable, index k.
std::vector<PrccIndex> PrccIndices(const DesignPoints& design, const std::vector<double>& y) {
  const std::size_t k = design.factors.size();
  const auto n = static_cast<std::size_t>(design.size());
  std::vector<std::vector<double>> ranks;
  for (std::size_t i = 0; i < k; ++i) {
    std::vector<double> column(n);
    for (std::size_t p = 0; p < n; ++p)
      column[p] = design.At(static_cast<int64_t>(p), i);
    ranks.push_back(Ranks(column));
  }
  ranks.push_back(Ranks(y));
  const std::size_t m = k + 1;
  // Correlations of the ranks.
  std::vector<double> mean(m, 0.0), c(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    mean[i] = std::accumulate(ranks[i].begin(), ranks[i].end(), 0.0) / static_cast<double>(n);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = i; j < m; ++j) {
      double sum = 0.0;
      for (std::size_t p = 0; p < n; ++p)
        sum += (ranks[i][p] - mean[i]) * (ranks[j][p] - mean[j]);
      // The sums are not divided by n or by deviations: those scales cancel in the ratio that
      // gives r below.
      c[i * m + j] = c[j * m + i] = sum;
    }
  }
  for (std::size_t i = 0; i < m; ++i) {
    // A constant variable has a row of zeros, which Inverse would also refuse, but the error would
    // then blame factors tied together instead of naming this one.
    if (!(c[i * m + i] > 0.0)) {
      throw BadInput(i < k ? "the factor " + Quote(design.factors[i]) + " takes one value only"
                           : std::string("the response takes one value only"));
    }
  }
  const auto inverse = Inverse(c, m);
  if (!inverse) {
    throw BadInput(
        "the factors' values are linearly tied to one another; partial correlations "
        "need factors that vary independently");
  }
  const auto& p = *inverse;
  const double z = kZ95;
  // Each of the k - 1 factors held fixed costs one observation. At the minimum of k + 4 points
  // that CheckDesignFor demands, the root is taken of 2, so the standard error is about 0.71.
  const double se = 1.0 / std::sqrt(static_cast<double>(n) - 3.0 - static_cast<double>(k - 1));
  std::vector<PrccIndex> out;
  for (std::size_t i = 0; i < k; ++i) {
    // Rounding can carry the ratio slightly past 1 in size, hence the clamp.
    const double r = std::clamp(-p[i * m + k] / std::sqrt(p[i * m + i] * p[k * m + k]), -1.0, 1.0);
    // The interval is built on the atanh scale, where the spread hardly depends on r, and tanh
    // brings it back inside -1 to 1. The tighter clamp keeps atanh finite when r is exactly 1 or
    // -1.
    const double centre = std::atanh(std::clamp(r, -0.999999999999, 0.999999999999));
    out.push_back({design.factors[i], r, {std::tanh(centre - z * se), std::tanh(centre + z * se)}});
  }
  return out;
}

// Refuses a design the analysis cannot use. With a record the method that made it must fit;
// without one only the number of points can be checked, so a wrong design of a fitting size passes
// here.
void CheckDesignFor(AnalysisMethod method, const DesignPoints& design,
                    const std::optional<DesignRecord>& record, bool secondOrder) {
  const auto k = static_cast<int64_t>(design.factors.size());
  const int64_t points = design.size();
  const std::string has =
      "the design has " + std::to_string(points) + " points of " + std::to_string(k) + " factors";
  if (record) {
    const DesignMethod made = record->request.method;
    const bool fits = method == AnalysisMethod::Morris ? made == DesignMethod::Morris
                      : method == AnalysisMethod::Sobol
                          ? made == DesignMethod::Saltelli
                          : made != DesignMethod::Morris && made != DesignMethod::Saltelli;
    if (!fits) {
      throw BadInput("the " + std::string(AnalysisMethodName(method)) + " analysis needs " +
                     (method == AnalysisMethod::Morris  ? "a morris design"
                      : method == AnalysisMethod::Sobol ? "a saltelli design"
                                                        : "a factorial, lhs or sobol design") +
                     "; this one was made by " + std::string(DesignMethodName(made)));
    }
  }
  switch (method) {
    case AnalysisMethod::Morris:
      // One trajectory would give a single effect per factor, with no spread to estimate. For k =
      // 3 the smallest design is 2 * 4 = 8 points.
      if (points % (k + 1) != 0 || points / (k + 1) < 2) {
        throw BadInput("Morris's analysis needs 2 trajectories or more of k + 1 = " +
                       std::to_string(k + 1) + " points; " + has);
      }
      return;
    case AnalysisMethod::Sobol: {
      const int64_t per = secondOrder ? 2 * k + 2 : k + 2;
      if (points % per != 0 || points / per < 2) {
        throw BadInput("Sobol' indices need 2 base samples or more of " + std::to_string(per) +
                       " points (" + (secondOrder ? "2k + 2" : "k + 2") + "); " + has);
      }
      return;
    }
    case AnalysisMethod::Prcc:
      // Keeps the term under the root in PrccIndices positive.
      if (points < k + 4) {
        throw BadInput("partial rank correlations need k + 4 = " + std::to_string(k + 4) +
                       " points or more; " + has);
      }
      return;
  }
}

}  // namespace trelvane
