// The runs of a sweep: every combination of value lists crossed with replicates, or the rows of
// a design file. Each run has a stable id, its index in the design, and a seed derived from the
// sweep's base seed and that id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/options.h"

namespace trelvane {

// seed(id) = SplitMix64(SplitMix64(base) XOR id): the master seed of run `id`, as
// `trelvane-cli run --seed` takes it.
uint64_t SweepRunSeed(uint64_t baseSeed, uint64_t runId);

// One row of a design file: the options of a run, and its seed when the row fixes it (a sweep's
// own output used as a design replays its runs).
struct DesignRow {
  Options options;
  std::optional<uint64_t> seed;
  std::optional<int64_t> replicate;
  bool operator==(const DesignRow&) const = default;
};

class SweepDesign {
 public:
  // Every combination of the selected items of each option group (window order, "Rounds"
  // varying slowest), each repeated `replicates` times in a row.
  static SweepDesign Crossed(const std::array<std::vector<int>, 7>& items, int64_t replicates);
  // The rows of a design file, each repeated `replicates` times in a row.
  static SweepDesign FromRows(std::vector<DesignRow> rows, int64_t replicates);

  int64_t size() const { return size_; }
  Options At(int64_t runId) const;
  // 0 .. replicates - 1: which repetition of its combination or row the run is (a replayed
  // output's rows keep theirs).
  int64_t Replicate(int64_t runId) const;
  // The master seed of the run: the row's own, or SweepRunSeed(baseSeed, runId).
  uint64_t SeedOf(int64_t runId, uint64_t baseSeed) const;
  // The option groups that vary between runs (command-line names, window order).
  std::vector<std::string> VaryingOptions() const;

 private:
  std::array<std::vector<int>, 7> items_{};
  int64_t replicates_ = 1;
  std::vector<DesignRow> rows_;
  bool fromRows_ = false;
  int64_t size_ = 0;
};

// "50x50,30x30", "all": the items of one option group; a value that is not one of its items is
// bad input.
std::vector<int> ParseValueList(const OptionGroup& group, std::string_view text);

// The most a design file may hold, and the longest line it may have.
inline constexpr std::size_t kMaxDesignBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxDesignLine = std::size_t{4} << 10;

// A design file (CSV): a header naming option groups by their command-line names (with '-' or
// '_'), then one run per row; groups without a column keep the window's default. A sweep's
// output is a design too: its result columns are ignored, and its `seed` and `replicate`
// columns are kept by each row's run. Faults are bad input, named `source` (e.g. "--design:
// 'd.csv'") and the line.
std::vector<DesignRow> ParseDesignCsv(std::string_view text, std::string_view source);

}  // namespace trelvane
