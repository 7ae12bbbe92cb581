// A file of rows written as they come, such as a sweep's output: whole lines only, each on disk
// as soon as it is written, continued after an interruption, and one writer at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "files/output.h"

namespace trelvane {

class RowOutput {
 public:
  // Opens the rows' output `path` for the option `option`:
  //  - "-", a device or a FIFO: rows stream there; `resume` is bad input.
  //  - a regular file: a new one is created exclusively; an existing one must be empty, or,
  //    with `resume`, is continued. It is held under an exclusive lock while this object
  //    lives; a file that another process holds is bad input.
  // `unit` names what a row stands for in messages ("runs").
  static RowOutput Open(std::string_view option, const std::string& path, bool resume,
                        std::ostream& standardOutput, std::string_view unit = "rows");
  RowOutput(RowOutput&& other) noexcept;
  RowOutput& operator=(RowOutput&&) = delete;
  RowOutput(const RowOutput&) = delete;
  RowOutput& operator=(const RowOutput&) = delete;
  ~RowOutput();

  // For a continued file: hands every complete line to `line` (without its newline, with its
  // number from 1) and keeps where the last one ends; a last line without its newline was cut
  // off while being written and is not handed on. When `line` returns false, that line and all
  // after it are to be cut away (they are still handed on, to be checked). A line longer than
  // `maxLine` is bad input.
  void ReadLines(const std::function<bool(std::string_view line, std::size_t number)>& line,
                 std::size_t maxLine);
  // Cuts away what follows the last complete line, so that appending goes on from there.
  void CutToCompleteLines();
  // True when the output already holds something to continue (a complete line or more).
  bool HoldsLines() const { return completeBytes_ > 0; }
  // What follows the last complete line: a line cut off while it was written.
  const std::string& CutOffLine() const { return cutOff_; }

  // Appends whole lines that make `rows` rows. On a failure the file is cut back to its last
  // whole row and the failure says how many rows it holds and that --resume completes it.
  void Append(std::string_view text, int64_t rows);
  // Removes the file if this object created it: for a failure before any row was written.
  void RemoveIfNew();
  // The rows that the continued file held before any was appended.
  void CountRowsRead(int64_t rows) { rowsHeld_ = rows; }

 private:
  RowOutput(std::string option, std::string shownPath, std::string unit,
            std::ostream& standardOutput)
      : option_(std::move(option)),
        shownPath_(std::move(shownPath)),
        unit_(std::move(unit)),
        standardOutput_(&standardOutput) {}

  std::string option_;
  std::string shownPath_;
  std::string unit_;
  std::ostream* standardOutput_;
  int fd_ = -1;
  bool regular_ = false;
  uint64_t completeBytes_ = 0;  // end of the last whole line
  std::string cutOff_;
  std::string createdPath_;  // when this object created the file
  int64_t rowsHeld_ = 0;
};

// A folder that one writer at a time fills (a sweep's --detail folder): held under an exclusive
// lock while this object lives.
class FolderLock {
 public:
  // Creates the folder `dir` if need be and locks it for the option `option`; a folder that
  // another writer holds is a conflict.
  static FolderLock Take(std::string_view option, const std::string& dir);
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A file of rows held against writers while it is read (a shard being merged): a file that a
// writer holds is a conflict, and no writer takes it while this object lives.
class ReadLock {
 public:
  static ReadLock Take(std::string_view option, const std::string& path);
  ReadLock(ReadLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ReadLock& operator=(ReadLock&&) = delete;
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
  ~ReadLock();

 private:
  explicit ReadLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace trelvane
