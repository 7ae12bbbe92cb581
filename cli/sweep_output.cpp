/*
 * Lets a sweep carry on from an output file that an earlier one left behind. ReadSweepOutput
 * checks the file against the header and the design, and collects the finished run ids, their base
 * seed and the length of the complete lines. SweepSink::Open then cuts the file to that length and
 * appends to it, so the state it is given must come from the same path. A half-written last line
 * is no error: its run stays out of `doneIds`.
 */
#include "cli/sweep_output.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "cli/sweep.h"

namespace trelvane {
namespace {

// The views point into the caller's text, which must outlive them. Empty fields are kept: "1,,2"
// gives three.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const auto comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// The whole text must be the number: "12x", an empty field and a value out of T's range all give
// nullopt.
template <typename T>
std::optional<T> Number(std::string_view text) {
  T value{};
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SweepOutputState> ReadSweepOutput(const std::string& path, const SweepDesign& design,
                                                std::string& error) {
  SweepOutputState state;
  std::ifstream in(path, std::ios::binary);
  if (!in) return state;  // nothing yet: a new sweep
  state.exists = true;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  const std::string header = SweepHeader();
  // A partial header leaves `completeBytes` at 0, which makes Open start the file afresh; any
  // other short text fails the comparison below.
  if (text.size() < header.size()) {
    // Cut off while the header was written, or empty: start it again.
    if (header.compare(0, text.size(), text) == 0) return state;
  }
  if (text.compare(0, header.size(), header) != 0) {
    error = "'" + path + "' is not the output of a sweep (its first line is not the header)";
    return std::nullopt;
  }
  state.completeBytes = header.size();
  const std::size_t columns = Fields(std::string_view(header).substr(0, header.size() - 1)).size();
  std::size_t lineNo = 1;
  for (std::size_t at = header.size(); at < text.size();) {
    const auto end = text.find('\n', at);
    if (end == std::string::npos) break;  // cut off mid-line: redone
    ++lineNo;
    const auto fields = Fields(std::string_view(text).substr(at, end - at));
    const auto id = fields.size() == columns ? Number<int64_t>(fields[0]) : std::nullopt;
    // Index 8 is base_seed when there are seven option groups: run_id is 0 and the groups are 1 to
    // 7. Adding or removing a group shifts it.
    const auto base = fields.size() == columns ? Number<uint64_t>(fields[8]) : std::nullopt;
    if (!id || !base) {
      error = "'" + path + "' line " + std::to_string(lineNo) + " is not a sweep row";
      return std::nullopt;
    }
    // Must come before `design.At`, which is then asked only for ids the design has.
    if (*id < 0 || *id >= design.size()) {
      error =
          "'" + path + "' holds run " + std::to_string(*id) + ", which this sweep does not have";
      return std::nullopt;
    }
    const Options options = design.At(*id);
    // Options are compared as text, in the form FormatSweepRow writes them.
    for (std::size_t g = 0; g < OptionGroups().size(); ++g) {
      const OptionGroup& group = OptionGroups()[g];
      if (fields[g + 1] != ItemName(group, options.*group.field)) {
        error = "'" + path + "' holds run " + std::to_string(*id) +
                " with other options than this sweep's; continue it with the same design";
        return std::nullopt;
      }
    }
    if (state.baseSeed && *state.baseSeed != *base) {
      error = "'" + path + "' holds rows of two base seeds";
      return std::nullopt;
    }
    state.baseSeed = *base;
    state.doneIds.insert(*id);
    // Moves on only once the row has passed every check, and counts its newline: a newline at
    // offset 260 gives 261.
    state.completeBytes = end + 1;
    at = end + 1;
  }
  return state;
}

SweepSink::~SweepSink() {
  if (file_ != nullptr) std::fclose(file_);
}

bool SweepSink::Open(const std::string& path, const SweepOutputState& previous,
                     std::ostream& stream, std::string& error) {
  if (path.empty()) {
    stream_ = &stream;
    return Write(SweepHeader(), error);
  }
  path_ = path;
  const bool continuing = previous.exists && previous.completeBytes > 0;
  // Without this cut, the first appended row would be joined to the half-written one.
  if (continuing && truncate(path.c_str(), static_cast<off_t>(previous.completeBytes)) != 0) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  file_ = std::fopen(path.c_str(), continuing ? "ab" : "wb");
  if (file_ == nullptr) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  return continuing || Write(SweepHeader(), error);
}

// Open must have succeeded first, as it sets the stream or file used here. Each text is flushed at
// once, so rows already written do not wait in the process's buffer.
bool SweepSink::Write(const std::string& text, std::string& error) {
  if (stream_ != nullptr) {
    *stream_ << text << std::flush;
    if (!*stream_) {
      error = "cannot write to standard output";
      return false;
    }
    return true;
  }
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
    error = "--out: cannot write '" + path_ + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace trelvane
