// The command line's exit codes, and the code of each kind of problem the libraries report.
#pragma once

#include "files/error.h"

namespace trelvane {

inline constexpr int ExitOk = 0;
inline constexpr int ExitBadInput = 2;      // a bad value, file or path; two roles on one file
inline constexpr int ExitOutputFailed = 3;  // an output that could not be written; exhaustion

inline int ExitCodeOf(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::BadInput:
    case ProblemKind::Conflict:
      return ExitBadInput;
    case ProblemKind::Io:
    case ProblemKind::Exhausted:
      return ExitOutputFailed;
  }
  return ExitOutputFailed;
}

}  // namespace trelvane
