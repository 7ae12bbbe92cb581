// A run's rounds allocate nothing: the engine's counts, the visiting order, the history and the
// log lines all live in storage set up before the first round.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "model/run.h"
#include "tests/model/test_support.h"

namespace {
std::atomic<long> allocations{0};
}

// The replacements pair malloc with free; GCC cannot see that through inlined new-expressions.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace trelvane {
namespace {

TEST(Allocation, RoundsAllocateNothing) {
  for (const Engine engine : {Engine::Fast, Engine::Literal}) {
    Model model = testing::SeededModel(31);
    Display display;
    trelvane::Run run(model, display, RunSettings{.engine = engine, .roundCap = 4});
    run.SetRounds();
    run.InitRun();
    const long before = allocations.load();
    for (int round = 0; round < 4; ++round)
      run.PlayRound();
    EXPECT_EQ(allocations.load() - before, 0) << (engine == Engine::Fast ? "fast" : "literal");
    EXPECT_GT(run.TotalChanges(), 0);
  }
}

// A model and run kept from one run to the next allocate nothing for a run of the size of an
// earlier one: not the engine's counts, the grids, the order, the history nor the reports.
TEST(Allocation, AKeptModelsRunOfAnEarlierSizeAllocatesNothing) {
  Options other;
  other.Rounds = 0;  // 50, the first run's limit too
  other.DimSize = 1;
  other.Impact = 3;
  for (const Engine engine : {Engine::Fast, Engine::Literal}) {
    Options first;
    first.Rounds = 0;
    Model model = testing::SeededModel(31, first);
    Display display;
    trelvane::Run run(model, display, RunSettings{.engine = engine});
    run.Execute();
    model.Configure(ParametersFor(other));
    model.SetSeedSource(std::make_unique<MasterSeedSource>(32));
    const long before = allocations.load();
    run.Execute();
    EXPECT_EQ(allocations.load() - before, 0) << (engine == Engine::Fast ? "fast" : "literal");
    EXPECT_GT(run.TotalChanges(), 0);
  }
}

}  // namespace
}  // namespace trelvane
