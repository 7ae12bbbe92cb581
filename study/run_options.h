// The options of a run besides its knobs: the master seed and the engine, read with one message
// for each bad value (naming the option and what it accepts), as every face of a run reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "files/error.h"
#include "model/random.h"
#include "model/run.h"

namespace trelvane {

std::optional<Engine> ParseEngine(std::string_view text);

// The same, as bad input naming `option` when the text is no value.
uint64_t SeedOption(std::string_view option, std::string_view text);
Engine EngineOption(std::string_view text);

// A whole decimal number from `min` to `max`, or bad input naming `option` and the range.
int64_t CountOption(std::string_view option, std::string_view text, int64_t min, int64_t max);

// Bad input for an option given an empty value: an empty value is never taken as "not given".
// `accepted` names the kind of value the option takes ("VALUE", "N").
Problem EmptyValue(std::string_view option, std::string_view accepted);

}  // namespace trelvane
