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
  Problem(ProblemKind kind, std::string message) : kind_(kind), detail_(std::move(message)) {
    Compose();
  }
  // A problem with one named value or thing ("radius", "rows"): each face says the subject its
  // own way (the command line as its option, a design as its column).
  Problem(ProblemKind kind, std::string subject, std::string detail)
      : kind_(kind), subject_(std::move(subject)), detail_(std::move(detail)) {
    Compose();
  }
  ProblemKind kind() const noexcept { return kind_; }
  const std::string& subject() const noexcept { return subject_; }
  const std::string& detail() const noexcept { return detail_; }
  // "subject: detail", or the detail alone.
  const char* what() const noexcept override { return message_.c_str(); }
  // A later failure met while handling this one: added after the first message, never in its
  // place, so the cause stays the message.
  void Add(std::string_view later) {
    detail_ += "; then ";
    detail_ += later;
    Compose();
  }

 private:
  void Compose() { message_ = subject_.empty() ? detail_ : subject_ + ": " + detail_; }
  ProblemKind kind_;
  std::string subject_;
  std::string detail_;
  std::string message_;
};

inline Problem BadInput(const std::string& message) {
  return {ProblemKind::BadInput, message};
}
inline Problem BadValue(const std::string& subject, const std::string& detail) {
  return {ProblemKind::BadInput, subject, detail};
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
