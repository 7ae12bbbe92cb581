#include "cli/arguments.h"

#include <CLI/CLI.hpp>
#include <charconv>

#include "files/error.h"

namespace trelvane {

int64_t CountOption(std::string_view option, std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < min ||
      value > max) {
    throw BadInput(std::string(option) + ": " + Quote(text) + " is not accepted; use a whole " +
                   "decimal number from " + std::to_string(min) + " to " + std::to_string(max));
  }
  return value;
}

void RefuseEmptyValues(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->count() == 0 || option->get_type_size() == 0) continue;  // not given, or a flag
    for (const std::string& value : option->results()) {
      if (!value.empty()) continue;
      throw EmptyValue(option->get_name(), option->get_type_name());
    }
  }
}

}  // namespace trelvane
