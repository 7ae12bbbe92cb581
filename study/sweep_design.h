// The runs of a sweep: every combination of value lists crossed with replicates, or the rows of
// a design file. Each run has a stable id, its index in the design, and a seed derived from the
// sweep's base seed and that id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "study/limits.h"
#include "study/settings.h"

namespace trelvane {

// seed(id) = SplitMix64(SplitMix64(base) XOR id): the master seed of run `id`, as
// `trelvane-cli run --seed` takes it.
uint64_t SweepRunSeed(uint64_t baseSeed, uint64_t runId);

// One row of a design file: the settings of a run, and its seed when the row fixes it (a sweep's
// own output used as a design replays its runs).
struct DesignRow {
  Settings settings;
  std::optional<uint64_t> seed;
  std::optional<int64_t> replicate;
  bool operator==(const DesignRow&) const = default;
};

class SweepDesign {
 public:
  // Every combination of the values of each knob (one list per knob, in Knobs() order, the
  // first varying slowest), each repeated `replicates` times in a row. Bad input when a
  // combination does not fit together (a radius too large for its grid, say).
  static SweepDesign Crossed(std::vector<std::vector<Settings>> lists, int64_t replicates);
  // The rows of a design file, each repeated `replicates` times in a row.
  static SweepDesign FromRows(std::vector<DesignRow> rows, int64_t replicates);

  int64_t size() const { return size_; }
  Settings At(int64_t runId) const;
  // 0 .. replicates - 1: which repetition of its combination or row the run is (a replayed
  // output's rows keep theirs).
  int64_t Replicate(int64_t runId) const;
  // The master seed of the run: the row's own, or SweepRunSeed(baseSeed, runId).
  uint64_t SeedOf(int64_t runId, uint64_t baseSeed) const;
  // The knobs that vary between runs (command-line names, Knobs() order).
  std::vector<std::string> VaryingOptions() const;
  // Every option's values as lines of text handed to `line`: the replicates, then each knob's
  // list or each row's values. Two designs with the same lines play the same runs.
  void WriteValues(const std::function<void(std::string_view)>& line) const;

 private:
  void CheckCombinations() const;
  // Resolves every combination of the lists of `flags` on `base`.
  void CheckCrossed(std::initializer_list<std::string_view> flags, const Settings& base) const;
  static std::size_t Index(std::string_view flag);

  std::vector<std::vector<Settings>> lists_;
  int64_t replicates_ = 1;
  std::vector<DesignRow> rows_;
  bool fromRows_ = false;
  int64_t size_ = 0;
};

// A design file (CSV): a header naming knobs by their command-line names (with '-' or '_'), then
// one run per row; knobs without a column keep their value in `base` (the defaults unless given
// beside the design). A sweep's output is a design too: its result columns are ignored, and its
// `seed` and `replicate` columns are kept by each row's run. Faults are bad input, named
// `source` (e.g. "--design: 'd.csv'") and the line; so is a column of a knob in `fixed`, whose
// value was given beside the design.
std::vector<DesignRow> ParseDesignCsv(std::string_view text, std::string_view source,
                                      const Settings& base = {},
                                      std::span<const Knob* const> fixed = {});

// The runs of a sweep as the command line gives them: a value list for each knob (Knobs() order;
// none keeps the default), every combination `replicates` times. Bad input when they make more
// than kMaxRuns runs or a combination does not fit together.
SweepDesign DesignOfLists(std::span<const std::optional<std::string>> lists, int64_t replicates);
// The rows of the design file `file` whose text is `text`, each `replicates` times; a design that
// replays runs (a seed or replicate column) takes no replicates. `lists` (Knobs() order) are the
// options given beside the design: one value each, which every run of the design takes.
SweepDesign DesignOfText(std::string_view text, const std::string& file, int64_t replicates,
                         std::span<const std::optional<std::string>> lists = {});
// Bad input unless every option given beside a design file has one value.
void CheckOptionsBesideDesign(std::span<const std::optional<std::string>> lists);

}  // namespace trelvane
