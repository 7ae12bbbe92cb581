// Every command resolves its files before it writes any: two roles on one file, by whatever
// route, are refused with both roles named and nothing lost; a file the user may not write is
// not replaced; a --detail folder has one sweep at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/cli/cli_support.h"
#include "tests/support/scratch_dir.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;

using testing::Cli;
using testing::ReadFile;
using Result = testing::CliResult;

class Outputs : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  // Every file below the scratch folder and what it holds: "nothing lost" is this, unchanged.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      files[e.path().lexically_relative(dir_).string()] =
          e.is_symlink()        ? "-> " + fs::read_symlink(e.path()).string()
          : e.is_regular_file() ? ReadFile(e.path())
                                : "(folder)";
    }
    return files;
  }
  // 2 runs of 20 rounds.
  std::vector<std::string> Sweep(std::vector<std::string> more) const {
    std::vector<std::string> args{"sweep", "--area",      "30x30", "--replicates", "2", "--rounds",
                                  "20",    "--base-seed", "5",     "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // The installed-alike program through bash, for what only a real process shows: its
  // standard output as a file descriptor.
  Result Shell(const std::string& script) const {
    Write("script.sh", "cd '" + dir_.string() + "'\ncli='" TRELVANE_CLI "'\n" + script + "\n");
    const int status =
        std::system(("bash '" + Path("script.sh") + "' 2>'" + Path("err.txt") + "'").c_str());
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string err = ReadFile(Path("err.txt"));
    fs::remove(Path("script.sh"));
    fs::remove(Path("err.txt"));
    return {code, "", err};
  }

  testing::ScratchDir scratch_{"to"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(Outputs, TwoRolesOnOneFileAreRefusedByEveryRouteAndNothingIsLost) {
  ASSERT_EQ(Cli(Sweep({"--out", Path("s.csv")})).code, 0);
  fs::remove(Path("s.csv.json"));  // the manifest's own case comes below
  Write("k.csv", "precious\n");
  Write("o.csv.json", "precious manifest\n");
  Write("r.csv", "precious rounds\n");
  Write("design.csv", "area\n30x30\n");
  fs::create_directories(Path("d"));
  Write("d/run-0.final.csv", "precious grid\n");
  fs::create_symlink(Path("k.csv"), Path("link.csv"));
  fs::create_hard_link(Path("k.csv"), Path("hard.csv"));
  fs::create_symlink(Path("s.csv"), Path("shard-link.csv"));
  const std::string relative = fs::relative(Path("k.csv"), fs::current_path()).string();
  const std::vector<std::string> run{"run", "--seed", "1", "--rounds", "20"};
  auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const struct {
    std::string route;
    std::vector<std::string> args;
    std::string message;  // after "trelvane-cli: ", with P/ for the scratch folder
  } cases[] = {
      {"the same path",
       with(run, {"--initial-state", Path("k.csv"), "--final-state", Path("k.csv")}),
       "--final-state: 'P/k.csv' is the file of --initial-state too"},
      {"a symbolic link",
       with(run, {"--initial-state", Path("k.csv"), "--rounds-csv", Path("link.csv")}),
       "--rounds-csv: 'P/link.csv' is the file of --initial-state too"},
      {"a hard link", with(run, {"--final-state", Path("hard.csv"), "--rounds-csv", Path("k.csv")}),
       "--rounds-csv: 'P/k.csv' is the file of --final-state too"},
      {"relative and absolute",
       with(run, {"--initial-state", relative, "--final-state", Path("k.csv")}),
       "--final-state: 'P/k.csv' is the file of --initial-state too"},
      {"--rounds-out on the manifest",
       Sweep({"--out", Path("o.csv"), "--rounds-out", Path("o.csv.json")}),
       "--rounds-out: 'P/o.csv.json' is the file of the manifest of --out too"},
      {"--out among the detail files",
       Sweep({"--out", Path("d/run-0.final.csv"), "--detail", Path("d")}),
       "--detail: 'P/d' would hold a file named as 'P/d/run-0.final.csv', the file of --out"},
      {"--out over the design",
       {"sweep", "--design", Path("design.csv"), "--quiet", "--out", Path("design.csv")},
       "--out: 'P/design.csv' is the file of --design too"},
      {"summarize in place",
       {"summarize", Path("s.csv"), "--out", Path("s.csv")},
       "--out: 'P/s.csv' is the file of the sweep summarized too"},
      {"a report over the rounds",
       {"summarize", Path("s.csv"), "--rounds", Path("r.csv"), "--report", Path("r.csv")},
       "--report: 'P/r.csv' is the file of --rounds too"},
      {"a merge over its shard",
       {"merge", Path("s.csv"), "--out", Path("shard-link.csv")},
       "--out: 'P/shard-link.csv' is the file of a shard too"},
  };
  for (const auto& c : cases) {
    const auto before = Snapshot();
    const Result r = Cli(c.args);
    std::string message = c.message;
    for (auto at = message.find("P/"); at != std::string::npos; at = message.find("P/", at + 1))
      message.replace(at, 2, dir_.string() + "/");
    EXPECT_EQ(r.code, 2) << c.route;
    EXPECT_TRUE(r.err.starts_with("trelvane-cli: " + message + "; give each its own file"))
        << c.route << ": " << r.err;
    EXPECT_EQ(Snapshot(), before) << c.route;
  }
}

TEST_F(Outputs, TwoNamesOfStandardOutputAreOneFile) {
  Write("kept.txt", "precious\n");
  const Result r = Shell(
      "$cli run --seed 1 --rounds 20 --initial-state /dev/stdout --final-state /dev/fd/1 "
      ">>kept.txt");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "trelvane-cli: --final-state: '/dev/fd/1' is the file of --initial-state too; give "
            "each its own file\n");
  EXPECT_EQ(ReadFile(Path("kept.txt")), "precious\n");
  // An export that would replace the file behind standard output takes it, as "-" does: the
  // log moves away instead of being lost with the replaced file.
  ASSERT_EQ(Cli({"run", "--seed", "1", "--rounds", "20", "--final-state", Path("final.csv")}).code,
            0);
  const Result replaced = Shell("$cli run --seed 1 --rounds 20 --final-state kept.txt >>kept.txt");
  EXPECT_EQ(replaced.code, 0) << replaced.err;
  EXPECT_EQ(ReadFile(Path("kept.txt")), ReadFile(Path("final.csv")));
}

TEST_F(Outputs, AFileTheUserMayNotWriteIsNotReplaced) {
  // A shared folder open to all: only the file's own mode keeps it, as it keeps it from the
  // shell's redirection.
  fs::permissions(dir_, fs::perms::all);
  Write("locked.csv", "precious\n");
  fs::permissions(Path("locked.csv"), fs::perms(0444));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::seteuid(65534), 0);  // an ordinary user
  }
  const Result r =
      Cli({"run", "--seed", "1", "--rounds", "20", "--final-state", Path("locked.csv")});
  if (root) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "trelvane-cli: --final-state: cannot write '" + Path("locked.csv") +
                       "': Permission denied\n");
  EXPECT_EQ(ReadFile(Path("locked.csv")), "precious\n");
}

TEST_F(Outputs, ADetailFolderHasOneSweepAtATimeAndLosesOnlyItsOwnLeftovers) {
  const std::string d = Path("d");
  ASSERT_EQ(Cli(Sweep({"--rows", "0:1", "--out", Path("a.csv"), "--detail", d})).code, 0);
  // A killed sweep's temporary file, and another program's.
  Write("d/.run-1.final.csv.AbCdEfGhIjKl.trelvane-tmp", "half a grid");
  Write("d/.notes.txt.AbCdEfGhIjKl.trelvane-tmp", "someone's");
  const auto before = Snapshot();

  // A sweep still writing the folder holds it.
  const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const Result held =
      Cli(Sweep({"--rows", "0:1", "--out", Path("a.csv"), "--detail", d, "--resume"}));
  ::close(fd);
  EXPECT_EQ(held.code, 2);
  EXPECT_EQ(held.err, "trelvane-cli: --detail: '" + d +
                          "' is being written by another sweep; wait for it to end, or name "
                          "another folder\n");
  EXPECT_EQ(Snapshot(), before);

  // A second sweep is refused the first one's files.
  const Result second = Cli(Sweep({"--out", Path("b.csv"), "--detail", d}));
  EXPECT_EQ(second.code, 2);
  EXPECT_TRUE(second.err.starts_with("trelvane-cli: --detail: '" + d +
                                     "' holds the files of another sweep ("))
      << second.err;
  EXPECT_TRUE(second.err.ends_with("); pass --resume to continue it, or name another folder\n"))
      << second.err;
  EXPECT_EQ(Snapshot(), before);

  // The resume owns the folder: its own leftovers go, another program's stay.
  ASSERT_EQ(Cli(Sweep({"--out", Path("a.csv"), "--detail", d, "--resume"})).code, 0);
  EXPECT_FALSE(fs::exists(Path("d/.run-1.final.csv.AbCdEfGhIjKl.trelvane-tmp")));
  EXPECT_EQ(ReadFile(Path("d/.notes.txt.AbCdEfGhIjKl.trelvane-tmp")), "someone's");
  EXPECT_TRUE(fs::exists(Path("d/run-1.final.csv")));
}

TEST_F(Outputs, TheManifestsLeftoversOfAKilledSweepGoAndNoOtherFiles) {
  Write(".o.csv.json.AbCdEfGhIjKl.trelvane-tmp", "half a manifest");
  Write(".p.csv.json.AbCdEfGhIjKl.trelvane-tmp", "another sweep's");
  ASSERT_EQ(Cli(Sweep({"--out", Path("o.csv")})).code, 0);
  EXPECT_FALSE(fs::exists(Path(".o.csv.json.AbCdEfGhIjKl.trelvane-tmp")));
  EXPECT_EQ(ReadFile(Path(".p.csv.json.AbCdEfGhIjKl.trelvane-tmp")), "another sweep's");
}

}  // namespace
}  // namespace trelvane
