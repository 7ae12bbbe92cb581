#include "app/session.h"

#include <charconv>

namespace trelvane {

std::string HeadlessRunCommand(const Options& options, uint64_t seed) {
  std::string command = "trelvane-cli run";
  for (const OptionGroup& group : OptionGroups()) {
    command += " --";
    command += group.flag;
    command += ' ';
    // Item names are blank-free and hold no character a shell treats specially.
    command += ItemName(group, options.*group.field);
  }
  command += " --seed " + std::to_string(seed);
  return command;
}

std::optional<uint64_t> ParseSeedText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (text.front() == '-') {
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return static_cast<uint64_t>(value);  // two's complement
  }
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

}  // namespace trelvane
