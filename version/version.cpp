/*
 * Hands callers the version text fixed when this was compiled.
 */
#include "version/version.h"

#include "version/version_info.h"

namespace trelvane {

std::string_view Version() {
  return TRELVANE_VERSION_TEXT;
}

}  // namespace trelvane
