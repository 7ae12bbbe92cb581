// The headless program: its command line and its commands, callable in-process.
#pragma once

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

// A 64-bit seed: 0..2^64-1, or a negative number read as its two's complement.
std::optional<uint64_t> ParseSeed(std::string_view text);
std::optional<Engine> ParseEngine(std::string_view text);
std::string_view EngineName(Engine engine);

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
  uint64_t seed = 20261215;
  int quietRounds = 300;
};

// Times the literal and the fast engine on the same seeds, and the bare shuffle.
int BenchCommand(const BenchRequest& request, std::ostream& out);

// The whole program: parses the arguments and runs the chosen command.
int CliMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace trelvane
