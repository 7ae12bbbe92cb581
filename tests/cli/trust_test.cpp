// What the commands do with the files they are given: outputs on standard output and in place,
// sweep outputs that stay whole and are continued only when every row checks out, and strict
// values.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "study/sweep.h"
#include "tests/cli/cli_support.h"
#include "tests/support/scratch_dir.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;

using testing::Cli;
using testing::CliWithInput;
using testing::Lines;
using testing::ReadFile;
using Result = testing::CliResult;

// Googletest builds a new fixture for each test, so each one starts with its own scratch folder.
// Commands go through Cli, or through Shell where a real process is needed.
class Trust : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  // Binary mode keeps the bytes as given, which the tests with line endings and byte-for-byte
  // comparisons need. The stream is a temporary, so the file is closed before the function returns
  // and the next command sees all of it.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  // 8 runs of 50 rounds: 4 areas x 2 views.
  static std::vector<std::string> Sweep(std::vector<std::string> more) {
    std::vector<std::string> args{"sweep",    "--area", "all",         "--dim-size", "all",
                                  "--rounds", "50",     "--base-seed", "9",          "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Runs the installed-alike program through bash, for what only a real process shows: its
  // standard streams, signals and resource limits.
  Result Shell(const std::string& script) const {
    // TRELVANE_CLI is a string literal joined to its neighbours by the compiler. The script first
    // enters the scratch folder, so commands can use short relative names. The paths stand in
    // single quotes and must not contain one.
    Write("script.sh", "cd '" + dir_.string() + "'\ncli='" TRELVANE_CLI "'\n" + script + "\n");
    // Both streams of the whole script go to files, which are read back once it has ended. A
    // script may still redirect the streams of single commands.
    const int status = std::system(
        ("bash '" + Path("script.sh") + "' >'" + Path("out.txt") + "' 2>'" + Path("err.txt") + "'")
            .c_str());
    // -1 means that the shell itself did not exit normally. A program killed inside the script
    // shows instead as 128 plus the signal number, because bash reports it so and then exits
    // normally.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {code, ReadFile(Path("out.txt")), ReadFile(Path("err.txt"))};
  }

  // Must stay before dir_, which is a reference into this object: members are initialized in the
  // order of their declaration.
  testing::ScratchDir scratch_{"tc"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(Trust, AnExportOnStandardOutputTakesItAndTheLogMovesToStandardError) {
  // The same run without an export gives the log to expect. The seed is fixed, so the two logs can
  // be compared in full.
  const Result alone = Cli({"run", "--seed", "1", "--rounds", "50"});
  const Result r = Cli({"run", "--seed", "1", "--rounds", "50", "--rounds-csv", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, alone.out);
  EXPECT_TRUE(r.out.starts_with("round,changes,entropy,freq1,freq2,freq3,freq4\n0,0,"));
  // The link points to a file that does not exist yet, so the clash can be found only by following
  // the link, not by comparing names or existing files.
  fs::create_symlink("same.csv", Path("alias.csv"));
  const Result same =
      Cli({"run", "--initial-state", Path("same.csv"), "--final-state", Path("alias.csv")});
  EXPECT_EQ(same.code, 2);
  EXPECT_EQ(same.err, "trelvane-cli: --final-state: '" + Path("alias.csv") +
                          "' is the file of --initial-state too; give each its own file\n");
  // The refusal comes before any writing: neither option has created the file.
  EXPECT_FALSE(fs::exists(Path("same.csv")));
  const Result two = Cli({"run", "--rounds-csv", "-", "--final-state", "-"});
  EXPECT_EQ(two.code, 2);
  EXPECT_EQ(two.err,
            "trelvane-cli: --rounds-csv: standard output is taken by --final-state; send one of "
            "them to a file\n");
}

TEST_F(Trust, ADeviceIsWrittenInPlaceAndADirectoryIsRefused) {
  const Result null = Cli({"run", "--seed", "1", "--final-state", "/dev/null"});
  EXPECT_EQ(null.code, 0);
  // An output put in place by renaming a new file over the name would leave a regular file here
  // instead of the device.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // Every write to /dev/full fails for lack of space. The request itself was fine, so the exit
  // code is 3, while the directories below are refused with 2.
  const Result full = Cli({"run", "--seed", "1", "--final-state", "/dev/full"});
  EXPECT_EQ(full.code, 3);
  EXPECT_EQ(full.err,
            "trelvane-cli: --final-state: cannot write '/dev/full': No space left on device\n");
  for (const char* option : {"--final-state", "--initial-state", "--rounds-csv"}) {
    const Result r = Cli({"run", option, dir_.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "trelvane-cli: " + std::string(option) + ": '" + dir_.string() +
                         "' is a directory; name a file\n");
  }
  // An existing regular file is refused without --resume, but a device always exists and holds no
  // rows, so it must be accepted without that option.
  const Result sweep = Cli(Sweep({"--out", "/dev/null"}));
  EXPECT_EQ(sweep.code, 0) << sweep.err;
  const Result sweepDir = Cli(Sweep({"--out", dir_.string()}));
  EXPECT_EQ(sweepDir.code, 2);
  EXPECT_NE(sweepDir.err.find("is a directory"), std::string::npos);
}

// Needs real processes, since the shell sets up a full device, a closed descriptor or a pipe whose
// reader leaves as standard output. The exit code must show the failed write even though the run
// itself succeeded.
TEST_F(Trust, StandardOutputIsChecked) {
  const struct {
    std::string script;
    // 141 is 128 + 13, bash's code for a program ended by SIGPIPE. The script takes it from
    // PIPESTATUS at once, since the pipeline's own status is that of head and the next command
    // overwrites the array.
    int code;
    // Compared in full. For the pipe case the script copies any message of the program from its
    // log to standard error, so the empty text here proves that it said nothing.
    std::string err;
  } cases[] = {
      {"$cli run --seed 1 >/dev/full", 3,
       "trelvane-cli: cannot write the run log: No space left on device\n"},
      {"$cli run --seed 1 >&-", 3, "trelvane-cli: cannot write the run log: Bad file descriptor\n"},
      {"$cli sweep --rounds 50 --base-seed 1 --quiet >/dev/full", 3,
       "trelvane-cli: --out: cannot write to standard output: No space left on device\n"},
      // A closed pipe ends the program quietly.
      {"$cli run --seed 1 --initial-state - 2>log.txt | head -n 1 >/dev/null\n"
       "code=${PIPESTATUS[0]}; grep trelvane-cli log.txt >&2; exit $code",
       141, ""},
  };
  for (const auto& c : cases) {
    const Result r = Shell(c.script);
    EXPECT_EQ(r.code, c.code) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
  }
}

TEST_F(Trust, NamesOfDescriptorsAreWrittenInPlaceAndNamesNeedNotBeText) {
  // /dev/stdout onto a file opened for appending adds to it, after the log.
  const Result appended =
      Shell("echo old > j.txt\n$cli run --seed 1 --rounds 50 --final-state /dev/stdout >> j.txt");
  ASSERT_EQ(appended.code, 0) << appended.err;
  const auto lines = Lines(ReadFile(Path("j.txt")));
  // The old line, 22 lines of log, then the table: its header and 50 x 50 = 2500 cells. The header
  // is therefore at index 1 + 22 = 23. A file that was truncated or replaced would lack the first
  // line.
  ASSERT_EQ(lines.size(), 1u + 22u + 2501u);
  EXPECT_EQ(lines[0], "old");
  EXPECT_EQ(lines[23], "x,y,group,start_group,strength,flips");
  // Other outputs get a manifest under their name with .json added; a descriptor's name must not
  // lead to such a file in /dev.
  EXPECT_FALSE(fs::exists("/dev/stdout.json"));
  // A name that is not UTF-8 is a name all the same, in the manifest too.
  const Result odd = Cli(Sweep({"--rows", "0:1", "--out", Path("\xff.csv")}));
  EXPECT_EQ(odd.code, 0) << odd.err;
  // The manifest is JSON and has to be valid UTF-8, so the byte 0xFF appears there as the
  // replacement character U+FFFD, whose three bytes are searched for. The file on disk keeps its
  // real name.
  EXPECT_NE(ReadFile(Path("\xff.csv.json")).find("\xef\xbf\xbd.csv"), std::string::npos);
  // A link to a file not yet there gets its file.
  fs::create_symlink("target.csv", Path("link.csv"));
  EXPECT_EQ(Cli(Sweep({"--rows", "0:1", "--out", Path("link.csv")})).code, 0);
  // The link survives and its target receives the header and one row, so the output was written
  // through the link and not over it.
  EXPECT_TRUE(fs::is_symlink(Path("link.csv")));
  EXPECT_EQ(Lines(ReadFile(Path("target.csv"))).size(), 2u);
  // The argument parser's own messages quote arguments escaped.
  const Result raw = Cli({"run", "x\x1b[31m\nINJECT"});
  EXPECT_EQ(raw.code, 2);
  // The argument contains a newline and an escape character. Printed as they are, the first would
  // add a line and the second could change the terminal's colours.
  EXPECT_EQ(std::count(raw.err.begin(), raw.err.end(), '\n'), 1) << raw.err;
  EXPECT_EQ(raw.err.find('\x1b'), std::string::npos);
}

TEST_F(Trust, ATamperedRoundsTableIsRefusedBeforeAnythingChanges) {
  // Makes a matching pair of files. Each case below resumes the same o.csv with a changed copy of
  // the rounds table, so the fault lies in that copy alone.
  ASSERT_EQ(Cli(Sweep({"--jobs", "1", "--out", Path("o.csv"), "--rounds-out", Path("r.csv")})).code,
            0);
  const auto lines = Lines(ReadFile(Path("r.csv")));
  const struct {
    int line;  // from 1; replaced by `text`, or dropped when it is empty
    std::string text;
    std::string message;
  } cases[] = {
      {5, "0,3,hello,0.5,1,2,3,4,5,6", "line 5 is not a row of a rounds table"},
      {5, "", "line 5: run 0 has round 4 where round 3 belongs"},
      {2, "7,0,0,0.6108643020548935,1750,0,0,750,1750,750",
       "line 3: the rounds of run 7 stop at round 0, its row at round 24"},
  };
  for (const auto& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The index counts from 0 and the case's line from 1. Each case starts from the original
      // lines, so changes do not add up.
      if (static_cast<int>(i) + 1 != c.line) {
        text += lines[i] + '\n';
      } else if (!c.text.empty()) {
        text += c.text + '\n';
      }
    }
    Write("t.csv", text);
    const Result r =
        Cli(Sweep({"--out", Path("o.csv"), "--rounds-out", Path("t.csv"), "--resume"}));
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The file has to stay as it was to the last byte. A resume that cut or extended the table
    // before checking it would fail here.
    EXPECT_EQ(ReadFile(Path("t.csv")), text);
  }
}

TEST_F(Trust, AFullDiskLeavesWholeRowsThatResumeCompletes) {
  // 4 areas x 2 views x 5 impacts make the 40 runs. The two outputs may list them in different
  // orders, so they are compared sorted.
  const Result reference = Cli(Sweep({"--impact", "all", "--jobs", "2", "--out", Path("ref.csv")}));
  ASSERT_EQ(reference.code, 0) << reference.err;
  // 2 KiB hold the header and some 14 of the 40 rows.
  const std::string sweep =
      "$cli sweep --area all --dim-size all --impact all --rounds 50 --base-seed 9 --quiet "
      "--out cut.csv";
  // bash counts this limit in units of 1024 bytes. The limit ends with this shell, so the resume
  // below runs without it.
  const Result cut = Shell("ulimit -f 2; " + sweep);
  EXPECT_EQ(cut.code, 3);
  const std::string text = ReadFile(Path("cut.csv"));
  ASSERT_FALSE(text.empty());
  // A final newline shows that the row that did not fit left no part of itself behind.
  EXPECT_EQ(text.back(), '\n');
  // Less 1 for the header. The message must give this same number, so what it reports is checked
  // against the file.
  const auto rows = Lines(text).size() - 1;
  EXPECT_EQ(cut.err, "trelvane-cli: --out: cannot write 'cut.csv': File too large; it holds " +
                         std::to_string(rows) + " whole runs, and --resume completes it\n");
  const Result resumed = Shell(sweep + " --resume");
  ASSERT_EQ(resumed.code, 0) << resumed.err;
  auto sorted = [](const std::string& csv) {
    auto lines = Lines(csv);
    for (auto& line : lines)
      line = line.substr(0, line.rfind(','));  // without the run's time
    // Sorting starts after the header, on which stoll would throw. The other lines begin with
    // their run id, which is compared as a number.
    std::sort(lines.begin() + 1, lines.end(),
              [](const auto& a, const auto& b) { return std::stoll(a) < std::stoll(b); });
    return lines;
  };
  EXPECT_EQ(sorted(ReadFile(Path("cut.csv"))), sorted(ReadFile(Path("ref.csv"))));
}

// Memory or threads that cannot be had end a sweep with exit 3 and a message saying what was
// asked and what to lower, not an abort; the rows written before stay whole.
struct Shortage {
  std::string name;
  std::string command;            // under a limit of 300 MB of address space
  std::vector<std::string> said;  // parts of the one line on standard error
  // When it is 0, the number of rows depends on how far the sweep got, so the output is checked
  // for whole rows only.
  std::size_t rows;               // rows in the output, header and all (0: any)
};

class Shortages : public Trust, public ::testing::WithParamInterface<Shortage> {};

TEST_P(Shortages, AreExhaustionNotAnAbort) {
#ifdef TRELVANE_SANITIZED
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
  const Shortage& shortage = GetParam();
  // The limit is in KiB and holds for the shell and what it starts, not for the test program
  // itself.
  const Result r = Shell("ulimit -v 300000; $cli " + shortage.command);
  EXPECT_EQ(r.code, 3) << r.err;
  // One line means that the failure was reported once, even where many threads run out of memory
  // at about the same time.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  for (const std::string& part : shortage.said)
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
  // The single run has no output file, and a sweep may fail before it makes one; the checks of
  // rows apply only if the file is there.
  if (!fs::exists(Path("o.csv"))) return;
  const std::string text = ReadFile(Path("o.csv"));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // Every line holds a field per column of a row, the header included.
  const auto commas = static_cast<std::ptrdiff_t>(RowColumns().size()) - 1;
  for (const std::string& line : Lines(text))
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), commas) << line;
  if (shortage.rows > 0) {
    EXPECT_EQ(Lines(text).size(), shortage.rows);
  }
}

// The first case expects 2 lines: the header and run 0. The second asks for 4096 jobs but names
// 4000 threads in its message, because there are just 4000 runs to share out.
INSTANTIATE_TEST_SUITE_P(
    Cases, Shortages,
    ::testing::Values(
        // Run 0 on the 50-grid is written; run 1's grid of 4 million cells does not fit.
        Shortage{"GridMemory",
                 "sweep --grid 50,2000 --rounds 5 --base-seed 1 --quiet --jobs 1 --out o.csv",
                 {"trelvane-cli: not enough memory to play run 1 on a 2000x2000 grid; lower the "
                  "grid side\n"},
                 2},
        // Each thread's stack takes 8 MB of the 300: far fewer than 4000 threads start (or,
        // as the address space fills, a thread that started finds no memory for its run).
        Shortage{"Threads",
                 "sweep --rounds 5 --replicates 4000 --base-seed 1 --quiet --jobs 4096 --out o.csv",
                 {"trelvane-cli: ", " 4000 threads"},
                 0},
        Shortage{"OneRun",
                 "run --grid 2000 --rounds 5 --seed 1",
                 {"trelvane-cli: not enough memory for what was asked; ask for less\n"},
                 0}),
    [](const ::testing::TestParamInfo<Shortage>& param) { return param.param.name; });

// Value lists whose values do not fit together are refused before an output is made, whichever
// knobs meet: the square and the grid, or an infinite impact with an infinite ring divisor.
TEST_F(Trust, ValueListsThatDoNotFitAreRefusedBeforeAnOutputIsMade) {
  // 1e300 squared is beyond the range of a double, and so is 2 to the power 2000, the divisor of
  // ring 2; infinity divided by infinity is not a number. With an exponent of 4 that divisor is
  // 16, and with impact d the stress stays finite, so those combinations are fine.
  const struct {
    std::vector<std::string> lists;
    std::string said;  // empty: they fit
  } cases[] = {
      {{"--dist-stress", "1,1e300", "--distance-par", "4,2000", "--impact", "d^2"},
       "--distance-par: 2000 with a dist-stress of 1e+300 is not accepted: the impact is infinite "
       "and so is the divisor of ring 2, which leaves a neighbour's term no number; use a "
       "smaller exponent or stress"},
      {{"--dim-size", "2,1", "--dist-stress", "1e300", "--distance-par", "2000", "--impact",
        "d,d^2"},
       "--distance-par: 2000 with a dist-stress of 1e+300 is not accepted"},
      {{"--grid", "50,20", "--area", "20x20,30x30", "--radius", "5", "--minority", "100"},
       "--area: 30x30 does not fit the 20-grid; use a side from 1 to 20"},
      // A radius that fits the larger grid only is no reason to refuse the terms of the score.
      {{"--grid", "100", "--radius", "40", "--impact", "d,d^2", "--dist-stress", "1e300"}, ""},
  };
  for (const auto& c : cases) {
    // Removes the output of the case before, which would otherwise be refused as existing and hide
    // the reason under test.
    fs::remove(Path("o.csv"));
    std::vector<std::string> args{"sweep", "--rounds", "5", "--quiet", "--jobs", "1"};
    args.insert(args.end(), c.lists.begin(), c.lists.end());
    // Only run 0 is asked for, and in the refused cases its own values fit together. The refusal
    // must therefore come from checking all combinations, not just the runs to be played.
    args.insert(args.end(), {"--rows", "0:1", "--out", Path("o.csv")});
    const Result r = Cli(args);
    if (c.said.empty()) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(Lines(ReadFile(Path("o.csv"))).size(), 2u);
      continue;
    }
    EXPECT_EQ(r.code, 2) << c.said;
    EXPECT_NE(r.err.find("trelvane-cli: " + c.said), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("o.csv"))) << c.said;
  }
}

TEST_F(Trust, AnOutputBeingWrittenIsNotWrittenByAnother) {
  ASSERT_EQ(Cli(Sweep({"--rows", "0:2", "--out", Path("o.csv")})).code, 0);
  const std::string before = ReadFile(Path("o.csv"));
  // Another sweep holds the file.
  const int fd = ::open(Path("o.csv").c_str(), O_RDWR);
  // A flock lock belongs to the open file description, not to the process, so this one also
  // conflicts with a second open of the same file from within this test program.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Without --resume the file would be refused anyway because it exists. The message about the
  // other sweep is expected in both cases, so the lock has to be checked first.
  for (const bool resume : {true, false}) {
    auto args = Sweep({"--out", Path("o.csv")});
    if (resume) args.push_back("--resume");
    const Result r = Cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "trelvane-cli: --out: '" + Path("o.csv") +
                         "' is being written by another sweep; wait for it to end, or name "
                         "another file\n");
  }
  ::close(fd);
  EXPECT_EQ(ReadFile(Path("o.csv")), before);
  // Closing the descriptor released the lock. The same command now adds the 6 missing runs to the
  // 2 present, which makes 9 lines with the header.
  EXPECT_EQ(Cli(Sweep({"--out", Path("o.csv"), "--resume"})).code, 0);
  EXPECT_EQ(Lines(ReadFile(Path("o.csv"))).size(), 9u);
}

struct ResumeFault {
  std::string name;
  int line;  // the row changed, from 2
  // A plain function pointer, so the lambdas in the cases must not capture anything. It takes the
  // row by value and returns the line to put in its place.
  std::string (*change)(std::string row);
  std::string message;
};

// Replaces one field, counted from 0, and joins the row again. The index must lie within the row.
// The first field must not be empty, because an empty result so far is what marks the start and
// leaves out the comma.
std::string WithField(std::string row, std::size_t field, const std::string& value) {
  auto fields = testing::Split(row, ',');
  fields[field] = value;
  std::string joined;
  for (const auto& f : fields)
    joined += (joined.empty() ? "" : ",") + f;
  return joined;
}

class ResumeFaults : public Trust, public ::testing::WithParamInterface<ResumeFault> {};

TEST_P(ResumeFaults, AreRefusedBeforeAnythingChanges) {
  ASSERT_EQ(Cli(Sweep({"--rows", "0:5", "--jobs", "1", "--out", Path("o.csv")})).code, 0);
  auto lines = Lines(ReadFile(Path("o.csv")));
  const auto at = static_cast<std::size_t>(GetParam().line - 1);
  // The new line goes in before the old one, which moves up by one place and is then erased. The
  // file keeps its length and the other lines keep their numbers.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), GetParam().change(lines[at]));
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  if (GetParam().name == "twice") lines.push_back(lines[2]);
  std::string text;
  for (const auto& l : lines)
    text += l + '\n';
  // On its own, such a tail is what a killed sweep leaves, and a resume would drop it and go on.
  // Here it must survive, which shows that the rows are checked before the tail is cut.
  text += "7,50,30x";  // a cut-off row, which stays too
  Write("o.csv", text);
  const Result r = Cli(Sweep({"--out", Path("o.csv"), "--resume"}));
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(ReadFile(Path("o.csv")), text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeFaults,
    ::testing::Values(
        ResumeFault{"unparsable", 3, [](std::string row) { return WithField(row, 16, "x"); },
                    "line 3 is not a sweep row"},
        ResumeFault{"fewer fields", 4, [](std::string row) { return row.substr(0, 40); },
                    "line 4 is not a sweep row"},
        ResumeFault{"outside", 2, [](std::string row) { return WithField(row, 0, "8"); },
                    "line 2 holds run 8, which this sweep does not have (it has 8 runs)"},
        ResumeFault{"other options", 2, [](std::string row) { return WithField(row, 3, "40x40"); },
                    "line 2 holds run 0 with other options than this sweep's"},
        ResumeFault{"another run's id", 3, [](std::string row) { return WithField(row, 0, "6"); },
                    "line 3 holds run 6 with other options than this sweep's"},
        ResumeFault{"seed", 4, [](std::string row) { return WithField(row, 14, "12345"); },
                    "line 4: the seed of run 2 is not the one its base seed gives"},
        ResumeFault{"base seed", 5, [](std::string row) { return WithField(row, 13, "10"); },
                    "line 5 was begun with base seed 10"},
        ResumeFault{"twice", 2, [](std::string row) { return row; },
                    "line 7 holds run 1 a second time (first on line 3)"}),
    [](const ::testing::TestParamInfo<ResumeFault>& fault) {
      // Googletest accepts only letters, digits and underscores in the name of a parameterized
      // test, so the spaces and the apostrophe are replaced.
      std::string name = fault.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      std::replace(name.begin(), name.end(), '\'', '_');
      return name;
    });

struct BadValue {
  std::vector<std::string> args;
  std::string err;
};

class BadValues : public ::testing::TestWithParam<BadValue> {};

// The whole of standard error is compared, not a part of it, so a change to a message's wording
// must be made in the cases too.
TEST_P(BadValues, AreRefusedWithOneLine) {
  const Result r = Cli(GetParam().args);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "trelvane-cli: " + GetParam().err + "\n");
}

// An empty value is refused and not taken as an option left out. Numbers must be plain decimals: a
// hexadecimal prefix, a plus sign, an exponent and a value beyond the range are all refused. The
// last case says "within 0:1" because a sweep without lists has a single run.
INSTANTIATE_TEST_SUITE_P(
    EmptyAndNotDecimal, BadValues,
    ::testing::Values(
        BadValue{
            {"sweep", "--rows", ""},
            "--rows: the value is empty; give I:J[,I:J...] (leave the option out for its default)"},
        BadValue{{"sweep", "--base-seed", ""},
                 "--base-seed: the value is empty; give N (leave "
                 "the option out for its default)"},
        BadValue{{"sweep", "--out", ""},
                 "--out: the value is empty; give FILE (leave the option out for its default)"},
        BadValue{{"sweep", "--design", ""},
                 "--design: the value is empty; give FILE (leave the option out for its "
                 "default)"},
        BadValue{{"sweep", "--detail", ""},
                 "--detail: the value is empty; give DIR (leave the option out for its default)"},
        BadValue{{"run", "--final-state", ""},
                 "--final-state: the value is empty; give FILE "
                 "(leave the option out for its default)"},
        BadValue{{"run", "--area", ""},
                 "--area: the value is empty; give VALUE (leave the option out for its default)"},
        BadValue{{"sweep", "--jobs", "0x2"},
                 "--jobs: '0x2' is not accepted; use a whole decimal number from 1 to 4096"},
        BadValue{{"sweep", "--replicates", "0x10"},
                 "--replicates: '0x10' is not accepted; use a whole decimal number from 1 to "
                 "1000000000"},
        BadValue{{"sweep", "--replicates", "99999999999999999999"},
                 "--replicates: '99999999999999999999' is not accepted; use a whole decimal "
                 "number from 1 to 1000000000"},
        BadValue{{"sweep", "--jobs", "+2"},
                 "--jobs: '+2' is not accepted; use a whole decimal number from 1 to 4096"},
        BadValue{{"run", "--seed", "0x10"},
                 "--seed: '0x10' is not a 64-bit integer; use a whole decimal number from "
                 "-9223372036854775808 to 18446744073709551615"},
        BadValue{{"bench", "--combinations", "1e3"},
                 "--combinations: '1e3' is not accepted; use a whole decimal number from 1 to "
                 "800"},
        BadValue{{"sweep", "--rows", "0x1:5"},
                 "--rows: '0x1:5' is not a set of run ids; use I:J for the ids I to J-1, or "
                 "several such ranges separated by commas, each within 0:1 (either side may be "
                 "left out)"}));

// The variants are CRLF line ends, a leading byte order mark, blank lines at the end, and quoted
// cells. The fixed base seed makes the runs repeat, so the outputs can be compared row by row.
TEST_F(Trust, DesignFilesInEveryDialectGiveTheSameRuns) {
  const std::string plain = "area,impact\n30x30,RU\n50x50,d\n";
  Write("plain.csv", plain);
  const auto rows = [](const std::string& csv) {
    auto lines = Lines(csv);
    for (auto& line : lines)
      line = line.substr(0, line.rfind(','));
    // Sorted as text with the header among the rows. That is enough here, since both sides are
    // treated alike and only equality matters.
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const Result plainRun =
      Cli({"sweep", "--design", Path("plain.csv"), "--base-seed", "4", "--quiet"});
  ASSERT_EQ(plainRun.code, 0) << plainRun.err;
  for (const std::string& dialect :
       {std::string("area,impact\r\n30x30,RU\r\n50x50,d\r\n"), std::string("\xEF\xBB\xBF") + plain,
        plain + "\n\n", std::string("\"area\",\"impact\"\n\"30x30\",\"R U\"\n50x50,\"d\"\n")}) {
    Write("d.csv", dialect);
    const Result r = Cli({"sweep", "--design", Path("d.csv"), "--base-seed", "4", "--quiet"});
    ASSERT_EQ(r.code, 0) << Quote(dialect) << r.err;
    EXPECT_EQ(rows(r.out), rows(plainRun.out)) << Quote(dialect);
  }
  // The same design through standard input, which "-" stands for.
  const Result stdinRun =
      CliWithInput({"sweep", "--design", "-", "--base-seed", "4", "--quiet"}, plain);
  EXPECT_EQ(rows(stdinRun.out), rows(plainRun.out));
}

TEST_F(Trust, BadDesignFilesAreNamedSafelyAndReadNoFurtherThanNeeded) {
  // The column name holds control characters that could change a terminal's title. The message
  // must show them as visible text, \x1b and \x07.
  Write("escape.csv", "\x1b]0;owned\x07,area\n");
  // A single line of 10 MiB, far above the limit of 4 KiB. Together with /dev/zero, which has no
  // newline and no end, it shows that reading stops at the limit; a reader that waited for the end
  // of the line would never return from the device.
  Write("long.csv", "area\n" + std::string(10 << 20, 'x') + "\n");
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {Path("escape.csv"), "--design: '" + Path("escape.csv") +
                               "' line 1: unknown column '\\x1b]0;owned\\x07'; columns are "
                               "rounds, area, dim-size, dist-stress, distance-par, impact, "
                               "threshold, grid, radius, minority, strength-max (or a sweep's "
                               "output columns)"},
      {Path("long.csv"),
       "--design: '" + Path("long.csv") + "' has a line longer than 4 KiB, the most accepted"},
      {"/dev/zero", "--design: '/dev/zero' has a line longer than 4 KiB, the most accepted"},
      {dir_.string(), "--design: '" + dir_.string() + "' is a directory; name a file"},
  };
  for (const auto& c : cases) {
    const Result r = Cli({"sweep", "--design", c.path});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "trelvane-cli: " + c.err + "\n");
  }
}

}  // namespace
}  // namespace trelvane
