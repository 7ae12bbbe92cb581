#include "study/sweep_mpi.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "files/error.h"

#ifdef TRELVANE_WITH_MPI
#include <mpi.h>
#endif

namespace trelvane {
namespace {

enum Tag : int { kRow = 1, kDone = 2, kFailed = 3, kWantRun = 4, kRunId = 5 };

#ifdef TRELVANE_WITH_MPI
// A finished run as one message: its row, then its rounds after a NUL, which CSV never holds.
std::string RunMessage(const SweepRow& row) {
  return FormatSweepRow(row) + '\0' + row.rounds;
}

void ToSink(const RowSink& sink, std::string_view message) {
  const auto split = message.find('\0');
  sink(message.substr(0, split),
       split == std::string_view::npos ? std::string_view() : message.substr(split + 1));
}

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}
#endif

}  // namespace

bool LaunchedByMpi() {
#ifdef TRELVANE_WITH_MPI
  return std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMI_SIZE") != nullptr ||
         std::getenv("PMIX_RANK") != nullptr;
#else
  return false;
#endif
}

MpiSession::MpiSession(int* argc, char*** argv) {
#ifdef TRELVANE_WITH_MPI
  if (LaunchedByMpi()) {
    int provided = 0;
    MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  }
#else
  (void)argc;
  (void)argv;
#endif
}

MpiSession::~MpiSession() {
#ifdef TRELVANE_WITH_MPI
  int initialized = 0;
  MPI_Initialized(&initialized);
  if (initialized != 0) MPI_Finalize();
#endif
}

MpiWorld CurrentMpiWorld() {
  MpiWorld world;
#ifdef TRELVANE_WITH_MPI
  int initialized = 0;
  MPI_Initialized(&initialized);
  if (initialized != 0) {
    MPI_Comm_rank(MPI_COMM_WORLD, &world.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &world.size);
    world.localSize = EnvInt("OMPI_COMM_WORLD_LOCAL_SIZE", 1);
  }
#endif
  return world;
}

std::vector<std::string> RankHostNames() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  std::vector<std::string> hosts{name};
#ifdef TRELVANE_WITH_MPI
  const MpiWorld world = CurrentMpiWorld();
  if (world.size > 1) {
    std::vector<char> all(world.rank == 0 ? sizeof name * static_cast<std::size_t>(world.size) : 0);
    MPI_Gather(name, sizeof name, MPI_CHAR, all.data(), sizeof name, MPI_CHAR, 0, MPI_COMM_WORLD);
    hosts.clear();
    for (int r = 0; r < world.size && world.rank == 0; ++r)
      hosts.emplace_back(all.data() + static_cast<std::size_t>(r) * sizeof name);
  }
#endif
  return hosts;
}

int64_t BroadcastFromRoot(int64_t value) {
#ifdef TRELVANE_WITH_MPI
  if (CurrentMpiWorld().size > 1) MPI_Bcast(&value, 1, MPI_INT64_T, 0, MPI_COMM_WORLD);
#endif
  return value;
}

std::vector<int64_t> BroadcastFromRoot(std::vector<int64_t> values) {
#ifdef TRELVANE_WITH_MPI
  if (CurrentMpiWorld().size > 1) {
    auto count = static_cast<int64_t>(values.size());
    MPI_Bcast(&count, 1, MPI_INT64_T, 0, MPI_COMM_WORLD);
    values.resize(static_cast<std::size_t>(count));
    // In pieces: a count argument is an int.
    constexpr int64_t kPiece = 1 << 24;
    for (int64_t at = 0; at < count; at += kPiece) {
      MPI_Bcast(values.data() + at, static_cast<int>(std::min(kPiece, count - at)), MPI_INT64_T, 0,
                MPI_COMM_WORLD);
    }
  }
#endif
  return values;
}

void AbortWorld(int code) {
#ifdef TRELVANE_WITH_MPI
  if (CurrentMpiWorld().size > 1) MPI_Abort(MPI_COMM_WORLD, code);
#endif
  std::exit(code);
}

#ifdef TRELVANE_WITH_MPI
namespace {

// Rank 0: hands out the runs one at a time, to its own threads and to the ranks that ask, so a
// slower machine simply plays fewer runs; every row goes into `sink` here.
void ServeRanks(const SweepWork& work, const MpiWorld& world, const RowSink& sink) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopping{false};
  auto take = [&]() -> std::optional<int64_t> {
    if (stopping) return std::nullopt;
    const std::size_t i = next++;
    if (i >= work.runIds.size()) return std::nullopt;
    return work.runIds[i];
  };
  std::mutex lock;  // one row at a time into the sink, and the first failure
  std::exception_ptr failure;
  auto fail = [&](std::exception_ptr why) {
    if (!failure) failure = why;
    stopping = true;
  };
  SweepWork local = work;
  local.nextRun = take;
  // The local runs play on worker threads; this thread, the only one that speaks MPI, serves
  // the other ranks.
  std::thread playing([&] {
    try {
      PlaySweep(local, [&](const SweepRow& row) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!failure) sink(FormatSweepRow(row), row.rounds);
      });
    } catch (...) {
      const std::lock_guard<std::mutex> hold(lock);
      fail(std::current_exception());
    }
  });
  int finished = 0;
  std::string text;
  while (finished < world.size - 1 && !stopping) {
    // Poll gently: a blocking probe spins and would take a core from this rank's own runs.
    MPI_Status status;
    int arrived = 0;
    MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
    if (arrived == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    int length = 0;
    MPI_Get_count(&status, MPI_CHAR, &length);
    text.assign(static_cast<std::size_t>(length), '\0');
    MPI_Recv(text.data(), length, MPI_CHAR, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    if (status.MPI_TAG == kWantRun) {
      const int64_t id = take().value_or(-1);  // -1: no more runs
      MPI_Send(&id, 1, MPI_INT64_T, status.MPI_SOURCE, kRunId, MPI_COMM_WORLD);
      continue;
    }
    const std::lock_guard<std::mutex> hold(lock);
    try {
      if (status.MPI_TAG == kRow) {
        if (!failure) ToSink(sink, text);
      } else {
        ++finished;
        if (status.MPI_TAG == kFailed) throw OutputFailed(text);
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }
  playing.join();
  if (failure) std::rethrow_exception(failure);
}

// Another rank: this thread alone speaks MPI. It keeps a few run ids ready for the worker
// threads, asking rank 0 for more, and sends their rows on as they finish.
void PlayForRoot(const SweepWork& work) {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<int64_t> ready;
  std::deque<std::string> rows;
  bool exhausted = false;  // rank 0 has no more runs
  bool playing = true;
  std::string failure;  // what went wrong here, for rank 0 to report
  SweepWork local = work;
  local.runIds.clear();
  local.nextRun = [&]() -> std::optional<int64_t> {
    std::unique_lock<std::mutex> hold(lock);
    changed.notify_all();  // a run is taken: time to ask for the next
    changed.wait(hold, [&] { return !ready.empty() || exhausted; });
    if (ready.empty()) return std::nullopt;
    const int64_t id = ready.front();
    ready.pop_front();
    changed.notify_all();
    return id;
  };
  const std::size_t keepReady = static_cast<std::size_t>(std::max(1, work.jobs));
  std::thread worker([&] {
    std::string why;
    try {
      PlaySweep(local, [&](const SweepRow& row) {
        const std::lock_guard<std::mutex> hold(lock);
        rows.push_back(RunMessage(row));
        changed.notify_all();
      });
    } catch (const std::exception& e) {
      why = e.what();
      if (why.empty()) why = "a run failed";
    }
    const std::lock_guard<std::mutex> hold(lock);
    failure = why;
    if (!why.empty()) exhausted = true;  // ask for nothing more
    playing = false;
    changed.notify_all();
  });
  while (true) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] {
      return !rows.empty() || !playing || (!exhausted && ready.size() < keepReady);
    });
    if (!rows.empty()) {
      std::string row = std::move(rows.front());
      rows.pop_front();
      hold.unlock();
      MPI_Send(row.data(), static_cast<int>(row.size()), MPI_CHAR, 0, kRow, MPI_COMM_WORLD);
      continue;
    }
    if (!playing) break;
    hold.unlock();
    MPI_Send(nullptr, 0, MPI_CHAR, 0, kWantRun, MPI_COMM_WORLD);
    int64_t id = -1;
    MPI_Recv(&id, 1, MPI_INT64_T, 0, kRunId, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    hold.lock();
    if (id < 0) {
      exhausted = true;
    } else {
      ready.push_back(id);
    }
    changed.notify_all();
  }
  worker.join();
  MPI_Send(failure.data(), static_cast<int>(failure.size()), MPI_CHAR, 0,
           failure.empty() ? kDone : kFailed, MPI_COMM_WORLD);
  if (!failure.empty()) throw OutputFailed(failure);
}

}  // namespace
#endif

void PlayAcrossRanks(const SweepWork& work, const MpiWorld& world, const RowSink& sink) {
  if (world.size == 1) {
    PlaySweep(work, [&](const SweepRow& row) { sink(FormatSweepRow(row), row.rounds); });
    return;
  }
#ifdef TRELVANE_WITH_MPI
  if (world.rank == 0) {
    ServeRanks(work, world, sink);
  } else {
    PlayForRoot(work);
  }
#endif
}

}  // namespace trelvane
