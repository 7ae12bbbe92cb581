// A problem as the command line says it, without the program's name: a value's subject is the
// option that gave it. The Python module and the page repeat these words.
#pragma once

#include <cstdint>
#include <string>

#include "files/error.h"

namespace trelvane {

// A count and its noun, in the singular for one: "1 shard", "3 shards".
inline std::string Counted(int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

inline std::string Wording(const Problem& problem) {
  if (problem.subject().empty()) return problem.detail();
  return "--" + problem.subject() + ": " + problem.detail();
}

}  // namespace trelvane
