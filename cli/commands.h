// The headless program: its command line and its commands, callable in-process.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "model/options.h"
#include "model/run.h"

namespace trelvane {

inline constexpr int ExitOk = 0;
inline constexpr int ExitBadInput = 2;
inline constexpr int ExitOutputFailed = 3;

// A 64-bit seed: 0..2^64-1, or a negative number read as its two's complement.
std::optional<uint64_t> ParseSeed(std::string_view text);
std::optional<Engine> ParseEngine(std::string_view text);
// The same, saying on `err` what was wrong and what is accepted when the text is no value.
std::optional<uint64_t> SeedOption(std::string_view option, const std::string& text,
                                   std::ostream& err);
std::optional<Engine> EngineOption(const std::string& text, std::ostream& err);

struct RunRequest {
  Options options;
  std::optional<uint64_t> seed;  // none: drawn from the clock and reported
  Engine engine = Engine::Fast;
  std::string initialState;  // file paths; empty for none
  std::string finalState;
  std::string roundsCsv;
};

// One complete run: the log to `out`, messages to `err`; returns the exit code.
int RunCommand(const RunRequest& request, std::ostream& out, std::ostream& err);

struct BenchRequest {
  std::size_t combinations = 16;
  std::size_t gridCombinations = 800;
  uint64_t seed = 20261215;
  int quietRounds = 300;
  int repeats = 3;
  bool csv = false;  // one line per figure: name,value,unit
};

// Times the literal and the fast engine on the same seeds, rounds and the whole option grid
// against the cost of their raw draws, and the generator against the standard library's.
int BenchCommand(const BenchRequest& request, std::ostream& out);

struct SweepRequest {
  std::array<std::optional<std::string>, 7> lists;  // value lists per option group, if given
  std::string design;                               // design file
  int64_t replicates = 1;
  std::string rows;      // "I:J"
  std::string baseSeed;  // text as given; empty: from the clock
  std::string out;       // empty: standard output
  bool resume = false;
  std::string detail;  // directory for per-run files
  Engine engine = Engine::Fast;
  int jobs = 0;  // 0: all cores
  bool quiet = false;
};

// Plays the runs of a sweep and writes one row per run as each finishes.
int SweepCommand(const SweepRequest& request, std::ostream& out, std::ostream& err);

// The whole program: parses the arguments and runs the chosen command.
int CliMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace trelvane
