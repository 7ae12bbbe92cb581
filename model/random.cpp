#include "model/random.h"

#include <chrono>
#include <random>

namespace trelvane {
namespace {

uint64_t ClockTicks() {
  return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

void Mt19937_64::Seed(uint64_t seed) {
  state_[0] = seed;
  for (std::size_t i = 1; i < kN; ++i) {
    state_[i] = 6364136223846793005ULL * (state_[i - 1] ^ (state_[i - 1] >> 62)) + i;
  }
  next_ = kN;
}

void Mt19937_64::Regenerate() {
  constexpr uint64_t kMatrix = 0xB5026F5AA96619E9ULL;
  constexpr uint64_t kUpper = 0xFFFFFFFF80000000ULL;
  constexpr uint64_t kLower = 0x7FFFFFFFULL;
  auto twist = [](uint64_t upper, uint64_t lower, uint64_t far) {
    const uint64_t y = (upper & kUpper) | (lower & kLower);
    return far ^ (y >> 1) ^ ((0 - (y & 1)) & kMatrix);
  };
  for (std::size_t i = 0; i < kN - kM; ++i)
    state_[i] = twist(state_[i], state_[i + 1], state_[i + kM]);
  for (std::size_t i = kN - kM; i < kN - 1; ++i) {
    state_[i] = twist(state_[i], state_[i + 1], state_[i + kM - kN]);
  }
  state_[kN - 1] = twist(state_[kN - 1], state_[0], state_[kM - 1]);
  for (std::size_t i = 0; i < kN; ++i) {
    uint64_t y = state_[i];
    y ^= (y >> 29) & 0x5555555555555555ULL;
    y ^= (y << 17) & 0x71D67FFFEDA60000ULL;
    y ^= (y << 37) & 0xFFF7EEE000000000ULL;
    y ^= y >> 43;
    tempered_[i] = y;
  }
  next_ = 0;
}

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
