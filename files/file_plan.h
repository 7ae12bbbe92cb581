// Every file a command reads or writes, resolved once, before anything is written, to the file it
// names: symbolic links followed, "-" as the standard stream, /dev/stdout, /dev/fd/N and
// /proc/self/fd/N as the file behind the descriptor, hard links and relative paths as the file
// itself. Two roles on one file would lose one of them, so that is refused as a conflict naming
// both roles. The same rules serve every command.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {

// Where a path leads: the file itself when it exists, else the deepest folder that exists on the
// way to it and the names below that folder.
struct FilePlace {
  dev_t device = 0;
  ino_t inode = 0;
  std::string below;  // "" when the file itself exists
  bool operator==(const FilePlace&) const = default;
};

class FilePlan {
 public:
  // The role `role` (an option, or words such as "the manifest of --out") reads `path`
  // ("-": standard input). Each Add throws a Conflict when the new role's file is one that an
  // earlier role writes (or, for an output, reads).
  void AddInput(std::string role, const std::string& path);
  // The role writes `path` ("-": standard output).
  void AddOutput(std::string role, const std::string& path);
  // The role writes files into the folder `dir`, each with a name that `owns` accepts.
  void AddOutputFolder(std::string role, const std::string& dir,
                       std::function<bool(std::string_view name)> owns);
  // True when an output takes standard output: given as "-", or replacing the file behind it
  // (which would lose what the command prints there). A descriptor's name, such as /dev/stdout,
  // appends to it instead, after what was printed.
  bool TakesStandardOutput() const;

 private:
  enum class Use { Input, Output, Folder };
  struct Entry {
    Use use = Use::Input;
    std::string role;
    std::string path;  // as given
    std::optional<FilePlace> file;
    std::optional<FilePlace> folder;  // the folder that holds it, when known
    std::string name;                 // its name in that folder
    bool regular = false;             // an existing regular file, or none yet
    bool standardStream = false;
    bool descriptor = false;  // named through /proc, as /dev/fd/N is
    std::function<bool(std::string_view)> owns;
  };
  void Add(Use use, std::string role, const std::string& path,
           std::function<bool(std::string_view)> owns);
  static std::string Clash(const Entry& earlier, const Entry& later);

  std::vector<Entry> entries_;
};

}  // namespace trelvane
