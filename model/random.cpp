/*
 * Produces the raw 64-bit stream in whole blocks, reduces runs of it by a divisor, and makes the
 * seeds that start it. The constructor picks a block function for the SIMD path and then seeds;
 * the block function runs later, when a draw finds the block used up. The paths differ in lane
 * count but give the same values, so a seed's stream does not depend on the processor. State and
 * block are separate arrays because the recurrence needs the values before tempering.
 */
#include "model/random.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <random>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace trelvane {
namespace {

// The steady clock keeps counting when the wall clock is set back, so the mix still changes.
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

// One lane is a vector of 8 bytes, which lets leftover values go through the same step as full
// runs.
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
  // All three loads come before the store to state: next overlaps here by all but one lane and
  // must hold the old values. memcpy is used because state + i + 1 is not aligned to a vector.
  std::memcpy(&here, state + i, sizeof here);
  std::memcpy(&next, state + i + 1, sizeof next);
  std::memcpy(&away, state + far, sizeof away);
  // The upper 33 bits of one value joined with the lower 31 of its successor.
  const V y = (here & 0xFFFFFFFF80000000ULL) | (next & 0x7FFFFFFFULL);
  const V odd = 0 - (y & 1);  // all ones where y is odd
  V v = away ^ (y >> 1) ^ (odd & 0xB5026F5AA96619E9ULL);
  // The untempered value goes back into the state; the shifts below shape only the output.
  std::memcpy(state + i, &v, sizeof v);
  v ^= (v >> 29) & 0x5555555555555555ULL;
  v ^= (v << 17) & 0x71D67FFFEDA60000ULL;
  v ^= (v << 37) & 0xFFF7EEE000000000ULL;
  v ^= v >> 43;
  std::memcpy(block + i, &v, sizeof v);
}

template <std::size_t L>
[[gnu::always_inline]] inline void RegenerateIn(uint64_t* state, uint64_t* block) {
  // With 8 lanes the head runs cover 0..151 and leave 4 single values, and the tail runs cover
  // 156..307 and leave 3. The tail stops before the last value, whose successor would lie past the
  // end of the array.
  constexpr std::size_t kHead = kN - kM;  // values whose far partner lies ahead
  constexpr std::size_t kHeadRuns = kHead / L * L;
  constexpr std::size_t kTailRuns = kHead + (kN - 1 - kHead) / L * L;
  for (std::size_t i = 0; i < kHeadRuns; i += L)
    TwistAndTemper<L>(state, block, i, i + kM);
  for (std::size_t i = kHeadRuns; i < kHead; ++i)
    TwistAndTemper<1>(state, block, i, i + kM);
  // The partner 156 ahead wraps round to i - 156, which the head loops have already rewritten, so
  // the head must be complete first.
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
// The inlined templates are compiled with this function's instruction set, so it may run only on a
// processor that has AVX2.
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
  return ForPath<RegenerateFn>(path, RegeneratePlain, RegenerateAvx2, RegenerateAvx512);
#else
  (void)path;
  return RegeneratePlain;
#endif
}

#if defined(__x86_64__)
// The tail of a run that fills no whole vector, one value at a time.
bool RemaindersOfTail(const uint64_t* values, std::size_t count, const Divisor& n, uint32_t* out) {
  // Stays true for an empty tail, so a count that fills whole vectors is judged by the vectors
  // alone.
  bool large = true;
  for (std::size_t k = 0; k < count; ++k) {
    large = large && (values[k] >> 32) != 0;
    out[k] = static_cast<uint32_t>(n.Remainder(values[k]));
  }
  return large;
}

// GCC 12 warns of an uninitialised value inside its own AVX-512 intrinsics (their "undefined"
// pass-through operand) wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Both vector paths compute the quotient as Divisor::Remainder does, q = floor(v m / 2^64), from
// four 32 x 32-bit products, and then r = v - q n, which lies in [0, 2n) and so, with n < 2^31,
// in its low 32 bits; one unsigned minimum with r - n (which wraps when r < n) corrects it.
[[gnu::target("avx2")]] bool RemaindersAvx2(const uint64_t* values, std::size_t count,
                                            const Divisor& n, uint32_t* out) {
  const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF);
  const __m256i mLow = _mm256_set1_epi64x(static_cast<int64_t>(n.Reciprocal() & 0xFFFFFFFF));
  const __m256i mHigh = _mm256_set1_epi64x(static_cast<int64_t>(n.Reciprocal() >> 32));
  const __m256i n64 = _mm256_set1_epi64x(static_cast<int64_t>(n.Value()));
  const __m128i n32 = _mm_set1_epi32(static_cast<int>(n.Value()));
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  __m256i small = _mm256_setzero_si256();
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k));
    const __m256i vHigh = _mm256_srli_epi64(v, 32);
    // Collects all ones in each lane whose value is below 2^32; a single one makes the whole call
    // return false.
    small = _mm256_or_si256(small, _mm256_cmpeq_epi64(vHigh, _mm256_setzero_si256()));
    const __m256i ll = _mm256_mul_epu32(v, mLow);
    const __m256i lh = _mm256_mul_epu32(v, mHigh);
    const __m256i hl = _mm256_mul_epu32(vHigh, mLow);
    const __m256i hh = _mm256_mul_epu32(vHigh, mHigh);
    // Three terms below 2^32 cannot overflow 64 bits; the upper half of their sum is the carry
    // into the quotient.
    const __m256i mid =
        _mm256_add_epi64(_mm256_add_epi64(_mm256_srli_epi64(ll, 32), _mm256_and_si256(lh, low)),
                         _mm256_and_si256(hl, low));
    const __m256i q =
        _mm256_add_epi64(_mm256_add_epi64(hh, _mm256_srli_epi64(lh, 32)),
                         _mm256_add_epi64(_mm256_srli_epi64(hl, 32), _mm256_srli_epi64(mid, 32)));
    // The multiplication takes only the low 32 bits of q. What it drops is a multiple of 2^32, so
    // the low half of r64 is still exact, and only that half is kept.
    const __m256i r64 = _mm256_sub_epi64(v, _mm256_mul_epu32(q, n64));
    const __m128i r = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(r64, evens));
    // For n = 10, r = 13 gives min(13, 3) = 3, while r = 7 wraps to 4294967293 and stays 7.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_min_epu32(r, _mm_sub_epi32(r, n32)));
  }
  const bool tail = RemaindersOfTail(values + k, count - k, n, out + k);
  return _mm256_testz_si256(small, small) != 0 && tail;
}

[[gnu::target("avx512f")]] bool RemaindersAvx512(const uint64_t* values, std::size_t count,
                                                 const Divisor& n, uint32_t* out) {
  const __m512i low = _mm512_set1_epi64(0xFFFFFFFF);
  const __m512i high = _mm512_set1_epi64(static_cast<int64_t>(0xFFFFFFFF00000000ULL));
  const __m512i mLow = _mm512_set1_epi64(static_cast<int64_t>(n.Reciprocal() & 0xFFFFFFFF));
  const __m512i mHigh = _mm512_set1_epi64(static_cast<int64_t>(n.Reciprocal() >> 32));
  const __m512i n64 = _mm512_set1_epi64(static_cast<int64_t>(n.Value()));
  const __m256i n32 = _mm256_set1_epi32(static_cast<int>(n.Value()));
  __mmask8 small = 0;
  std::size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m512i v = _mm512_loadu_si512(values + k);
    // testn sets a lane's bit where the upper half of the value is zero.
    small = static_cast<__mmask8>(small | _mm512_testn_epi64_mask(v, high));
    const __m512i vHigh = _mm512_srli_epi64(v, 32);
    const __m512i ll = _mm512_mul_epu32(v, mLow);
    const __m512i lh = _mm512_mul_epu32(v, mHigh);
    const __m512i hl = _mm512_mul_epu32(vHigh, mLow);
    const __m512i hh = _mm512_mul_epu32(vHigh, mHigh);
    const __m512i mid =
        _mm512_add_epi64(_mm512_add_epi64(_mm512_srli_epi64(ll, 32), _mm512_and_si512(lh, low)),
                         _mm512_and_si512(hl, low));
    const __m512i q =
        _mm512_add_epi64(_mm512_add_epi64(hh, _mm512_srli_epi64(lh, 32)),
                         _mm512_add_epi64(_mm512_srli_epi64(hl, 32), _mm512_srli_epi64(mid, 32)));
    // The narrowing keeps the low 32 bits of each lane, the exact part as on the AVX2 path.
    const __m256i r = _mm512_cvtepi64_epi32(_mm512_sub_epi64(v, _mm512_mul_epu32(q, n64)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_min_epu32(r, _mm256_sub_epi32(r, n32)));
  }
  const bool tail = RemaindersOfTail(values + k, count - k, n, out + k);
  return small == 0 && tail;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

// Off x86-64 the answer is nullptr whatever the path, and UniformPairs then reduces pair by pair.
RemaindersFn RemaindersFor(SimdPath path) {
#if defined(__x86_64__)
  return ForPath<RemaindersFn>(path, nullptr, RemaindersAvx2, RemaindersAvx512);
#else
  (void)path;
  return nullptr;
#endif
}

Mt19937_64::Mt19937_64(uint64_t seed, SimdPath path) : regenerate_(RegenerateFor(path)) {
  Seed(seed);
}

void Mt19937_64::Seed(uint64_t seed) {
  state_[0] = seed;
  for (std::size_t i = 1; i < kN; ++i) {
    state_[i] = 6364136223846793005ULL * (state_[i - 1] ^ (state_[i - 1] >> 62)) + i;
  }
  // Must run before next_ is reset. After 10 draws from the first block it adds 302, so Drawn
  // gives 312 - 0 - 302 = 10. On construction next_ is already kN and it adds nothing.
  unused_ += kN - next_;
  next_ = kN;
}

// Overwrites the block in place, so a span taken earlier from Ready no longer holds its values.
void Mt19937_64::Regenerate() {
  regenerate_(state_.data(), block_.data());
  ++blocks_;
  next_ = 0;
}

ClockSeedSource::ClockSeedSource() {
  std::random_device device;
  // The object's address keeps two sources alive at once apart even if the device repeats itself.
  salt_ = (static_cast<uint64_t>(device()) << 32) ^ device() ^
          static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
}

uint64_t ClockSeedSource::NextSeed() {
  // SplitMix64 maps distinct inputs to distinct outputs, so two calls on the same tick differ by
  // the counter alone.
  ++counter_;
  return SplitMix64(ClockTicks() ^ SplitMix64(salt_ + counter_));
}

uint64_t MasterSeedSource::NextSeed() {
  // The seed is taken before the state advances, so the first one is SplitMix64(master).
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
  // Negative text is read as signed, so it reaches down to -2^63; "-1" becomes 2^64 - 1.
  if (text.front() == '-') {
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return static_cast<uint64_t>(value);  // two's complement
  }
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  // Requiring ptr at the end refuses trailing text such as "12x"; from_chars itself refuses a
  // leading blank or plus sign and reports values out of range.
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

}  // namespace trelvane
