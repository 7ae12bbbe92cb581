// A private X server for tests and benchmarks that need a real window: Xvfb on a free display,
// started on construction and stopped on destruction.
#pragma once

#include <sys/types.h>

#include <string>

namespace trelvane::testing {

class XvfbServer {
 public:
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// Runs xdotool with the arguments against the current DISPLAY; true when it succeeded.
bool Xdotool(const std::string& arguments);

}  // namespace trelvane::testing
