/*
 * Collects text in a temporary file and moves it onto the target in Commit, so the target's old
 * content stays until the new is complete. A failed write is remembered: later writes are refused
 * and Commit fails. A null file_ means closed, and an empty tempPath_ means nothing is left to
 * remove.
 */
#include "cli/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace trelvane {

std::optional<AtomicFile> AtomicFile::Create(const std::string& path, std::string& error) {
  // Beside the target, hence on the same file system, as rename needs.
  std::string pattern = path + ".tmp.XXXXXX";
  // mkstemp writes the chosen name into its argument, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    error = std::strerror(errno);
    close(fd);
    std::remove(name.data());
    return std::nullopt;
  }
  return AtomicFile(path, name.data(), file);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      tempPath_(std::move(other.tempPath_)),
      file_(other.file_),
      writeFailed_(other.writeFailed_) {
  // Otherwise the moved-from object's destructor would close and delete the new owner's file.
  other.file_ = nullptr;
  other.tempPath_.clear();
}

AtomicFile::~AtomicFile() {
  Discard();
}

bool AtomicFile::Write(std::string_view text) {
  if (file_ == nullptr || writeFailed_) return false;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) writeFailed_ = true;
  return !writeFailed_;
}

bool AtomicFile::Commit(std::string& error) {
  if (file_ == nullptr) {
    error = "file already closed";
    return false;
  }
  // Synced before the rename, so the target's name does not come to refer to data still unwritten.
  const bool flushed = !writeFailed_ && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  // fclose may change errno.
  const int saved = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) {
    error = std::strerror(flushed ? errno : saved);
    Discard();
    return false;
  }
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    error = std::strerror(errno);
    Discard();
    return false;
  }
  tempPath_.clear();
  return true;
}

void AtomicFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!tempPath_.empty()) {
    std::remove(tempPath_.c_str());
    tempPath_.clear();
  }
}

}  // namespace trelvane
