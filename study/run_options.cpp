/*
 * Turns option texts into typed values and reports text that does not read as bad input naming the
 * option and what it takes. The parsers signal failure with an empty result, which the option
 * functions turn into an exception.
 */
#include "study/run_options.h"

#include <charconv>
#include <string>

namespace trelvane {

// The match is exact, so "Fast" or a name with a blank around it gives no engine.
std::optional<Engine> ParseEngine(std::string_view text) {
  if (text == "literal") return Engine::Literal;
  if (text == "fast") return Engine::Fast;
  return std::nullopt;
}

uint64_t SeedOption(std::string_view option, std::string_view text) {
  const auto seed = ParseSeed(text);
  if (!seed) {
    throw BadInput(std::string(option) + ": " + Quote(text) +
                   " is not a 64-bit integer; use a whole decimal number from "
                   "-9223372036854775808 to 18446744073709551615");
  }
  return *seed;
}

Engine EngineOption(std::string_view text) {
  const auto engine = ParseEngine(text);
  if (!engine) {
    throw BadInput("--engine: " + Quote(text) + " is not accepted; use one of literal|fast");
  }
  return *engine;
}

// The end pointer must reach the end of the text, so "12x" is refused although 12 was read. A
// number too large for 64 bits fails through the error code, and a leading plus sign or blank is
// refused as well.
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

// Returns the problem without throwing it; the caller has to throw.
Problem EmptyValue(std::string_view option, std::string_view accepted) {
  return BadInput(std::string(option) + ": the value is empty; give " + std::string(accepted) +
                  " (leave the option out for its default)");
}

}  // namespace trelvane
