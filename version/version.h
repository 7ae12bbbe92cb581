// The version of this build: the project's version, with the commit it was built from when the
// sources were a git clone, e.g. "1.0.0 (df81f17-dirty)"; the plain version otherwise.
#pragma once

#include <string_view>

namespace trelvane {

std::string_view Version();

}  // namespace trelvane
