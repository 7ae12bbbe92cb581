// Files resolved before anything is written: every route by which two roles can name one file,
// temporary files that never open what is there, outputs the user may not write, and folders
// and files held against a second writer.
#include "files/file_plan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/output.h"
#include "files/row_output.h"
#include "tests/support/file_checks.h"
#include "tests/support/scratch_dir.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;

using testing::FailureOf;
using testing::ReadFile;

// Each test gets its own scratch folder with kept.csv holding "precious", an empty folder sub, and
// fd_ open on kept.csv for the routes that go through descriptor names. The word "precious" marks
// content that must survive, so tests read the file back to show that planning or a refused write
// left it alone.
class Plans : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(Path("kept.csv")) << "precious\n";
    fs::create_directories(Path("sub"));
    // Stays open until TearDown, because /dev/fd/N and /proc/self/fd/N name kept.csv only while
    // descriptor N is open.
    fd_ = ::open(Path("kept.csv").c_str(), O_RDONLY);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { ::close(fd_); }
  std::string Path(const std::string& name) const { return scratch_.Path(name); }

  testing::ScratchDir scratch_{"tp"};
  // Holds -1 until SetUp opens the file. TearDown runs even when SetUp fails, and close(-1) then
  // merely returns an error.
  int fd_ = -1;
};

TEST_F(Plans, TwoRolesOnOneFileAreAConflictByEveryRoute) {
  fs::create_symlink(Path("kept.csv"), Path("link.csv"));
  // A relative link target is resolved from the folder of the link, so chain.csv leads to link.csv
  // and from there to kept.csv.
  fs::create_symlink("link.csv", Path("chain.csv"));
  fs::create_hard_link(Path("kept.csv"), Path("hard.csv"));
  // new.csv is never created here, so there is no inode to compare: the two names can meet only by
  // resolving the path.
  fs::create_symlink(Path("new.csv"), Path("dangling.csv"));
  const std::string fd = std::to_string(fd_);
  const std::string relative =
      fs::relative(Path("new.csv"), fs::current_path()).string();  // "../../tmp/tp-.../new.csv"
  const struct {
    std::string route, first, second;
  } cases[] = {
      {"the same path", Path("kept.csv"), Path("kept.csv")},
      {"a symbolic link", Path("kept.csv"), Path("link.csv")},
      {"a chain of links", Path("chain.csv"), Path("kept.csv")},
      {"a hard link", Path("hard.csv"), Path("kept.csv")},
      {"a dangling link to a new file", Path("new.csv"), Path("dangling.csv")},
      {"relative and absolute, new file", relative, Path("new.csv")},
      {"a detour through a folder", Path("sub/../kept.csv"), Path("kept.csv")},
      {"a descriptor's name", "/dev/fd/" + fd, Path("kept.csv")},
      {"two names of one descriptor", "/dev/fd/" + fd, "/proc/self/fd/" + fd},
  };
  for (const auto& c : cases) {
    // The first role is tried as an output and as an input, while the second is an output in both
    // rounds. Writing over a file that is also read is as much a conflict as writing it twice.
    for (const bool input : {false, true}) {
      // A new plan for each round, since roles added in an earlier round would cause conflicts of
      // their own.
      FilePlan plan;
      if (input) {
        plan.AddInput("the rows read", c.first);
      } else {
        plan.AddOutput("--first", c.first);
      }
      const auto [kind, message] = FailureOf([&] { plan.AddOutput("--second", c.second); });
      EXPECT_EQ(kind, ProblemKind::Conflict) << c.route;
      // The message quotes the second path as the user typed it, not as resolved, and names the
      // role that claimed the file first.
      EXPECT_EQ(message, "--second: " + Quote(c.second) + " is the file of " +
                             (input ? "the rows read" : "--first") + " too; give each its own file")
          << c.route;
    }
  }
  // Nothing may be opened for writing while planning, so the content is still there after all the
  // conflicts.
  EXPECT_EQ(ReadFile(Path("kept.csv")), "precious\n");
}

TEST_F(Plans, FilesOfTheirOwnAreNoConflict) {
  fs::create_symlink("/dev/null", Path("null"));
  // Reading one file twice harms nothing, and the null device keeps nothing that two writers could
  // spoil, even through a link. A "-" that is read means standard input and a "-" that is written
  // means standard output, so that pair does not meet either.
  const struct {
    std::string route, first, second;
    bool firstIsInput, secondIsInput;
  } cases[] = {
      {"two files", Path("kept.csv"), Path("other.csv"), false, false},
      {"one file read twice", Path("kept.csv"), Path("kept.csv"), true, true},
      {"one name in two folders", Path("kept.csv"), Path("sub/kept.csv"), false, false},
      {"the null device twice", "/dev/null", Path("null"), false, false},
      {"standard input and output", "-", "-", true, false},
  };
  for (const auto& c : cases) {
    FilePlan plan;
    const auto add = [&](bool input, const std::string& role, const std::string& path) {
      input ? plan.AddInput(role, path) : plan.AddOutput(role, path);
    };
    add(c.firstIsInput, "--first", c.first);
    // FailureOf gives an empty message when nothing was thrown, so "" stands for success here.
    EXPECT_EQ(FailureOf([&] { add(c.secondIsInput, "--second", c.second); }).second, "") << c.route;
  }
}

TEST_F(Plans, StandardOutputTwiceIsNamedAsSuch) {
  FilePlan plan;
  plan.AddOutput("--rounds-csv", "-");
  EXPECT_TRUE(plan.TakesStandardOutput());
  // A second "-" gets wording of its own, which speaks of standard output instead of quoting a
  // file.
  const auto [kind, message] = FailureOf([&] { plan.AddOutput("--final-state", "-"); });
  EXPECT_EQ(kind, ProblemKind::Conflict);
  EXPECT_EQ(message,
            "--final-state: standard output is taken by --rounds-csv; send one of them to a file");
  FilePlan files;
  files.AddOutput("--out", Path("kept.csv"));
  EXPECT_FALSE(files.TakesStandardOutput());
}

TEST_F(Plans, AFileNamedAsAFoldersFilesIsAConflictWhicheverComesFirst) {
  // Tells which file names the folder role claims: run-3.csv is one of them, rounds.csv is not.
  const auto runFile = [](std::string_view name) { return name.starts_with("run-"); };
  // The folder need not exist yet: the names below the deepest folder that does are compared.
  for (const std::string dir : {"sub", "new/deeper"}) {
    const std::string file = Path(dir + "/run-3.csv");
    {
      FilePlan plan;
      plan.AddOutputFolder("--detail", Path(dir), runFile);
      const auto [kind, message] = FailureOf([&] { plan.AddOutput("--out", file); });
      EXPECT_EQ(kind, ProblemKind::Conflict) << dir;
      EXPECT_EQ(message, "--out: " + Quote(file) + " is a name that --detail gives its files in " +
                             Quote(Path(dir)) + "; give each its own file");
      // The refused output above leaves the plan usable. This file lies in the same folder but
      // fails the predicate, so it is accepted; a throw here would fail the test.
      plan.AddOutput("--rounds-out", Path(dir + "/rounds.csv"));  // not one of its names
    }
    FilePlan plan;
    plan.AddInput("--design", file);
    // The reverse order: the file is known before the folder. The folder is spelled with a
    // trailing "/." so that comparing the raw strings would not be enough, and the message still
    // quotes that spelling.
    const auto [kind, message] =
        FailureOf([&] { plan.AddOutputFolder("--detail", Path(dir + "/."), runFile); });
    EXPECT_EQ(kind, ProblemKind::Conflict) << dir;
    EXPECT_EQ(message, "--detail: " + Quote(Path(dir + "/.")) + " would hold a file named as " +
                           Quote(file) + ", the file of --design; give each its own file");
  }
  // Planning for new/deeper must not create any part of it.
  EXPECT_FALSE(fs::exists(Path("new")));
}

TEST_F(Plans, ATemporaryFileNeverOpensWhatIsThere) {
  // Planted at the very name: a file and a link to a victim. Opened without O_EXCL, the file
  // would be written over; the link refused for being a link, not for being there.
  std::ofstream(Path("victim")) << "precious\n";
  std::ofstream(Path(".x.csv.abcdefghijkl.trelvane-tmp")) << "someone's\n";
  fs::create_symlink(Path("victim"), Path(".y.csv.abcdefghijkl.trelvane-tmp"));
  for (const char* name :
       {".x.csv.abcdefghijkl.trelvane-tmp", ".y.csv.abcdefghijkl.trelvane-tmp"}) {
    // Cleared so that an EEXIST left by an earlier call cannot satisfy the check below.
    errno = 0;
    const int fd = OpenNewFile(Path(name));
    EXPECT_EQ(fd, -1) << name;
    EXPECT_EQ(errno, EEXIST) << name;
    if (fd >= 0) ::close(fd);
  }
  EXPECT_EQ(ReadFile(Path(".x.csv.abcdefghijkl.trelvane-tmp")), "someone's\n");
  EXPECT_EQ(ReadFile(Path("victim")), "precious\n");
  // A name that is free is created, which shows the refusals above came from the planted files and
  // not from the folder.
  const int fd = OpenNewFile(Path("fresh"));
  EXPECT_GE(fd, 0);
  ::close(fd);
}

// Runs `work` with the effective user and group of nobody, as the shell of an ordinary user.
template <typename Work>
void AsNobody(Work&& work) {
  // Root passes over the mode bits, so a permission test would prove nothing under it. Any other
  // user runs `work` unchanged. `work` has to catch its own exceptions, as the ids are restored
  // only after it returns.
  const bool root = ::geteuid() == 0;
  if (root) {
    // The group goes first: once the effective user is no longer root, changing the group would be
    // refused. The way back runs in the opposite order for the same reason.
    ASSERT_EQ(::setegid(65534), 0);
    ASSERT_EQ(::seteuid(65534), 0);
  }
  work();
  if (root) {
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
  }
}

TEST_F(Plans, AFileTheUserMayNotWriteIsNotReplaced) {
  // The folder is open to all, as a shared folder is: only the file's own mode keeps it.
  fs::permissions(scratch_.path(), fs::perms::all);
  std::ofstream(Path("locked.csv")) << "precious\n";
  // A rename over a file needs write permission on the folder, not on the file, so it would
  // succeed here. The refusal has to come from looking at the file's own mode.
  fs::permissions(Path("locked.csv"), fs::perms(0444));
  std::ostringstream out;
  std::pair<std::optional<ProblemKind>, std::string> failure;
  AsNobody([&] {
    failure = FailureOf([&] {
      OutputFile file = OutputFile::Open("--final-state", Path("locked.csv"), out);
      file.Write("replaced\n");
      file.Commit();
    });
  });
  EXPECT_EQ(failure.first, ProblemKind::Io);
  EXPECT_EQ(failure.second,
            "--final-state: cannot write " + Quote(Path("locked.csv")) + ": Permission denied");
  EXPECT_EQ(ReadFile(Path("locked.csv")), "precious\n");
  EXPECT_EQ(fs::status(Path("locked.csv")).permissions(), fs::perms(0444));
}

TEST_F(Plans, AFolderAndAFileBeingWrittenAreHeldAgainstASecondWriter) {
  {
    FolderLock held = FolderLock::Take("--detail", Path("detail"));
    // Both locks are asked for within one process, so the lock must also hold between two openings
    // by the same process.
    const auto [kind, message] = FailureOf([&] { FolderLock::Take("--detail", Path("detail")); });
    EXPECT_EQ(kind, ProblemKind::Conflict);
    EXPECT_EQ(message, "--detail: " + Quote(Path("detail")) +
                           " is being written by another sweep; wait for it to end, or name "
                           "another folder");
  }
  // The first lock ended with its scope, so the folder can be taken again at once.
  EXPECT_NO_THROW(FolderLock::Take("--detail", Path("detail")));

  std::ostringstream out;
  {
    RowOutput rows = RowOutput::Open("--out", Path("rows.csv"), false, out);
    // A row file being written refuses readers, and the reader's message differs from the one a
    // second writer gets.
    const auto [kind, message] = FailureOf([&] { ReadLock::Take("merge", Path("rows.csv")); });
    EXPECT_EQ(kind, ProblemKind::Conflict);
    EXPECT_EQ(message, "merge: " + Quote(Path("rows.csv")) +
                           " is being written by a sweep; wait for it to end; nothing was "
                           "written");
  }
  ReadLock reading = ReadLock::Take("merge", Path("rows.csv"));
  // Now the reader holds the file and the writer is refused. Resuming is asked for because without
  // it an existing file is refused for merely existing, which would hide the lock.
  const std::string message =
      FailureOf([&] { RowOutput::Open("--out", Path("rows.csv"), true, out); }).second;
  EXPECT_NE(message.find("is being written by another sweep"), std::string::npos) << message;
}

}  // namespace
}  // namespace trelvane
