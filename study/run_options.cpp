#include "study/run_options.h"

#include <string>

namespace trelvane {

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

Problem EmptyValue(std::string_view option, std::string_view accepted) {
  return BadInput(std::string(option) + ": the value is empty; give " + std::string(accepted) +
                  " (leave the option out for its default)");
}

}  // namespace trelvane
