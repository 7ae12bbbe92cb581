// Reading back what a test made a program or library write, and the problem a call throws.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "files/error.h"

namespace trelvane::testing {

// The whole of the file at `path`; empty when there is none.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The problem that `work` throws: its kind and message; none when it throws none.
template <typename Work>
std::pair<std::optional<ProblemKind>, std::string> FailureOf(Work&& work) {
  try {
    work();
  } catch (const Problem& problem) {
    return {problem.kind(), problem.what()};
  }
  return {std::nullopt, ""};
}

}  // namespace trelvane::testing
