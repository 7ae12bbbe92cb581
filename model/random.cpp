#include "model/random.h"

#include <chrono>

namespace trelvane {
namespace {

uint64_t ClockTicks() {
  return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

ClockSeedSource::ClockSeedSource() {
  std::random_device device;
  salt_ = (static_cast<uint64_t>(device()) << 32) ^ device() ^
          static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
}

uint64_t ClockSeedSource::NextSeed() {
  ++counter_;
  return SplitMix64(ClockTicks() ^ SplitMix64(salt_ + counter_));
}

uint64_t MasterSeedSource::NextSeed() {
  const uint64_t seed = SplitMix64(state_);
  state_ += 0x9E3779B97F4A7C15ULL;
  return seed;
}

uint64_t ClockMasterSeed() {
  return ClockSeedSource().NextSeed();
}

}  // namespace trelvane
