/*
 * Checks output targets, whole-file writes, resumable row files, bounded reads and CSV parsing
 * against real files, links, fifos and devices. A whole file goes through Open, Write and Commit,
 * and leaves nothing behind if Commit is not reached. Rows instead reach their file with each
 * Append, and a resumed file is read, cut to its complete lines and then appended to, in that
 * order. Some tests change the umask, a signal action or a resource limit, which belong to the
 * whole process, and put them back before checking results.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/csv_reader.h"
#include "files/error.h"
#include "files/input.h"
#include "files/output.h"
#include "files/row_output.h"
#include "tests/support/file_checks.h"
#include "tests/support/scratch_dir.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;

using testing::FailureOf;
using testing::ReadFile;

// Gives each test an empty scratch folder and a string stream that takes the place of standard
// output.
class Files : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  // Lists the folder with dot files included, so a temporary file left behind shows up. Sorted
  // because directory iteration has no fixed order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The full sequence for a whole file; a failure in any of the three steps reaches the caller as
  // an exception.
  void WriteWhole(const std::string& path, std::string_view text) {
    OutputFile file = OutputFile::Open("--out", path, out_);
    file.Write(text);
    file.Commit();
  }

  testing::ScratchDir scratch_{"tf"};
  // Initialised from scratch_, so it has to stay declared after it.
  const fs::path& dir_ = scratch_.path();
  std::ostringstream out_;
};

TEST(Quote, EscapesControlBytesAndCutsLongText) {
  // Text over the limit keeps its first 80 bytes and gains "...": 200 x's become 80 and the dots,
  // all inside the quotes. The literals with \xa9 are split because the "e" that follows would be
  // read as another hex digit.
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"plain.csv", "'plain.csv'"},
      {"\x1b[31mred", "'\\x1b[31mred'"},
      {"a\nb\r\t", "'a\\x0ab\\x0d\\x09'"},
      {"donn\xc3\xa9"
       "es",
       "'donn\xc3\xa9"
       "es'"},                       // UTF-8 stays readable
      {"\xff\xc3", "'\\xff\\xc3'"},  // broken UTF-8 does not
      {"\xc2\x9b", "'\\xc2\\x9b'"},  // nor does a C1 control
      {std::string(200, 'x'), "'" + std::string(80, 'x') + "...'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Quote(c.text), c.quoted);
}

TEST_F(Files, EachKindOfTargetIsWrittenByItsRule) {
  { std::ofstream(Path("old.csv")) << "old\n"; }
  fs::create_symlink("old.csv", Path("link.csv"));
  fs::create_symlink("new.csv", Path("dangling.csv"));
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  // `path` is where the bytes end up. For a link that is the file it names, even one that does not
  // exist yet, while devices and fifos keep the name given. Nobody reads the fifo here, so
  // resolving must not wait on an ordinary open for writing, which would block.
  const struct {
    std::string target;
    OutputKind kind;
    std::string path;  // written
  } cases[] = {
      {"-", OutputKind::StandardOutput, "-"},
      {Path("fresh.csv"), OutputKind::Replace, Path("fresh.csv")},
      {Path("old.csv"), OutputKind::Replace, Path("old.csv")},
      {Path("link.csv"), OutputKind::Replace, Path("old.csv")},
      {Path("dangling.csv"), OutputKind::Replace, Path("new.csv")},
      {"/dev/null", OutputKind::InPlace, "/dev/null"},
      {"/dev/stdout", OutputKind::InPlace, "/dev/stdout"},
      {Path("fifo"), OutputKind::InPlace, Path("fifo")},
  };
  for (const auto& c : cases) {
    const OutputTarget target = ResolveOutput("--out", c.target);
    EXPECT_EQ(target.kind, c.kind) << c.target;
    EXPECT_EQ(target.path, c.path) << c.target;
  }
  // A folder is refused while resolving, before any write is tried, and counts as bad input rather
  // than an I/O failure.
  const auto [code, message] = FailureOf([&] { ResolveOutput("--out", Path("folder")); });
  EXPECT_EQ(code, ProblemKind::BadInput);
  EXPECT_NE(message.find("--out: '" + Path("folder") + "' is a directory"), std::string::npos);
}

TEST_F(Files, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
  { std::ofstream(Path("old.csv")) << "old\n"; }
  fs::create_symlink("old.csv", Path("link.csv"));
  fs::create_symlink("new.csv", Path("dangling.csv"));
  WriteWhole(Path("link.csv"), "one\n");
  WriteWhole(Path("dangling.csv"), "two\n");
  EXPECT_TRUE(fs::is_symlink(Path("link.csv")));
  EXPECT_TRUE(fs::is_symlink(Path("dangling.csv")));
  EXPECT_EQ(ReadFile(Path("old.csv")), "one\n");
  EXPECT_EQ(ReadFile(Path("new.csv")), "two\n");
  // The exact list shows that no temporary file stayed and that no extra file was made beside the
  // links.
  EXPECT_EQ(Names(), (std::vector<std::string>{"dangling.csv", "link.csv", "new.csv", "old.csv"}));
}

TEST_F(Files, DevicesAndFifosAreWrittenInPlace) {
  WriteWhole("/dev/null", "nothing\n");
  // Replacing by rename would have put a regular file where the device was.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  std::string read;
  // Opening a fifo blocks until its other end is opened too, so the reader needs its own thread.
  // The join must come before `read` is looked at, or the two threads would race on it.
  std::thread reader([&] { read = ReadFile(Path("fifo")); });
  WriteWhole(Path("fifo"), "through the pipe\n");
  reader.join();
  EXPECT_EQ(read, "through the pipe\n");
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));

  // Every write to /dev/full fails with ENOSPC, which makes a full disk easy to stage. The failure
  // must surface through Write or Commit and not be lost.
  const auto [code, message] = FailureOf([&] { WriteWhole("/dev/full", "x"); });
  EXPECT_EQ(code, ProblemKind::Io);
  EXPECT_NE(message.find("--out: cannot write '/dev/full': No space left on device"),
            std::string::npos)
      << message;
}

TEST_F(Files, StandardOutputIsTheStreamGiven) {
  WriteWhole("-", "to the stream\n");
  EXPECT_EQ(out_.str(), "to the stream\n");
  // The folder stays empty, so "-" was not taken as a file name.
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

TEST_F(Files, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
  // A new file gets 0666 less the umask bits: 022 leaves 0644, 077 leaves 0600 and 002 leaves
  // 0664. A temporary file's private mode must not show through in the result.
  const struct {
    mode_t umask;
    unsigned mode;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
  for (const auto& c : cases) {
    const mode_t before = ::umask(c.umask);
    WriteWhole(Path("new.csv"), "x\n");
    ::umask(before);
    EXPECT_EQ(fs::status(Path("new.csv")).permissions(), fs::perms(c.mode)) << std::oct << c.umask;
    // Without this the next round would replace an existing file and keep its mode instead of
    // following the new umask.
    fs::remove(Path("new.csv"));
  }
  { std::ofstream(Path("kept.csv")) << "old\n"; }
  // The usual umask of 022 would give a new file 0644, so 0640 afterwards shows the mode was
  // carried over from the old file.
  fs::permissions(Path("kept.csv"), fs::perms(0640));
  WriteWhole(Path("kept.csv"), "new\n");
  EXPECT_EQ(fs::status(Path("kept.csv")).permissions(), fs::perms(0640));
}

TEST_F(Files, ALinkPlacedWhereATemporaryFileCouldGoIsNeverFollowed) {
  // Whatever name a temporary file might take, it is created afresh: links planted beside the
  // target (at the names an older version used, too) are left alone.
  { std::ofstream(Path("victim")) << "precious\n"; }
  for (const char* name : {"run.png.tmp", ".run.png.trelvane-tmp", "run.png.tmp.XXXXXX"})
    fs::create_symlink(Path("victim"), Path(name));
  WriteWhole(Path("run.png"), "picture\n");
  EXPECT_EQ(ReadFile(Path("victim")), "precious\n");
  EXPECT_EQ(ReadFile(Path("run.png")), "picture\n");
}

TEST_F(Files, AnOutputNotCommittedLeavesNothingBehind) {
  {
    // Goes out of scope without Commit, which must remove whatever had been written so far.
    OutputFile file = OutputFile::Open("--out", Path("half.csv"), out_);
    file.Write("half");
  }
  EXPECT_EQ(Names(), std::vector<std::string>{});
  // The last argument makes a failed open count as BadInput, for callers to whom a wrong path is a
  // mistake in the arguments.
  const auto [code, message] = FailureOf(
      [&] { OutputFile::Open("--out", Path("missing/x.csv"), out_, ProblemKind::BadInput); });
  EXPECT_EQ(code, ProblemKind::BadInput);
  EXPECT_NE(message.find("cannot write '" + Path("missing/x.csv") + "'"), std::string::npos);
}

TEST_F(Files, StaleTemporariesAreRemovedAndNothingElse) {
  // Only the caller's own: another program's temporary file ("notes") stays.
  for (const char* name : {".run-1.map.png.abcdefghijkl.trelvane-tmp", "run-1.map.png",
                           "notes.trelvane-tmp", ".hidden", ".notes.abcdefghijkl.trelvane-tmp"}) {
    std::ofstream(Path(name)) << "x";
  }
  // The predicate is given the target name held inside the temporary's name:
  // ".notes.abcdefghijkl.trelvane-tmp" is asked about as "notes" and stays. "notes.trelvane-tmp"
  // lacks the leading dot and the middle part, so it is not taken for a temporary at all.
  RemoveStaleTemporaries(dir_.string(), [](std::string_view name) { return name != "notes"; });
  EXPECT_EQ(Names(), (std::vector<std::string>{".hidden", ".notes.abcdefghijkl.trelvane-tmp",
                                               "notes.trelvane-tmp", "run-1.map.png"}));
}

TEST_F(Files, RowsGoToANewFileOnlyOnceAndOneWriterAtATime) {
  {
    RowOutput rows = RowOutput::Open("--out", Path("rows.csv"), false, out_);
    // The number is how many rows the text completes: 0 for a header, 1 for a row.
    rows.Append("h\n", 0);
    rows.Append("1\n", 1);
    // A second writer, resuming or not, is refused while the first holds the file.
    for (const bool resume : {false, true}) {
      const auto [code, message] =
          FailureOf([&] { RowOutput::Open("--out", Path("rows.csv"), resume, out_); });
      EXPECT_EQ(code, ProblemKind::BadInput);
      EXPECT_NE(message.find("is being written by another sweep"), std::string::npos) << message;
    }
  }
  // The first writer is gone, so the refusal now has another reason: a file that exists is
  // continued only on request.
  const auto [code, message] =
      FailureOf([&] { RowOutput::Open("--out", Path("rows.csv"), false, out_); });
  EXPECT_EQ(code, ProblemKind::BadInput);
  EXPECT_NE(message.find("exists; pass --resume"), std::string::npos) << message;
  // None of the refused openings may truncate the file or add to it.
  EXPECT_EQ(ReadFile(Path("rows.csv")), "h\n1\n");
}

TEST_F(Files, RowsThatCannotBeResumedAreRefused) {
  { std::ofstream(Path("rows.csv")) << "h\n"; }
  // Resuming reads back what was written and cuts off a torn end, which neither a stream nor a
  // device allows.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"-", "--resume: continues a regular file; --out: '-' is standard output"},
      {"/dev/null", "'/dev/null' is not a regular file"},
  };
  for (const auto& c : cases) {
    const auto [code, message] = FailureOf([&] { RowOutput::Open("--out", c.path, true, out_); });
    EXPECT_EQ(code, ProblemKind::BadInput);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST_F(Files, AResumedFileLosesOnlyItsCutOffLine) {
  { std::ofstream(Path("rows.csv")) << "h\n1\n2\n3,tor"; }
  RowOutput rows = RowOutput::Open("--out", Path("rows.csv"), true, out_);
  std::vector<std::string> lines;
  // Only lines ended by a newline are handed over; the torn "3,tor" is kept apart for CutOffLine.
  // Returning true asks for the next line.
  rows.ReadLines(
      [&](std::string_view line, std::size_t) {
        lines.emplace_back(line);
        return true;
      },
      100);
  EXPECT_EQ(lines, (std::vector<std::string>{"h", "1", "2"}));
  EXPECT_EQ(rows.CutOffLine(), "3,tor");
  EXPECT_EQ(ReadFile(Path("rows.csv")), "h\n1\n2\n3,tor");  // untouched until cut
  // Has to come before Append; otherwise the new row would be glued to the torn one as "3,tor3".
  rows.CutToCompleteLines();
  rows.Append("3\n", 1);
  // Read while `rows` is still open: an appended row is in the file without any commit or close.
  EXPECT_EQ(ReadFile(Path("rows.csv")), "h\n1\n2\n3\n");
}

// By default SIGXFSZ ends the process, so it is ignored to let the write return an error instead.
TEST_F(Files, AFailedWriteCutsTheFileBackToItsLastWholeRow) {
  // A file size limit stands in for a full disk; the write then fails with EFBIG.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // "runs" is the noun the failure message uses when it says how many whole rows the file holds.
  RowOutput rows = RowOutput::Open("--out", Path("rows.csv"), false, out_, "runs");
  rows.Append("header\n", 0);
  rlimit limit = before;
  // Only the soft limit is lowered. The hard limit stays, so an ordinary user can raise the soft
  // one again afterwards.
  limit.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  int written = 0;
  const auto [code, message] = FailureOf([&] {
    for (; written < 100; ++written)
      rows.Append("0123456789012345678\n", 1);
  });
  // Lifted before any check, as the limit covers every file this process writes, test reports
  // included.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  std::signal(SIGXFSZ, previous);
  // Four rows end at byte 87. The fifth would reach 107, so up to 13 of its bytes can land before
  // the write fails, and these must be cut away again. The header was appended with 0 and is not
  // counted in the message.
  EXPECT_EQ(written, 4);  // 7 + 4 x 20 bytes fit in 100
  EXPECT_EQ(code, ProblemKind::Io);
  EXPECT_NE(message.find("File too large; it holds 4 whole runs, and --resume completes it"),
            std::string::npos)
      << message;
  EXPECT_EQ(ReadFile(Path("rows.csv")),
            "header\n0123456789012345678\n0123456789012345678\n0123456789012345678\n"
            "0123456789012345678\n");
}

TEST_F(Files, ReadsAreBounded) {
  { std::ofstream(Path("ok.csv")) << "a\nbb\n"; }
  { std::ofstream(Path("long.csv")) << "a\n" << std::string(20, 'x') << "\n"; }
  { std::ofstream(Path("big.csv")) << std::string(40, '\n'); }
  std::istringstream in("from standard input\n");
  // The first limit is for the whole input, the second for a single line, both in bytes.
  const ReadLimits limits{32, 8};
  EXPECT_EQ(ReadBounded("--design", Path("ok.csv"), in, limits), "a\nbb\n");
  // This line has 19 characters and would break the limit of 8, so the call brings wider limits of
  // its own.
  EXPECT_EQ(ReadBounded("--design", "-", in, {64, 32}), "from standard input\n");
  // Each file breaks one limit only: long.csv has 23 bytes in all but a line of 20, and big.csv
  // has 40 bytes but only empty lines. /dev/zero never ends and holds no newline, so the limit
  // must be applied while reading, not after the input is complete.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {Path("long.csv"), "has a line longer than 8 bytes"},
      {Path("big.csv"), "is larger than 32 bytes"},
      {"/dev/zero", "'/dev/zero' has a line longer than 8 bytes"},
      {dir_.string(), "is a directory"},
      {Path("none.csv"), "cannot read '" + Path("none.csv") + "': No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto [code, message] = FailureOf([&] { ReadBounded("--design", c.path, in, limits); });
    EXPECT_EQ(code, ProblemKind::BadInput) << c.path;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(Csv, ReadsTheDialectsOfRfc4180) {
  using Records = std::vector<std::pair<std::size_t, std::vector<std::string>>>;
  const struct {
    std::string text;
    Records records;
  } cases[] = {
      {"a,b\n1,2\n", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"a,b\r\n1,2\r\n", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"\xEF\xBB\xBF"
       "a,b\n1,2",
       {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"a\n1\n\n\n", {{1, {"a"}}, {2, {"1"}}}},
      {"\"a\",\"b,c\"\n\"say \"\"hi\"\"\",2\n", {{1, {"a", "b,c"}}, {2, {"say \"hi\"", "2"}}}},
      {"a,\"two\nlines\"\nx,y\n", {{2, {"a", "two\nlines"}}, {3, {"x", "y"}}}},
      {"a,,b\n", {{1, {"a", "", "b"}}}},
  };
  for (const auto& c : cases) {
    Records records;
    ReadCsv(c.text, "t.csv", [&](const CsvRecord& r) { records.emplace_back(r.line, r.fields); });
    EXPECT_EQ(records, c.records) << Quote(c.text);
  }
  for (const char* bad : {"a,\"b\n", "a,b\"c\"\n", "\"a\"b\n"}) {
    const auto [code, message] = FailureOf([&] { ReadCsv(bad, "t.csv", [](const CsvRecord&) {}); });
    EXPECT_EQ(code, ProblemKind::BadInput) << Quote(bad);
    EXPECT_NE(message.find("t.csv line 1: a quote must open a field and close it"),
              std::string::npos)
        << message;
  }
}

}  // namespace
}  // namespace trelvane
