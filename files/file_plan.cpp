/*
 * Finds out which file each role's path leads to and refuses a role that would collide with an
 * earlier one. Each public Add function ends in the private Add, which fills an Entry from the
 * file system, compares it with the entries so far through Clash, and stores it only when none
 * objects. Files are compared by device and inode, plus the names still to be created, so
 * different spellings of one path meet in the same FilePlace.
 */
#include "files/file_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "files/error.h"
#include "files/output.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;

std::optional<FilePlace> PlaceOf(const struct stat& info) {
  return FilePlace{info.st_dev, info.st_ino, ""};
}

// Where `path` leads: the file when it exists, else the deepest folder on its way that does
// and the names below it. None when not even the working folder can be looked at.
std::optional<FilePlace> PlaceOf(const fs::path& path) {
  fs::path at = path.empty() ? fs::path(".") : path.lexically_normal();
  std::vector<std::string> names;
  while (true) {
    if (!at.has_filename() && at.has_relative_path()) at = at.parent_path();  // "a/b/"
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      std::optional<FilePlace> place = PlaceOf(info);
      // Names were gathered from the deepest up, so they are joined in reverse: for "out/x/y.csv"
      // with only "out" existing, `names` is {"y.csv", "x"} and `below` becomes "x/y.csv".
      for (auto name = names.rbegin(); name != names.rend(); ++name)
        place->below += (place->below.empty() ? "" : "/") + *name;
      return place;
    }
    if (at == "." || at == "/" || at.empty()) return std::nullopt;
    names.push_back(at.filename().string());
    at = at.parent_path();
    // The parent of a bare relative name is empty, which stat would refuse; the working folder
    // stands for it.
    if (at.empty()) at = ".";
  }
}

// The null device: any number of outputs may be thrown away there.
bool IsNullDevice(const FilePlace& place) {
  struct stat info {};
  return ::stat("/dev/null", &info) == 0 && *PlaceOf(info) == place;
}

std::optional<FilePlace> StandardStream(int fd, bool& regular) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  regular = S_ISREG(info.st_mode);
  return PlaceOf(info);
}

}  // namespace

void FilePlan::AddInput(std::string role, const std::string& path) {
  Add(Use::Input, std::move(role), path, nullptr);
}

void FilePlan::AddOutput(std::string role, const std::string& path) {
  Add(Use::Output, std::move(role), path, nullptr);
}

void FilePlan::AddOutputFolder(std::string role, const std::string& dir,
                               std::function<bool(std::string_view name)> owns) {
  Add(Use::Folder, std::move(role), dir, std::move(owns));
}

bool FilePlan::TakesStandardOutput() const {
  bool regular = false;
  const auto standardOutput = StandardStream(STDOUT_FILENO, regular);
  for (const Entry& e : entries_) {
    if (e.use != Use::Output) continue;
    // An output with a plain path counts when it is the very file that standard output was
    // redirected to; one named through a descriptor does not.
    if (e.standardStream || (!e.descriptor && standardOutput && e.file == standardOutput)) {
      return true;
    }
  }
  return false;
}

void FilePlan::Add(Use use, std::string role, const std::string& path,
                   std::function<bool(std::string_view)> owns) {
  Entry entry;
  entry.use = use;
  entry.role = std::move(role);
  entry.path = path;
  entry.owns = std::move(owns);
  if (entry.path == "-") {
    entry.standardStream = true;
    entry.file =
        StandardStream(entry.use == Use::Input ? STDIN_FILENO : STDOUT_FILENO, entry.regular);
  } else {
    const FollowedLinks followed = FollowLinks(entry.role, entry.path);
    struct stat info {};
    // The system follows the links, the special ones of /proc (such as /dev/stdout) included.
    if (::stat(entry.path.c_str(), &info) == 0) {
      entry.file = PlaceOf(info);
      entry.regular = S_ISREG(info.st_mode);
    } else {
      // The path with its links followed is used here, so that a link to a file not yet made and
      // that file's own name get the same place.
      entry.file = PlaceOf(fs::path(followed.path));
      entry.regular = true;  // none yet: one will be made
    }
    entry.descriptor = followed.throughProc;
    if (!followed.throughProc) {
      const fs::path at = fs::path(followed.path).lexically_normal();
      entry.folder = PlaceOf(at.parent_path());
      entry.name = at.filename().string();
    }
  }
  // Checked before the entry is stored, so a role that throws leaves the plan as it was.
  for (const Entry& earlier : entries_) {
    const std::string clash = Clash(earlier, entry);
    if (!clash.empty()) throw Conflict(clash);
  }
  entries_.push_back(std::move(entry));
}

std::string FilePlan::Clash(const Entry& earlier, const Entry& later) {
  const bool inputs = earlier.use == Use::Input && later.use == Use::Input;
  if (inputs) return "";
  const auto inFolder = [](const Entry& folder, const Entry& file) {
    // `folder.file` must hold a value first: two empty optionals compare equal, and an unknown
    // folder would seem to hold an unknown file.
    return folder.file && file.folder == folder.file && folder.owns(file.name);
  };
  if (earlier.use == Use::Folder && later.use != Use::Folder && inFolder(earlier, later)) {
    return later.role + ": " + Quote(later.path) + " is a name that " + earlier.role +
           " gives its files in " + Quote(earlier.path) + "; give each its own file";
  }
  if (later.use == Use::Folder && earlier.use != Use::Folder && inFolder(later, earlier)) {
    return later.role + ": " + Quote(later.path) + " would hold a file named as " +
           Quote(earlier.path) + ", the file of " + earlier.role + "; give each its own file";
  }
  // Settled ahead of the file comparison, which would let two outputs through when standard output
  // is closed or is the null device.
  const bool bothStandardOutput = earlier.path == "-" && later.path == "-" &&
                                  earlier.use == Use::Output && later.use == Use::Output;
  if (bothStandardOutput) {
    return later.role + ": standard output is taken by " + earlier.role +
           "; send one of them to a file";
  }
  // A place that could not be found clashes with nothing. Past this line both are equal and known,
  // so `later.file` may be dereferenced.
  if (!earlier.file || earlier.file != later.file) return "";
  // A terminal or a pipe may be read and written at once; a file read is lost when written.
  const bool outputs = earlier.use != Use::Input && later.use != Use::Input;
  // Two writers may share only the null device; a reader and a writer may share whatever is not a
  // regular file. A path with no file yet counts as regular, so reading and writing it is a
  // conflict too.
  if (outputs ? IsNullDevice(*later.file) : !later.regular) return "";
  return later.role + ": " + Quote(later.path) + " is the file of " + earlier.role +
         " too; give each its own file";
}

}  // namespace trelvane
