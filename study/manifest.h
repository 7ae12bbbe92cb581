// The manifest written beside a sweep's output (`<out>.json`): what made the file, from which
// design and seed, when, where, and how far it has come, so that every number can be traced and
// repeated.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {

struct Manifest {
  std::string version;
  std::vector<std::string> command;  // the full command line
  uint64_t baseSeed = 0;
  std::vector<std::string> columns;  // the options that vary
  int64_t runs = 0;                  // in the design
  std::optional<std::string> designFile;
  std::optional<std::string> designSha256;
  // Of SweepDesign::ValuesText: every option's values, fixed or varying.
  std::optional<std::string> valuesSha256;
  std::string started;               // UTC, ISO 8601; the first start of the output
  std::vector<std::string> resumed;  // each later start
  std::optional<std::string> ended;
  std::vector<std::string> hosts;  // of the ranks, rank 0 first
  int64_t runsDone = 0;
};

// Where the manifest of the output `output` goes.
inline std::string ManifestPath(const std::string& output) {
  return output + ".json";
}

std::string ManifestJson(const Manifest& manifest);
// The manifest in `text`, or nothing when it is not one.
std::optional<Manifest> ParseManifest(const std::string& text);

// Now, as UTC ISO 8601 ("2026-12-15T10:11:12Z").
std::string UtcNow();
// Lower-case hex SHA-256 of `bytes`.
std::string Sha256Hex(const std::string& bytes);

// The same of the text that `write` hands, piece by piece, to the function it is given.
using TextWriter = std::function<void(const std::function<void(std::string_view)>&)>;
std::string Sha256Hex(const TextWriter& write);

}  // namespace trelvane
