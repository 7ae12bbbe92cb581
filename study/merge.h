// Merging the shards of one sweep (the outputs of its slices, from a job array or several
// machines) into one output in run-id order, with bounded memory: each shard is read once to
// check it, a shard whose rows are not in run-id order is sorted in blocks spilled to scratch
// files, and then every sorted source is merged k ways, one row of each in memory at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "study/manifest.h"
#include "study/run_set.h"

namespace trelvane {

struct MergeResult {
  int64_t rows = 0;          // written
  int64_t duplicates = 0;    // rows dropped because an equal one was written
  int64_t sortedShards = 0;  // shards that were not in run-id order and were sorted
  std::optional<uint64_t> baseSeed;
  // The design's runs, from the shards' manifests (`<shard>.json`) when they have them.
  std::optional<int64_t> designRuns;
  RunSet missing;  // run ids of the design (or below the largest id seen) with no row
  // When every shard has a manifest: the merged output's, the shards' sweep (version, base
  // seed, design) with the first start, every resume, the last end (none while a shard's sweep
  // never ended), every host and the runs written. Its command is the shards'; the caller names
  // its own.
  std::optional<Manifest> manifest;
};

// Checks that the shards are outputs of one sweep: each begins with the sweep header and holds
// only whole rows; all have one base seed; manifests, where present, name one design (its runs,
// varying options, every option's values, design file digest), base seed and version. Then
// writes the header and every run's row once, in run-id order, to `write`; every row is checked
// again in the pass that writes it, so a shard changed meanwhile is refused, not trusted. The
// caller holds the shards against writers (ReadLock). Two rows of one run that are equal but for
// the run time (`seconds`) are one row played twice: the first is kept. Rows of one run that differ
// otherwise are bad input naming both files and lines. Every fault is bad input, thrown before
// or while writing, so the caller keeps what it wrote only on success. `blockRows` bounds the
// rows held in memory while sorting a shard.
MergeResult MergeShards(const std::vector<std::string>& shards,
                        const std::function<void(std::string_view)>& write,
                        int64_t blockRows = 100'000);

}  // namespace trelvane
