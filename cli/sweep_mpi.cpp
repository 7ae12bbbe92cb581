#include "cli/sweep_mpi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#ifdef TRELVANE_WITH_MPI
#include <mpi.h>
#endif

namespace trelvane {
namespace {

enum Tag : int { kRow = 1, kDone = 2, kFailed = 3, kWantRun = 4, kRunId = 5 };

#ifdef TRELVANE_WITH_MPI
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

bool PlayAcrossRanks(const SweepWork& work, const MpiWorld& world,
                     const std::function<bool(const std::string&)>& sink, std::string& error) {
  if (world.size == 1) {
    return PlaySweep(
        work, [&](const SweepRow& row) { return sink(FormatSweepRow(row)); }, error);
  }
#ifdef TRELVANE_WITH_MPI
  // Rank 0 hands out the runs one at a time, to its own threads and to the ranks that ask, so a
  // slower machine simply plays fewer runs.
  if (world.rank == 0) {
    std::atomic<std::size_t> next{0};
    auto take = [&]() -> std::optional<int64_t> {
      const std::size_t i = next++;
      if (i >= work.runIds.size()) return std::nullopt;
      return work.runIds[i];
    };
    SweepWork local = work;
    local.nextRun = take;
    // The local runs play on worker threads; this thread, the only one that speaks MPI, serves
    // the other ranks. One lock keeps the rows whole in the output.
    std::mutex lock;
    bool ok = true;
    std::thread playing([&] {
      std::string localError;
      const bool played = PlaySweep(
          local,
          [&](const SweepRow& row) {
            const std::lock_guard<std::mutex> hold(lock);
            return ok && sink(FormatSweepRow(row));
          },
          localError);
      const std::lock_guard<std::mutex> hold(lock);
      if (!played && ok) {
        ok = false;
        error = localError;
      }
    });
    int finished = 0;
    std::string text;
    while (finished < world.size - 1) {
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
        bool more = false;
        {
          const std::lock_guard<std::mutex> hold(lock);
          more = ok;
        }
        const int64_t id = more ? take().value_or(-1) : -1;  // -1: no more runs
        MPI_Send(&id, 1, MPI_INT64_T, status.MPI_SOURCE, kRunId, MPI_COMM_WORLD);
        continue;
      }
      const std::lock_guard<std::mutex> hold(lock);
      if (status.MPI_TAG == kRow) {
        if (ok && !sink(text)) ok = false;
      } else {
        ++finished;
        if (status.MPI_TAG == kFailed && ok) {
          ok = false;
          error = text;
        }
      }
      if (!ok) break;  // the caller ends every rank
    }
    playing.join();
    return ok;
  }

  // Another rank: this thread alone speaks MPI. It keeps a few run ids ready for the worker
  // threads, asking rank 0 for more, and sends their rows on as they finish.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<int64_t> ready;
  std::deque<std::string> rows;
  bool exhausted = false;  // rank 0 has no more runs
  bool playing = true;
  bool played = true;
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
    std::string localError;
    const bool ok = PlaySweep(
        local,
        [&](const SweepRow& row) {
          const std::lock_guard<std::mutex> hold(lock);
          rows.push_back(FormatSweepRow(row));
          changed.notify_all();
          return true;
        },
        localError);
    const std::lock_guard<std::mutex> hold(lock);
    played = ok;
    if (!ok) error = localError;
    if (!ok) exhausted = true;  // ask for nothing more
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
  const std::string last = played ? std::string() : error;
  MPI_Send(last.data(), static_cast<int>(last.size()), MPI_CHAR, 0, played ? kDone : kFailed,
           MPI_COMM_WORLD);
  return played;
#else
  return false;
#endif
}

}  // namespace trelvane
