// The vector instruction sets that the model's hottest loops are built for. One binary carries
// every path and takes the widest that the processor runs; all paths compute the same integers.
#pragma once

#include <cstdint>

namespace trelvane {

enum class SimdPath : uint8_t { Plain, Avx2, Avx512 };

// Whether this processor runs `path` (Avx512: the F and BW subsets).
bool Runs(SimdPath path);
// The widest path that this processor runs, found once.
SimdPath WidestSimdPath();

// Of one routine's builds, the one for `path`.
template <typename Fn>
constexpr Fn ForPath(SimdPath path, Fn plain, Fn avx2, Fn avx512) {
  if (path == SimdPath::Avx512) return avx512;
  if (path == SimdPath::Avx2) return avx2;
  return plain;
}

}  // namespace trelvane
