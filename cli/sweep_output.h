// The output file of a sweep: its rows as they are, and continuing it after an interruption.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>

#include "cli/sweep_design.h"

namespace trelvane {

struct SweepOutputState {
  std::set<int64_t> doneIds;         // runs with a complete row
  std::optional<uint64_t> baseSeed;  // of the rows present
  uint64_t completeBytes = 0;        // up to the end of the last complete line
  bool exists = false;
};

// Reads an existing output for --resume. A last line without its newline was cut off while
// being written; it does not count and is to be cut away. Fails, with `error` set, on a file
// that is not a sweep output of this design.
std::optional<SweepOutputState> ReadSweepOutput(const std::string& path, const SweepDesign& design,
                                                std::string& error);

// Where the rows go: appended to the output file and flushed one by one, or to a stream.
class SweepSink {
 public:
  SweepSink() = default;
  SweepSink(const SweepSink&) = delete;
  SweepSink& operator=(const SweepSink&) = delete;
  ~SweepSink();

  // A new file with its header; or, after `previous` was read from it, the file cut back to its
  // last complete line; or, for an empty path, `stream`.
  bool Open(const std::string& path, const SweepOutputState& previous, std::ostream& stream,
            std::string& error);
  bool Write(const std::string& text, std::string& error);

 private:
  std::FILE* file_ = nullptr;
  std::ostream* stream_ = nullptr;
  std::string path_;
};

}  // namespace trelvane
