// The one way the programs report a failure to the user: a line of text and an exit code.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace trelvane {

inline constexpr int ExitOk = 0;
inline constexpr int ExitBadInput = 2;      // a bad value, file or path given by the user
inline constexpr int ExitOutputFailed = 3;  // an output that could not be written

class Failure : public std::runtime_error {
 public:
  Failure(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

inline Failure BadInput(const std::string& message) {
  return Failure(ExitBadInput, message);
}
inline Failure OutputFailed(const std::string& message) {
  return Failure(ExitOutputFailed, message);
}

// User text as a message quotes it: in single quotes, control bytes and bytes above 0x7e
// escaped as \xNN, cut after 80 characters, so that no file or argument can write raw bytes
// to a terminal or flood it.
std::string Quote(std::string_view text);

// The same text without the quotes, cut after `shown` characters.
std::string Escaped(std::string_view text, std::size_t shown);

// The system's description of an errno value.
std::string ErrnoText(int error);

}  // namespace trelvane
