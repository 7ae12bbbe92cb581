// How the command line reports a problem the libraries raise: its exit code (its line is
// Wording, cli/wording.h).
#pragma once

#include <string>

#include "cli/wording.h"
#include "files/error.h"

namespace trelvane {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 2;      // a bad value, file or path; two roles on one file
inline constexpr int kExitOutputFailed = 3;  // an output that could not be written; exhaustion

inline int ExitCodeOf(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::BadInput:
    case ProblemKind::Conflict:
      return kExitBadInput;
    case ProblemKind::Io:
    case ProblemKind::Exhausted:
      return kExitOutputFailed;
  }
  return kExitOutputFailed;
}

}  // namespace trelvane
