/*
 * The processor is asked at run time which vector paths it can execute, and the widest is kept in
 * a static.
 */
#include "model/simd.h"

namespace trelvane {

bool Runs(SimdPath path) {
#if defined(__x86_64__)
  switch (path) {
    case SimdPath::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    case SimdPath::Avx2:
      return __builtin_cpu_supports("avx2");
    case SimdPath::Plain:
      return true;
  }
#endif
  // On other processors than x86-64 this alone answers: just Plain runs.
  return path == SimdPath::Plain;
}

SimdPath WidestSimdPath() {
  static const SimdPath widest = Runs(SimdPath::Avx512) ? SimdPath::Avx512
                                 : Runs(SimdPath::Avx2) ? SimdPath::Avx2
                                                        : SimdPath::Plain;
  return widest;
}

}  // namespace trelvane
