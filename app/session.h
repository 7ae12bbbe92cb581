// What makes a window session repeatable: every reseed of the window comes from one master seed,
// and each run can be named as the headless command that plays it again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/options.h"
#include "model/random.h"

namespace trelvane {

// The reseeds of a session: the k-th is SplitMix64(master + (k - 1) * 0x9E3779B97F4A7C15), the
// stream that trelvane-cli takes from a master seed. So the reseeds from the k-th on are the
// ones a headless run seeded with master + (k - 1) * 0x9E3779B97F4A7C15 takes.
class SessionSeeds final : public SeedSource {
 public:
  explicit SessionSeeds(uint64_t master) : stream_(master), master_(master) {}

  uint64_t NextSeed() override {
    ++taken_;
    return stream_.NextSeed();
  }

  uint64_t Taken() const { return taken_; }
  // The master seed of a headless run whose reseeds are this session's next ones.
  uint64_t NextMaster() const { return master_ + taken_ * 0x9E3779B97F4A7C15ULL; }

 private:
  MasterSeedSource stream_;
  uint64_t master_;
  uint64_t taken_ = 0;
};

// "trelvane-cli run --rounds 500 ... --seed N": the headless run with these selections and seed.
std::string HeadlessRunCommand(const Options& options, uint64_t seed);

// The window program's command line: its own options and no others.
struct WindowArguments {
  std::optional<uint64_t> seed;
  bool version = false;
  bool help = false;
};

// What is wrong with the arguments: the message names the argument, quoted as the command line
// quotes user text; `usage` says whether the usage should follow it (after an argument that is
// not an option at all).
struct BadArgument {
  std::string message;
  bool usage = false;
};
// Reads the arguments after the program's name; nothing, and `bad` filled, at the first bad one.
std::optional<WindowArguments> ReadWindowArguments(std::span<const char* const> arguments,
                                                   BadArgument& bad);

// Why the window cannot open on the display the environment names, or nothing where it can or
// where the display toolkit decides (a platform other than X11 named by QT_QPA_PLATFORM, or
// Wayland).
std::optional<std::string> DisplayProblem();

}  // namespace trelvane
