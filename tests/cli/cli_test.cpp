/*
 * Drives the command line in-process and checks the exit code, both output streams and the files
 * written. Tests that need no files are plain ones; those that write use a fixture with its own
 * scratch directory, where counting the entries also shows up leftovers. Refused input is a table
 * of arguments and expected message parts, run through one parameterised test. Where an exported
 * grid must be right in itself, a Model is built directly from the same seed and its StateCsv text
 * is compared with the file or read back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/commands.h"
#include "study/run_csv.h"
#include "tests/cli/cli_support.h"
#include "tests/support/scratch_dir.h"

namespace trelvane {
namespace {

namespace fs = std::filesystem;

using testing::Cli;
using testing::ReadFile;
using Result = testing::CliResult;
using testing::Lines;

// A fresh directory per test for output files.
class CliFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  // Counts the entries directly in the scratch directory, by walking from its first entry to the
  // default-constructed end iterator. The tests compare it with the number of files they asked
  // for, so a stray temporary file fails them.
  std::size_t FileCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(scratch_.path()), {}));
  }

  testing::ScratchDir scratch_{"tc"};
};

// Whole runs pinned byte for byte: the same seed must give the same log with every build.
TEST(CliRun, ReproducesPinnedLogs) {
  const Result seed1 = Cli({"run", "--seed", "1"});
  EXPECT_EQ(seed1.code, 0);
  EXPECT_EQ(seed1.out, ReadFile(TRELVANE_TEST_DATA "/seed1.log"));
  // A given seed leaves standard error empty; only a run that picks its own seed has to report it
  // there.
  EXPECT_EQ(seed1.err, "");

  const Result codeView =
      Cli({"run", "--seed", "-42", "--dim-size", "2", "--area", "30x30", "--impact", "R U",
           "--distance-par", "1", "--dist-stress", "3.0", "--rounds", "50"});
  EXPECT_EQ(codeView.code, 0);
  EXPECT_EQ(codeView.out, ReadFile(TRELVANE_TEST_DATA "/seed-42-code-view.log"));
}

// Compares the two engines with each other instead of with a stored log, so it holds even when the
// pinned logs are renewed. Both runs need the same seed and number of rounds.
TEST(CliRun, BothEnginesGiveTheSameLog) {
  const Result literal = Cli({"run", "--seed", "3", "--engine", "literal", "--rounds", "50"});
  const Result fast = Cli({"run", "--seed", "3", "--engine", "fast", "--rounds", "50"});
  EXPECT_EQ(literal.code, 0);
  EXPECT_EQ(literal.out, fast.out);
}

// A negative seed stands for itself plus 2^64: -1 is 18446744073709551615 and -7 is
// 18446744073709551609. The second line also covers the form with an equals sign.
TEST(CliRun, NegativeSeedsAreTwosComplement) {
  EXPECT_EQ(Cli({"run", "--seed", "-1"}).out, Cli({"run", "--seed", "18446744073709551615"}).out);
  EXPECT_EQ(Cli({"run", "--seed=-7"}).out, Cli({"run", "--seed", "18446744073709551609"}).out);
}

TEST(CliRun, ItemCaptionsAreAcceptedWithOrWithoutBlanks) {
  const std::vector<std::string> args{"run", "--seed", "5", "--dist-stress", "3.0"};
  // Puts the shared arguments in front of the varying ones, so the logs compared differ only in
  // how the captions are spelt.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), args.begin(), args.end());
    return Cli(more).out;
  };
  const std::string log = with({"--impact", "RU", "--dim-size", "2"});
  EXPECT_EQ(with({"--impact", "R U", "--dim-size", " 2"}), log);
  // Another impact must change the log; otherwise the equality above would also hold if the option
  // were ignored.
  EXPECT_NE(with({"--impact", "d", "--dim-size", "2"}), log);
}

TEST(CliRun, WithoutASeedReportsTheOneItUsed) {
  const Result first = Cli({"run", "--rounds", "50"});
  EXPECT_EQ(first.code, 0);
  const std::string prefix = "trelvane-cli: seed ";
  ASSERT_TRUE(first.err.starts_with(prefix)) << first.err;
  // Takes the text between the prefix and the next blank, so the number in the message must be
  // followed by one. Running again with that seed must repeat the first log.
  const std::string seed =
      first.err.substr(prefix.size(), first.err.find(' ', prefix.size()) - prefix.size());
  EXPECT_EQ(Cli({"run", "--rounds", "50", "--seed", seed}).out, first.out);
}

TEST(CliRun, HelpNamesEveryOption) {
  const Result help = Cli({"run", "--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* option :
       {"--rounds", "--area", "--dim-size", "--dist-stress", "--distance-par", "--impact",
        "--threshold", "--grid", "--radius", "--minority", "--strength-max", "--seed", "--engine",
        "--initial-state", "--final-state", "--rounds-csv", "50x50|40x40|35x35|30x30",
        "d^2|d|d^1/2|d^1/4|RU"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

TEST(CliRun, VersionNamesTheProjectVersion) {
  const Result r = Cli({"--version"});
  EXPECT_EQ(r.code, 0);
  // Only the start is compared, so more text may follow the number. The literal has to change
  // together with the project's version.
  EXPECT_TRUE(r.out.starts_with("trelvane-cli 1.0.0")) << r.out;
}

// One refused command line; args leaves out the program name, which Cli puts in front.
struct BadInput {
  std::vector<std::string> args;
  std::string message;  // a part of the one line on standard error
};

class CliBadInput : public ::testing::TestWithParam<BadInput> {};

// Standard output must stay empty, so a refusal has to come before any of the log is printed. The
// single newline on standard error rules out usage text or a second message.
TEST_P(CliBadInput, IsRefusedWithOneLineAndExitCode2) {
  const Result r = Cli(GetParam().args);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Several cases sit just past a limit. A radius of 10 spans 21 cells, too wide for the 20-grid,
// while 9 spans 19. The default minority is 30% of 2500, or 750 cells, but a 20x20 square has 400.
// 18446744073709551616 is 2^64, one more than 64 bits hold. 11^300 is about 2.6e312, beyond the
// largest double, while 10^300 still fits, hence ring 11. Messages are searched for as parts, so a
// short one such as "--rounds" checks only that the option is named.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadInput,
    ::testing::Values(
        BadInput{{"run", "--rounds", "0"},
                 "--rounds: '0' is not accepted; use a whole number of rounds from 1 to 1000000"},
        BadInput{{"run", "--grid", "20", "--radius", "10"},
                 "--radius: 10 is not accepted; use 1 to 9 on the 20-grid"},
        BadInput{{"run", "--grid", "200", "--radius", "64"},
                 "--radius: '64' is not accepted; use a radius from 1 to 63"},
        BadInput{{"run", "--grid", "2001"}, "--grid: '2001' is not accepted; use a side from 3"},
        BadInput{{"run", "--area", "20x20"},
                 "--minority: the default 30% (750 cells) does not fit the square 20x20 of 400 "
                 "cells; use 0 to 400 cells or a smaller share"},
        BadInput{{"run", "--area", "51x51"},
                 "--area: 51x51 does not fit the 50-grid; use a side from 1 to 50"},
        BadInput{{"run", "--seed", "1", "--impact", "d^2", "--dist-stress", "1e200",
                  "--distance-par", "300"},
                 "--distance-par: 300 with a dist-stress of 1e+200 is not accepted: the impact is "
                 "infinite and so is the divisor of ring 11"},
        BadInput{{"run", "--area", "20x20", "--minority", "401"}, "--minority: 401"},
        BadInput{{"run", "--area", "30x30+30+30"},
                 "--area: 30x30+30+30 is not accepted; use a square within the 50-grid"},
        BadInput{{"run", "--area", "20x30"}, "--area: '20x30' is not accepted; use a square"},
        BadInput{{"run", "--dim-size", "3"}, "--dim-size: '3' is not accepted; use 1 or 2"},
        BadInput{{"run", "--dist-stress", "-1"},
                 "--dist-stress: '-1' is not accepted; use a number >= 0"},
        BadInput{{"run", "--dist-stress", "nan"}, "--dist-stress: 'nan' is not accepted"},
        BadInput{{"run", "--distance-par", "-2"},
                 "--distance-par: '-2' is not accepted; use nb, or an exponent P >= 0"},
        BadInput{{"run", "--impact", "d^0"},
                 "--impact: 'd^0' is not accepted; use d^2, d, d^1/2, d^1/4, RU, or d^A with a "
                 "number A > 0"},
        BadInput{{"run", "--strength-max", "-4"}, "--strength-max: '-4' is not accepted"},
        BadInput{{"run", "--minority", "30.5"}, "--minority: '30.5' is not accepted"},
        BadInput{{"run", "--threshold", "x"}, "--threshold: 'x' is not accepted; use a number"},
        BadInput{{"run", "--seed", "abc"}, "--seed: 'abc' is not a 64-bit integer"},
        BadInput{{"run", "--seed", "18446744073709551616"}, "is not a 64-bit integer"},
        BadInput{{"run", "--seed", "1.5"}, "is not a 64-bit integer"},
        BadInput{{"run", "--engine", "quick"}, "--engine: 'quick' is not accepted; use one of"},
        BadInput{{"run", "--bogus"}, "--bogus"}, BadInput{{"run", "--rounds"}, "--rounds"},
        BadInput{{"walk"},
                 "unknown command 'walk'; use one of run, sweep, merge, summarize, plot, bench, "
                 "design, analyze"},
        BadInput{{}, "subcommand"}, BadInput{{"bench", "--format", "xml"}, "--format"},
        BadInput{{"bench", "--grid", "0"}, "--grid"},
        BadInput{{"run", "--final-state", "/nonexistent-dir/final.csv"},
                 "--final-state: cannot write '/nonexistent-dir/final.csv'"}));

// The figures for scripts: one line each, name,value,unit. Timings vary; the counts of rounds and
// draws of a seeded workload do not.
TEST(CliBench, CsvGivesOneLinePerFigure) {
  const Result r = Cli({"bench", "--combinations", "1", "--grid", "2", "--quiet-rounds", "2",
                        "--repeats", "1", "--seed", "5", "--format", "csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "name,value,unit");
  std::map<std::string, std::pair<std::string, std::string>> figures;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto fields = testing::Split(lines[i], ',');
    // Must hold before the fields are indexed in the next statement.
    ASSERT_EQ(fields.size(), 3u) << lines[i];
    figures[fields[0]] = {fields[1], fields[2]};
  }
  for (const char* ratio : {"grid_over_raw_draws", "quiet_round_fast_over_raw_draws",
                            "quiet_round_visited_over_raw_draws", "generator_std_over_own",
                            "spread_runs_literal_over_fast"}) {
    // Checked before the lookups with [], which would add an empty entry for a missing name and
    // make std::stod throw.
    ASSERT_EQ(figures.count(ratio), 1u) << ratio;
    EXPECT_EQ(figures[ratio].second, "ratio");
    // Ratios of timings differ from machine to machine, so only their sign is checked.
    EXPECT_GT(std::stod(figures[ratio].first), 0.0) << ratio;
  }
  EXPECT_EQ(figures["generator_same_stream"].first, "1");
  EXPECT_EQ(figures["quiet_round_draws"].first, "50000");
  EXPECT_EQ(figures["grid_runs"].first, "2");
  // Pinned for this seed and workload: a change in how many rounds run or how many numbers are
  // drawn shows up here, even if the timings look normal.
  EXPECT_EQ(figures["grid_rounds"], (std::pair<std::string, std::string>{"14", "rounds"}));
  EXPECT_EQ(figures["grid_draws"], (std::pair<std::string, std::string>{"710736", "draws"}));
}

TEST_F(CliFiles, ExportsTheGridsAndTheRoundTable) {
  const Result r = Cli({"run", "--seed", "11", "--initial-state", Path("initial.csv"),
                        "--final-state", Path("final.csv"), "--rounds-csv", Path("rounds.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(FileCount(), 3u);  // no temporary files left behind

  const auto initial = Lines(ReadFile(Path("initial.csv")));
  const auto final = Lines(ReadFile(Path("final.csv")));
  // A header and 50 x 50 cells make 2501 lines. The size is asserted first because fixed positions
  // up to 2500 are read below.
  ASSERT_EQ(initial.size(), 2501u);
  ASSERT_EQ(final.size(), 2501u);
  EXPECT_EQ(initial[0], "x,y,group,start_group,strength,flips");
  EXPECT_TRUE(initial[1].starts_with("1,1,"));
  EXPECT_TRUE(initial[2].starts_with("1,2,"));  // y inner
  EXPECT_TRUE(initial[2500].starts_with("50,50,"));

  // The initial grid is the one that DefaultValues builds from the run's second seed.
  Model model(std::make_unique<MasterSeedSource>(11));
  model.Reseed();  // the run's own reseed comes first
  model.DefaultValues();
  // Compares the whole text, so the exported cells, their order and the number format must all
  // match. The reseed has to precede DefaultValues, or the model would build its grid from the
  // first seed.
  EXPECT_EQ(ReadFile(Path("initial.csv")), StateCsv(model.Grid()));
  int minority = 0;
  for (std::size_t i = 1; i < initial.size(); ++i) {
    // Matches group 2 with start group 2. Before the first round both are equal, so each minority
    // cell counts once; the total is 30% of 2500, or 750.
    minority += initial[i].find(",2,2,") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(minority, 750);

  const auto rounds = Lines(ReadFile(Path("rounds.csv")));
  const auto log = Lines(r.out);
  EXPECT_EQ(rounds[0], "round,changes,entropy,freq1,freq2,freq3,freq4");
  // Round 0 is the start itself: 1750 and 750 cells are shares of 0.7 and 0.3, and -(0.7 ln 0.7 +
  // 0.3 ln 0.3) is about 0.6109.
  EXPECT_EQ(rounds[1], "0,0,0.6108643020548935,1750,0,0,750");
  // Leaves out the header but includes round 0, so table row k + 1 belongs to log line k.
  const std::size_t roundLines = rounds.size() - 1;
  ASSERT_GT(roundLines, 2u);
  for (std::size_t k = 0; k < roundLines; ++k) {
    EXPECT_TRUE(log[k].starts_with(std::to_string(k) + " : "));
    EXPECT_TRUE(rounds[k + 1].starts_with(std::to_string(k) + ","));
  }
  EXPECT_EQ(log[roundLines].find(" : "), std::string::npos);  // the flip lines follow
}

// The strengths must be written with enough digits for std::stod to return the very same double,
// hence the exact comparison without a tolerance.
TEST_F(CliFiles, StrengthsReadBackExactly) {
  Model model(std::make_unique<MasterSeedSource>(2));
  model.DefaultValues();
  const auto rows = Lines(StateCsv(model.Grid()));
  for (int x = 1; x <= 50; ++x) {
    for (int y = 1; y <= 50; ++y) {
      // Row 0 is the header and y runs fastest: (1,1) is row 1, (2,1) is row 51 and (50,50) is row
      // 2500.
      const std::string& row = rows[static_cast<std::size_t>((x - 1) * 50 + y)];
      std::istringstream fields(row);
      std::string field;
      // After five reads the field holds the fifth column, the strength.
      for (int i = 0; i < 5; ++i)
        std::getline(fields, field, ',');
      ASSERT_EQ(std::stod(field), model.Grid(x, y).Strength) << row;
    }
  }
}

// The first path is good and the second lies in a directory that does not exist. The run must be
// refused as a whole: no log, and no initial.csv either.
TEST_F(CliFiles, ABadPathLeavesNoOtherFileBehind) {
  const Result r = Cli({"run", "--seed", "1", "--initial-state", Path("initial.csv"),
                        "--rounds-csv", Path("missing/rounds.csv")});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(CliFiles, AnExistingFileIsReplacedWhole) {
  { std::ofstream(Path("final.csv")) << "old contents\n"; }
  ASSERT_EQ(Cli({"run", "--seed", "1", "--final-state", Path("final.csv")}).code, 0);
  // The new header at the very start shows that the old text was not appended to; the count below
  // shows that no second file stayed beside it.
  EXPECT_TRUE(ReadFile(Path("final.csv")).starts_with("x,y,group"));
  EXPECT_EQ(FileCount(), 1u);
}

}  // namespace
}  // namespace trelvane
