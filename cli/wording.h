// A problem as the command line says it, without the program's name: a value's subject is the
// option that gave it. The Python module and the page repeat these words.
#pragma once

#include <string>

#include "files/error.h"

namespace trelvane {

inline std::string Wording(const Problem& problem) {
  if (problem.subject().empty()) return problem.detail();
  return "--" + problem.subject() + ": " + problem.detail();
}

}  // namespace trelvane
