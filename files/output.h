// Every file the programs write goes through here, with one set of rules:
//  - "-" is standard output.
//  - An existing device, FIFO or socket is written in place, never replaced.
//  - A directory is refused.
//  - A symbolic link is followed: the file it points to is written, and the link stays a link.
//  - A regular file is written to a temporary file with an unpredictable name in its own
//    directory and renamed over the target only when complete, so it appears whole or not at
//    all. A new file gets mode 0666 less the umask; a replaced file keeps its mode, and one that
//    the user may not write is refused, as the shell refuses it.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "files/error.h"

namespace trelvane {

enum class OutputKind {
  StandardOutput,  // "-"
  InPlace,         // an existing device, FIFO or socket
  Replace,         // a regular file, new or existing
};

struct OutputTarget {
  OutputKind kind = OutputKind::Replace;
  std::string path;  // links followed
};

// The path that a chain of symbolic links from `path` ends at (it need not exist), and whether
// the chain passes through /proc, as /dev/stdout and /dev/fd/N do: such a name stands for an
// open descriptor, whatever file is behind it. A loop is bad input for `option`.
struct FollowedLinks {
  std::string path;
  bool throughProc = false;
};
FollowedLinks FollowLinks(std::string_view option, const std::string& path);

// What `path` names, for the output option `option`; a directory, or a link loop, is bad input.
OutputTarget ResolveOutput(std::string_view option, const std::string& path);

// A whole output: opened before the work that fills it, so that a bad path fails early, and
// committed when complete. Dropped without a commit, it leaves nothing behind.
class OutputFile {
 public:
  // Failures to open are reported as `failureKind`.
  static OutputFile Open(std::string_view option, const std::string& path,
                         std::ostream& standardOutput, ProblemKind failureKind = ProblemKind::Io);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void Write(std::string_view text);
  // Completes the output: flushes it, and renames a temporary file onto its target.
  void Commit();

  OutputKind kind() const { return kind_; }

 private:
  OutputFile(std::string option, std::string shownPath, OutputTarget target,
             std::ostream& standardOutput)
      : option_(std::move(option)),
        shownPath_(std::move(shownPath)),
        kind_(target.kind),
        path_(std::move(target.path)),
        standardOutput_(&standardOutput) {}
  [[noreturn]] void Fail(int error);
  void Discard();

  std::string option_;
  std::string shownPath_;  // as the user gave it
  OutputKind kind_;
  std::string path_;
  std::string tempPath_;
  int fd_ = -1;
  int mode_ = -1;  // to keep on a replaced file
  std::ostream* standardOutput_;
};

// Writes and flushes `text` on standard output; a failure is an output failure of `option`.
void WriteStandardOutput(std::ostream& out, std::string_view text, const std::string& option);

// Creates `path` for writing, never opening what is there already (a file, or a link placed
// there): -1 with errno set (EEXIST) when anything is.
int OpenNewFile(const std::string& path);

// Writes all of `text` to the descriptor; false with errno set on failure.
bool WriteAll(int fd, std::string_view text);

// The temporary files that this program names start with '.' and end with this suffix.
inline constexpr std::string_view kTemporarySuffix = ".trelvane-tmp";
// The name of the file that a temporary file of that form was to become; none for other names.
std::optional<std::string> TemporaryOf(std::string_view name);
// Removes such files from `dir`, left behind by a program that was killed while writing, when
// `owns` accepts the name of the file each was to become: the caller's own, under its lock.
void RemoveStaleTemporaries(const std::string& dir,
                            const std::function<bool(std::string_view target)>& owns);

}  // namespace trelvane
