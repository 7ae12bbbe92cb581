// Reading the command line's values: strict decimal integers, seeds, engines; one message for
// each bad value, naming the option and what it accepts.
#pragma once

#include <cstdint>
#include <string_view>

#include "study/run_options.h"

namespace CLI {
class App;
}

namespace trelvane {

// A whole decimal number from `min` to `max`, or bad input naming `option` and the range.
int64_t CountOption(std::string_view option, std::string_view text, int64_t min, int64_t max);

// Bad input for the first option of `command` that was given an empty value: an empty value is
// never taken as "not given".
void RefuseEmptyValues(const CLI::App& command);

}  // namespace trelvane
