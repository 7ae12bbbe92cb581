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

// Bad input for the first option of `command` that was given an empty value: an empty value is
// never taken as "not given".
void RefuseEmptyValues(const CLI::App& command);

}  // namespace trelvane
