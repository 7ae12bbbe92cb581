// Reading what the user names, bounded: a file that is too large, or a line that is too long,
// is refused as soon as it is seen, so that /dev/zero or a stray binary cannot exhaust memory.
#pragma once

#include <cstddef>
#include <functional>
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

// Hands each line of `path` ("-": `standardInput`) to `line` as it is read, without its end
// (LF or CRLF), numbered from 1; a last line without an end is handed on too. Memory stays
// bounded by `maxLine`; a longer line, a directory, or a file that cannot be read is bad input.
void ForEachLine(std::string_view option, const std::string& path, std::istream& standardInput,
                 std::size_t maxLine,
                 const std::function<void(std::string_view line, std::size_t number)>& line);

}  // namespace trelvane
