// How much the study library reads or plays at most: every limit in one place, so that what one
// command writes another can read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/input.h"

namespace trelvane {

// The longest line of a sweep's rows or rounds table: far above any line the program writes.
inline constexpr std::size_t kMaxRowLine = 4096;
// The longest line of a table of any program's making that a sensitivity analysis reads.
inline constexpr std::size_t kMaxTableLine = std::size_t{1} << 16;
// A sweep's manifest, <out>.json.
inline constexpr ReadLimits kManifestLimits{std::size_t{1} << 20, std::size_t{1} << 20};
// A sampling design's record, <design>.json, which lists every factor's values.
inline constexpr ReadLimits kDesignRecordLimits{std::size_t{1} << 24, std::size_t{1} << 24};
// The most a design file may hold, and the longest line it may have.
inline constexpr std::size_t kMaxDesignBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxDesignLine = std::size_t{4} << 10;
// A summary's table that `plot` reads whole.
inline constexpr ReadLimits kSummaryLimits{std::size_t{256} << 20, std::size_t{1} << 16};
// The most values one list may give.
inline constexpr std::size_t kMaxListValues = 100'000;
// The most runs one sweep may have.
inline constexpr int64_t kMaxRuns = 1'000'000'000;

}  // namespace trelvane
