/*
 * Serves the bytes of a descriptor as lines, through a 64 KiB block that Next refills once it is
 * used up; a line that spans blocks is joined in line_. Scratch files are filled through Write,
 * then Read rewinds the descriptor and hands it to the same kind of reader. A descriptor has one
 * owner at a time: a move, or Read, leaves -1 behind, and the destructors close only what is not
 * negative.
 */
#include "files/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/error.h"
#include "files/output.h"

namespace trelvane {

LineReader LineReader::Open(std::string_view option, const std::string& path) {
  const std::string name = std::string(option) + ": ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw BadInput(name + "cannot read " + Quote(path) + ": " + ErrnoText(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw BadInput(name + Quote(path) + " is a directory; name a file");
  }
  return LineReader(std::string(option), path, fd);
}

LineReader::LineReader(LineReader&& other) noexcept
    : option_(std::move(other.option_)),
      shownPath_(std::move(other.shownPath_)),
      fd_(other.fd_),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_),
      atEnd_(other.atEnd_),
      line_(std::move(other.line_)),
      number_(other.number_),
      cut_(other.cut_) {
  other.fd_ = -1;
}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

// An empty line gives an empty view, not nullopt. For "ab\ncd" the calls give "ab" (number 1),
// then "cd" (number 2, cut), then nullopt with the number still 2.
std::optional<std::string_view> LineReader::Next(std::size_t maxLine) {
  line_.clear();
  cut_ = false;
  while (true) {
    if (begin_ == end_) {
      if (atEnd_) break;
      const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        throw BadInput(option_ + ": cannot read " + Quote(shownPath_) + ": " + ErrnoText(errno));
      }
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
      atEnd_ = got == 0;
      continue;
    }
    const char* from = buffer_.data() + begin_;
    const auto* newline = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
    const std::size_t take =
        newline != nullptr ? static_cast<std::size_t>(newline - from) : end_ - begin_;
    // Checked before the append, so that line_ never holds more than maxLine bytes even when no
    // newline comes. number_ counts the lines already returned, hence the + 1.
    if (line_.size() + take > maxLine) {
      throw BadInput(option_ + ": " + Quote(shownPath_) + " line " + std::to_string(number_ + 1) +
                     " is longer than " + std::to_string(maxLine) +
                     " bytes; it is not a row of this program");
    }
    line_.append(from, take);
    begin_ += take;
    if (newline != nullptr) {
      ++begin_;
      ++number_;
      return std::string_view(line_);
    }
  }
  if (line_.empty()) return std::nullopt;
  ++number_;
  cut_ = true;
  return std::string_view(line_);
}

SpillFile SpillFile::Create() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/.spill." +
                     "XXXXXX" + std::string(kTemporarySuffix);
  // The suffix length tells mkostemps where the six X's end. It overwrites them in `path`, which
  // then holds the real name for unlink.
  const int fd = ::mkostemps(path.data(), static_cast<int>(kTemporarySuffix.size()), O_CLOEXEC);
  if (fd < 0)
    throw OutputFailed("cannot make a scratch file in " + Quote(path) + ": " + ErrnoText(errno));
  ::unlink(path.c_str());
  return SpillFile(fd);
}

SpillFile::SpillFile(SpillFile&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

void SpillFile::Write(std::string_view text) {
  if (!WriteAll(fd_, text)) throw OutputFailed("cannot write a scratch file: " + ErrnoText(errno));
}

LineReader SpillFile::Read() && {
  // Writing left the offset at the end of the data. On a throw fd_ is still set, so the destructor
  // closes it.
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    throw OutputFailed("cannot read a scratch file back: " + ErrnoText(errno));
  }
  const int fd = fd_;
  fd_ = -1;
  return LineReader("scratch", "scratch file", fd);
}

}  // namespace trelvane
