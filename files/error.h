// The one way the libraries report a failure: what kind of failure it is and one line of text.
// The faces decide how to say it (the command line maps a kind to its exit code).
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace trelvane {

enum class ProblemKind {
  BadInput,   // a bad value, file or path given by the user
  Conflict,   // two roles given one file, or a file another writer holds
  Io,         // an output that could not be written
  Exhausted,  // memory or threads that could not be had
};

class Problem : public std::exception {
 public:
  Problem(ProblemKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  ProblemKind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // A later failure met while handling this one: added after the first message, never in its
  // place, so the cause stays the message.
  void Add(std::string_view later) {
    message_ += "; then ";
    message_ += later;
  }

 private:
  ProblemKind kind_;
  std::string message_;
};

inline Problem BadInput(const std::string& message) {
  return {ProblemKind::BadInput, message};
}
inline Problem Conflict(const std::string& message) {
  return {ProblemKind::Conflict, message};
}
inline Problem OutputFailed(const std::string& message) {
  return {ProblemKind::Io, message};
}
inline Problem Exhausted(const std::string& message) {
  return {ProblemKind::Exhausted, message};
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
