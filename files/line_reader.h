// Files read one line at a time, on demand, so that many can be read side by side (a merge of
// sorted files) with memory bounded by their longest lines; and scratch files to spill sorted
// blocks to, read back the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {

class LineReader {
 public:
  // `path`, for the argument or option `option`; a directory or a file that cannot be read is
  // bad input.
  static LineReader Open(std::string_view option, const std::string& path);
  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&&) = delete;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // The next line without its end (LF); none at the end of the file. Valid until the next call.
  // A line longer than `maxLine` is bad input naming the file and line.
  std::optional<std::string_view> Next(std::size_t maxLine);
  // The number of the line that Next returned last, from 1.
  std::size_t Number() const { return number_; }
  // True when that line had no end: the file stops in its middle.
  bool Cut() const { return cut_; }

 private:
  friend class SpillFile;
  LineReader(std::string option, std::string shownPath, int fd)
      : option_(std::move(option)), shownPath_(std::move(shownPath)), fd_(fd) {}
  std::string option_;
  std::string shownPath_;
  int fd_ = -1;
  std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 16);
  std::size_t begin_ = 0;  // unread bytes of buffer_
  std::size_t end_ = 0;
  bool atEnd_ = false;
  std::string line_;
  std::size_t number_ = 0;
  bool cut_ = false;
};

// A scratch file in the temporary directory ($TMPDIR, else /tmp), removed from the folder as
// soon as it is made, so that nothing is left behind however the program ends.
class SpillFile {
 public:
  static SpillFile Create();
  SpillFile(SpillFile&& other) noexcept;
  SpillFile& operator=(SpillFile&&) = delete;
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;
  ~SpillFile();

  void Write(std::string_view text);
  // Reads back what was written, from its start; the file goes when the reader goes.
  LineReader Read() &&;

 private:
  explicit SpillFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace trelvane
