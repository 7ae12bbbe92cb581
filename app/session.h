// What makes a window session repeatable: every reseed of the window comes from one master seed,
// and each run can be named as the headless command that plays it again.
#pragma once

#include <cstdint>
#include <optional>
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

  uint64_t Master() const { return master_; }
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

}  // namespace trelvane
