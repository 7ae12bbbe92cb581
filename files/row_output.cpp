/*
 * Rows go out through a single descriptor, or through a stream when there is none, and advisory
 * flock locks keep writers and readers of one path apart. To continue a file, the order is Open,
 * ReadLines, CutToCompleteLines, then Append. ReadLines finds the byte where the last whole line
 * ends, CutToCompleteLines truncates there, and Append moves that mark on after each successful
 * write, so a failed write can be rolled back to it. The locks last as long as the descriptors,
 * which the destructors close.
 */
#include "files/row_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

namespace trelvane {

RowOutput RowOutput::Open(std::string_view option, const std::string& path, bool resume,
                          std::ostream& standardOutput, std::string_view unit) {
  // Built before anything is opened, so that a throw further down runs its destructor, which
  // closes the descriptor and drops the lock.
  RowOutput output(std::string(option), path, std::string(unit), standardOutput);
  const OutputTarget target = ResolveOutput(option, path);
  const std::string name = output.option_ + ": " + Quote(path);
  if (target.kind != OutputKind::Replace) {
    if (resume) {
      throw BadInput(
          "--resume: continues a regular file; " + name + " is " +
          (target.kind == OutputKind::StandardOutput ? "standard output" : "not a regular file"));
    }
    if (target.kind == OutputKind::InPlace) {
      // Without O_CREAT, a target that has vanished is an error and not a new file. O_NOCTTY keeps
      // a terminal from becoming the controlling one.
      output.fd_ = ::open(target.path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
      if (output.fd_ < 0) throw OutputFailed(name + ": cannot write: " + ErrnoText(errno));
    }
    // For standard output fd_ is still -1, which Append takes as the sign to use the stream. With
    // regular_ false, ReadLines and CutToCompleteLines do nothing.
    return output;
  }
  output.regular_ = true;
  // Exclusive creation: nothing can slip in between looking for the file and opening it.
  // The file the links end at, so that a link to a file not yet there creates it.
  const char* file = target.path.c_str();
  output.fd_ = ::open(file, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const bool created = output.fd_ >= 0;
  // No O_TRUNC: the contents must survive until the lock is held and the size is checked. Reading
  // is needed as well as writing, because ReadLines uses this same descriptor.
  if (!created && errno == EEXIST) output.fd_ = ::open(file, O_RDWR | O_CLOEXEC);
  if (created) output.createdPath_ = target.path;
  if (output.fd_ < 0) throw OutputFailed(name + ": cannot write: " + ErrnoText(errno));
  if (::flock(output.fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw BadInput(name + " is being written by another sweep; wait for it to end, or name " +
                     "another file");
    }
    throw OutputFailed(name + ": cannot lock: " + ErrnoText(errno));
  }
  struct stat info {};
  if (::fstat(output.fd_, &info) != 0) throw OutputFailed(name + ": " + ErrnoText(errno));
  // Tested only under the lock, so no cooperating writer can add rows between the check and the
  // first append. An empty existing file passes even without `resume`.
  if (!created && info.st_size > 0 && !resume) {
    throw BadInput(name + " exists; pass --resume to continue it, or name another file");
  }
  return output;
}

RowOutput::RowOutput(RowOutput&& other) noexcept
    : option_(std::move(other.option_)),
      shownPath_(std::move(other.shownPath_)),
      unit_(std::move(other.unit_)),
      standardOutput_(other.standardOutput_),
      fd_(other.fd_),
      regular_(other.regular_),
      completeBytes_(other.completeBytes_),
      cutOff_(std::move(other.cutOff_)),
      createdPath_(std::move(other.createdPath_)),
      rowsHeld_(other.rowsHeld_) {
  // Leaves the moved-from object nothing to close; otherwise its destructor would close the
  // descriptor in use here.
  other.fd_ = -1;
}

RowOutput::~RowOutput() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with it
}

void RowOutput::RemoveIfNew() {
  if (createdPath_.empty() || fd_ < 0) return;
  ::unlink(createdPath_.c_str());  // while still locked, so no other writer has it
  ::close(fd_);
  // Keeps the destructor from closing the descriptor twice. Append must not follow, since it takes
  // a negative fd_ for standard output.
  fd_ = -1;
  createdPath_.clear();
}

// Traced on "ab\ncd\nef": the lines end at offsets 3 and 6, so completeBytes_ becomes 6 and
// cutOff_ "ef". If `line` refuses "cd", completeBytes_ goes back to 3 and cutOff_ is empty.
void RowOutput::ReadLines(
    const std::function<bool(std::string_view line, std::size_t number)>& line,
    std::size_t maxLine) {
  if (!regular_) return;
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    throw OutputFailed(option_ + ": " + Quote(shownPath_) + ": " + ErrnoText(errno));
  }
  std::vector<char> buffer(1 << 16);
  std::string pending;
  std::size_t number = 0;
  uint64_t offset = 0;
  std::optional<uint64_t> cutAt;
  while (true) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw BadInput(option_ + ": cannot read " + Quote(shownPath_) + ": " + ErrnoText(errno));
    if (got == 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      const auto end = chunk.find('\n');
      const std::size_t take = end == std::string_view::npos ? chunk.size() : end;
      // Checked before appending, so `pending` never outgrows `maxLine` even in a file without
      // newlines. A line of exactly `maxLine` bytes passes.
      if (pending.size() + take > maxLine) {
        throw BadInput(option_ + ": " + Quote(shownPath_) + " line " + std::to_string(number + 1) +
                       " is longer than " + std::to_string(maxLine) +
                       " bytes; it is not a row of this program");
      }
      // A line may span several reads; its start waits here until a later chunk brings the
      // newline.
      pending.append(chunk.substr(0, take));
      if (end == std::string_view::npos) break;
      ++number;
      // From the first line refused on, everything is to go; the rest is still handed on, so
      // that the caller can check it.
      if (!line(pending, number) && !cutAt) cutAt = offset;
      offset += pending.size() + 1;
      completeBytes_ = offset;
      pending.clear();
      chunk.remove_prefix(end + 1);
    }
  }
  cutOff_ = pending;
  if (cutAt) {
    completeBytes_ = *cutAt;
    // The unfinished tail lies behind the refused line and goes with it, so it is not reported
    // separately.
    cutOff_.clear();
  }
}

// Needs ReadLines first on a continued file: until then completeBytes_ is 0, and this would empty
// the file.
void RowOutput::CutToCompleteLines() {
  if (!regular_) return;
  // Truncating does not move the file position, which reading left at the old end; without the
  // seek the next write would leave a gap of zero bytes.
  if (::ftruncate(fd_, static_cast<off_t>(completeBytes_)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(completeBytes_), SEEK_SET) < 0) {
    throw OutputFailed(option_ + ": cannot write " + Quote(shownPath_) + ": " + ErrnoText(errno));
  }
}

void RowOutput::Append(std::string_view text, int64_t rows) {
  if (fd_ < 0) {
    WriteStandardOutput(*standardOutput_, text, option_);
    return;
  }
  if (WriteAll(fd_, text)) {
    // Advanced only once the whole text is written, so after a failure it still marks the end of
    // the previous append.
    completeBytes_ += text.size();
    rowsHeld_ += rows;
    return;
  }
  // Saved at once, since building the message may change errno.
  const int error = errno;
  std::string message = option_ + ": cannot write " + Quote(shownPath_) + ": " + ErrnoText(error);
  // What a pipe or device has taken cannot be called back.
  if (!regular_) throw OutputFailed(message);
  // Never leave a torn row: a later merge or resume would glue it to another.
  if (::ftruncate(fd_, static_cast<off_t>(completeBytes_)) != 0) {
    throw OutputFailed(message + "; its last row may be cut off, and --resume completes it");
  }
  // The count includes rows given to CountRowsRead: 10 read and two appends of 5 make 20.
  throw OutputFailed(message + "; it holds " + std::to_string(rowsHeld_) + " whole " + unit_ +
                     ", and --resume completes it");
}

FolderLock FolderLock::Take(std::string_view option, const std::string& dir) {
  const std::string name = std::string(option) + ": " + Quote(dir);
  std::error_code ec;
  // A failure here is not final: if the folder can be opened all the same, `ec` is ignored.
  std::filesystem::create_directories(dir, ec);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    throw OutputFailed(name +
                       ": cannot create the folder: " + (ec ? ec.message() : ErrnoText(errno)));
  }
  // Owns the descriptor before locking, so both throws below close it.
  FolderLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw Conflict(name + " is being written by another sweep; wait for it to end, or name " +
                     "another folder");
    }
    throw OutputFailed(name + ": cannot lock: " + ErrnoText(errno));
  }
  return lock;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

ReadLock ReadLock::Take(std::string_view option, const std::string& path) {
  const std::string name = std::string(option) + ": " + Quote(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    throw BadInput(std::string(option) + ": cannot read " + Quote(path) + ": " + ErrnoText(errno));
  }
  ReadLock lock(fd);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) return lock;  // a pipe: no writer's lock
  // Shared, so several readers can hold one file together, while the exclusive lock taken by
  // RowOutput::Open excludes them all.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw Conflict(name + " is being written by a sweep; wait for it to end; nothing was " +
                     "written");
    }
    throw BadInput(name + ": cannot lock: " + ErrnoText(errno));
  }
  return lock;
}

ReadLock::~ReadLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace trelvane
