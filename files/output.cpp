/*
 * Turns an output path into one of three ways of writing and carries it through to completion.
 * ResolveOutput picks the way, then Open gets the descriptor: none for standard output, the
 * existing object when writing in place, or a new temporary file beside the target. Write sends
 * bytes there, and Commit gives a temporary file its target's name. Until then fd_ and tempPath_
 * record what has to be undone; Discard undoes it, both when a write to a descriptor fails and in
 * the destructor.
 */
#include "files/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <random>

namespace trelvane {
namespace {

namespace fs = std::filesystem;

// ".name.<12 random characters>.trelvane-tmp" beside `target`.
std::string TemporaryName(const fs::path& target, std::random_device& random) {
  constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Short enough for any file-system's limit of 255 bytes per name.
  std::string name = "." + target.filename().string().substr(0, 200) + ".";
  for (int i = 0; i < 12; ++i)
    name += kLetters[random() % kLetters.size()];
  // At most 1 + 200 + 1 + 12 + 13 = 227 bytes. TemporaryOf takes this layout apart again, so the
  // two must change together.
  name += kTemporarySuffix;
  return (target.parent_path() / name).string();
}

}  // namespace

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

FollowedLinks FollowLinks(std::string_view option, const std::string& path) {
  fs::path at = path;
  bool throughProc = false;
  for (int hops = 0; hops < 40; ++hops) {
    // Once set it stays set: /dev/stdout can lead to /proc/self/fd/1 and on to an ordinary file,
    // which must still count as reached through /proc.
    throughProc = throughProc || at.string().starts_with("/proc/");
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return {at.string(), throughProc};
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) return {at.string(), throughProc};
    // A relative target counts from the link's own directory: /a/link pointing to b/c gives
    // /a/b/c.
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  throw BadInput(std::string(option) + ": " + Quote(path) + " is a loop of symbolic links");
}

int OpenNewFile(const std::string& path) {
  // O_EXCL: never opens a file or a link placed there beforehand. Mode 0666 less the umask.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

OutputTarget ResolveOutput(std::string_view option, const std::string& path) {
  if (path == "-") return {OutputKind::StandardOutput, path};
  const FollowedLinks followed = FollowLinks(option, path);
  // The path goes back as given, not as followed, so that Open goes through the descriptor's name
  // and the file behind it is not replaced.
  if (followed.throughProc) return {OutputKind::InPlace, path};
  // The system follows the links, the special ones of /proc (such as /dev/stdout) included.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      throw BadInput(std::string(option) + ": " + Quote(path) + " is a directory; name a file");
    }
    if (!S_ISREG(info.st_mode)) return {OutputKind::InPlace, path};
  } else if (errno == ELOOP) {
    throw BadInput(std::string(option) + ": " + Quote(path) + " is a loop of symbolic links");
  }
  // A regular file, or none yet: replaced in the directory of the file that the links end at.
  return {OutputKind::Replace, followed.path};
}

OutputFile OutputFile::Open(std::string_view option, const std::string& path,
                            std::ostream& standardOutput, ProblemKind failureKind) {
  OutputFile file(std::string(option), path, ResolveOutput(option, path), standardOutput);
  auto fail = [&](int error) {
    return Problem(failureKind,
                   file.option_ + ": cannot write " + Quote(path) + ": " + ErrnoText(error));
  };
  if (file.kind_ == OutputKind::StandardOutput) return file;
  if (file.kind_ == OutputKind::InPlace) {
    // Appending: a descriptor's name may stand for a file the shell opened with >>.
    file.fd_ = ::open(file.path_.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (file.fd_ < 0) throw fail(errno);
    return file;
  }
  struct stat info {};
  if (::stat(file.path_.c_str(), &info) == 0) {
    // The permission bits without the file type: 0100644 becomes 0644. For a new file mode_ stays
    // -1 and Commit leaves the mode alone.
    file.mode_ = static_cast<int>(info.st_mode & 07777);
    // A rename would replace a file that the user may not write: it is refused as the shell's
    // redirection would refuse it.
    if (::faccessat(AT_FDCWD, file.path_.c_str(), W_OK, AT_EACCESS) != 0) throw fail(errno);
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100 && file.fd_ < 0; ++attempt) {
    const std::string temp = TemporaryName(file.path_, random);
    file.fd_ = OpenNewFile(temp);
    if (file.fd_ >= 0) file.tempPath_ = temp;
    // Only a name already taken is worth another try. tempPath_ is set only for a file made here,
    // so Discard does not unlink one that was there before.
    if (file.fd_ < 0 && errno != EEXIST) throw fail(errno);
  }
  if (file.fd_ < 0) throw fail(EEXIST);
  return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : option_(std::move(other.option_)),
      shownPath_(std::move(other.shownPath_)),
      kind_(other.kind_),
      path_(std::move(other.path_)),
      tempPath_(std::move(other.tempPath_)),
      fd_(other.fd_),
      mode_(other.mode_),
      standardOutput_(other.standardOutput_) {
  other.fd_ = -1;
  other.tempPath_.clear();
}

OutputFile::~OutputFile() {
  Discard();
}

// The error comes in by value because the close and unlink in Discard may change errno before the
// message is built.
void OutputFile::Fail(int error) {
  Discard();
  throw OutputFailed(option_ + ": cannot write " + Quote(shownPath_) + ": " + ErrnoText(error));
}

void WriteStandardOutput(std::ostream& out, std::string_view text, const std::string& option) {
  // A stream can fail without setting errno. Cleared first, it cannot bring an older error into
  // the message, and a zero is reported as EIO.
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) {
    throw OutputFailed(option +
                       ": cannot write to standard output: " + ErrnoText(errno != 0 ? errno : EIO));
  }
}

void OutputFile::Write(std::string_view text) {
  if (kind_ == OutputKind::StandardOutput) {
    WriteStandardOutput(*standardOutput_, text, option_);
    return;
  }
  if (!WriteAll(fd_, text)) Fail(errno);
}

void OutputFile::Commit() {
  if (kind_ != OutputKind::Replace) {
    if (fd_ >= 0 && ::close(fd_) != 0) {
      fd_ = -1;
      Fail(errno);
    }
    fd_ = -1;
    return;
  }
  // Mode and contents are settled on the temporary file before the rename, so the target's name
  // does not show a file that is still incomplete.
  if (mode_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) Fail(errno);
  if (::fsync(fd_) != 0) Fail(errno);
  const int fd = fd_;
  // Given up before the close, so that Discard, which Fail runs, does not close the same number
  // twice.
  fd_ = -1;
  if (::close(fd) != 0) Fail(errno);
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) Fail(errno);
  tempPath_.clear();
  // The rename itself survives a crash once the directory is on disk.
  const std::string dir = fs::path(path_).parent_path().string();
  const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

void OutputFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

std::optional<std::string> TemporaryOf(std::string_view name) {
  // "." + target + "." + 12 characters + suffix
  constexpr std::size_t kRandom = 1 + 12;
  if (!name.starts_with('.') || !name.ends_with(kTemporarySuffix)) return std::nullopt;
  name.remove_prefix(1);
  name.remove_suffix(kTemporarySuffix.size());
  // For ".a.csv.ABCDEFGHIJKL.trelvane-tmp" 18 characters are left here: the one at 18 - 13 = 5 is
  // the dot, and the first 5 give "a.csv". With 13 or fewer there would be no target name.
  if (name.size() <= kRandom || name[name.size() - kRandom] != '.') return std::nullopt;
  return std::string(name.substr(0, name.size() - kRandom));
}

void RemoveStaleTemporaries(const std::string& dir,
                            const std::function<bool(std::string_view target)>& owns) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const auto target = TemporaryOf(entry.path().filename().string());
    // symlink_status looks at the entry itself, so a link with such a name is left in place.
    if (target && owns(*target) && entry.symlink_status(ec).type() == fs::file_type::regular) {
      fs::remove(entry.path(), ec);
    }
  }
}

}  // namespace trelvane
