// Reading what the user names, bounded: a file that is too large, or a line that is too long,
// is refused as soon as it is seen, so that /dev/zero or a stray binary cannot exhaust memory.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace trelvane {

struct ReadLimits {
  std::size_t maxBytes;
  std::size_t maxLine;  // bytes between two line ends
};

// All of `path` ("-": `standardInput`), for the option `option`. A directory, a missing or
// unreadable file, or one beyond the limits is bad input.
std::string ReadBounded(std::string_view option, const std::string& path,
                        std::istream& standardInput, const ReadLimits& limits);

}  // namespace trelvane
