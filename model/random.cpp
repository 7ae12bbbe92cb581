#include "model/random.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <random>

namespace trelvane {
namespace {

uint64_t ClockTicks() {
  return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The block step, written once for any number of lanes: L consecutive values of the state
// twisted and tempered at once with GCC's and Clang's vector types, integer operations only.
// Within a block the recurrence reads values at most one step ahead (not yet rewritten) and 156
// ahead or behind (not yet, or already, rewritten as a whole run), so runs of L never overlap
// the values they read.
constexpr std::size_t kN = Mt19937_64::kBlock;
constexpr std::size_t kM = 156;

template <std::size_t L>
struct Lanes {
  typedef uint64_t Type __attribute__((vector_size(8 * L)));
};

template <std::size_t L>
[[gnu::always_inline]] inline void TwistAndTemper(uint64_t* state, uint64_t* block, std::size_t i,
                                                  std::size_t far) {
  using V = typename Lanes<L>::Type;
  V here;
  V next;
  V away;
  std::memcpy(&here, state + i, sizeof here);
  std::memcpy(&next, state + i + 1, sizeof next);
  std::memcpy(&away, state + far, sizeof away);
  const V y = (here & 0xFFFFFFFF80000000ULL) | (next & 0x7FFFFFFFULL);
  const V odd = 0 - (y & 1);  // all ones where y is odd
  V v = away ^ (y >> 1) ^ (odd & 0xB5026F5AA96619E9ULL);
  std::memcpy(state + i, &v, sizeof v);
  v ^= (v >> 29) & 0x5555555555555555ULL;
  v ^= (v << 17) & 0x71D67FFFEDA60000ULL;
  v ^= (v << 37) & 0xFFF7EEE000000000ULL;
  v ^= v >> 43;
  std::memcpy(block + i, &v, sizeof v);
}

template <std::size_t L>
[[gnu::always_inline]] inline void RegenerateIn(uint64_t* state, uint64_t* block) {
  constexpr std::size_t kHead = kN - kM;  // values whose far partner lies ahead
  constexpr std::size_t kHeadRuns = kHead / L * L;
  constexpr std::size_t kTailRuns = kHead + (kN - 1 - kHead) / L * L;
  for (std::size_t i = 0; i < kHeadRuns; i += L)
    TwistAndTemper<L>(state, block, i, i + kM);
  for (std::size_t i = kHeadRuns; i < kHead; ++i)
    TwistAndTemper<1>(state, block, i, i + kM);
  for (std::size_t i = kHead; i < kTailRuns; i += L)
    TwistAndTemper<L>(state, block, i, i - kHead);
  for (std::size_t i = kTailRuns; i < kN - 1; ++i)
    TwistAndTemper<1>(state, block, i, i - kHead);
  // The last value pairs with the first, already rewritten.
  const uint64_t y = (state[kN - 1] & 0xFFFFFFFF80000000ULL) | (state[0] & 0x7FFFFFFFULL);
  uint64_t v = state[kM - 1] ^ (y >> 1) ^ ((0 - (y & 1)) & 0xB5026F5AA96619E9ULL);
  state[kN - 1] = v;
  v ^= (v >> 29) & 0x5555555555555555ULL;
  v ^= (v << 17) & 0x71D67FFFEDA60000ULL;
  v ^= (v << 37) & 0xFFF7EEE000000000ULL;
  v ^= v >> 43;
  block[kN - 1] = v;
}

void RegeneratePlain(uint64_t* state, uint64_t* block) {
  RegenerateIn<2>(state, block);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void RegenerateAvx2(uint64_t* state, uint64_t* block) {
  RegenerateIn<4>(state, block);
}
[[gnu::target("avx512f")]] void RegenerateAvx512(uint64_t* state, uint64_t* block) {
  RegenerateIn<8>(state, block);
}
#endif

using RegenerateFn = void (*)(uint64_t*, uint64_t*);

RegenerateFn RegenerateFor(SimdPath path) {
#if defined(__x86_64__)
  if (path == SimdPath::Avx512) return RegenerateAvx512;
  if (path == SimdPath::Avx2) return RegenerateAvx2;
#endif
  (void)path;
  return RegeneratePlain;
}

}  // namespace

Mt19937_64::Mt19937_64(uint64_t seed, SimdPath path) : regenerate_(RegenerateFor(path)) {
  Seed(seed);
}

void Mt19937_64::Seed(uint64_t seed) {
  state_[0] = seed;
  for (std::size_t i = 1; i < kN; ++i) {
    state_[i] = 6364136223846793005ULL * (state_[i - 1] ^ (state_[i - 1] >> 62)) + i;
  }
  unused_ += kN - next_;
  next_ = kN;
}

void Mt19937_64::Regenerate() {
  regenerate_(state_.data(), block_.data());
  ++blocks_;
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

std::optional<uint64_t> ParseSeed(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (text.front() == '-') {
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return static_cast<uint64_t>(value);  // two's complement
  }
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

}  // namespace trelvane
