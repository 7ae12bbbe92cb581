#include "study/sweep_mpi.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "files/error.h"

#ifdef TRELVANE_WITH_MPI
#include <mpi.h>
#endif

namespace trelvane {
namespace {

// Besides what a rank says (PeerSays): rank 0's reply, and its wake-up call to itself.
enum Tag : int { kChunk = 5, kWake = 6 };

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
    // Rank 0's threads serve the other ranks between their runs, so several threads call MPI.
    int provided = 0;
    MPI_Init_thread(argc, argv, MPI_THREAD_MULTIPLE, &provided);
    if (provided < MPI_THREAD_MULTIPLE) {
      unusable_ =
          "this MPI library does not let threads call it at once (MPI_THREAD_MULTIPLE); use one "
          "built with it";
    }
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

void AbortWorld(int code) {
#ifdef TRELVANE_WITH_MPI
  if (CurrentMpiWorld().size > 1) MPI_Abort(MPI_COMM_WORLD, code);
#endif
  std::exit(code);
}

#ifdef TRELVANE_WITH_MPI
namespace {

// Receives the message that `message` matched, as bytes.
std::string ReceiveBytes(MPI_Message& message, const MPI_Status& status) {
  int length = 0;
  MPI_Get_count(&status, MPI_CHAR, &length);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  MPI_Mrecv(bytes.data(), length, MPI_CHAR, &message, MPI_STATUS_IGNORE);
  return bytes;
}

void SendReplies(const std::vector<Hub::Reply>& replies) {
  for (const Hub::Reply& reply : replies) {
    const std::vector<int64_t> words = reply.chunk.Encode();
    MPI_Send(words.data(), static_cast<int>(words.size()), MPI_INT64_T, reply.peer, kChunk,
             MPI_COMM_WORLD);
  }
}

// Rank 0: its own threads take runs one at a time from the hub and, between runs, serve the
// messages that have come from the other ranks; when a thread has nothing to play it waits for
// the next message in MPI (a matched probe), never in a sleeping poll.
void ServeRanks(const SweepWork& work, const MpiWorld& world, const RowSink& sink,
                const HubSettings& settings) {
  Hub hub(work.runs, world.size - 1, work.jobs, sink, settings);
  std::mutex lock;  // the first failure
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto fail = [&](std::exception_ptr why) {
    const std::lock_guard<std::mutex> hold(lock);
    if (!failure) failure = why;
    failed = true;
    hub.Stop();
  };
  // Handles one matched message; the thread that hears the last rank end wakes a waiting one.
  auto handle = [&](MPI_Message& message, const MPI_Status& status) {
    const std::string bytes = ReceiveBytes(message, status);
    if (status.MPI_TAG == kWake) return;
    const bool doneBefore = hub.PeersDone();
    try {
      SendReplies(hub.Heard(status.MPI_SOURCE, static_cast<PeerSays>(status.MPI_TAG), bytes));
    } catch (...) {
      fail(std::current_exception());
    }
    if (!doneBefore && hub.PeersDone()) MPI_Send(nullptr, 0, MPI_CHAR, 0, kWake, MPI_COMM_WORLD);
  };
  auto serveArrived = [&] {
    while (true) {
      int arrived = 0;
      MPI_Message message;
      MPI_Status status;
      MPI_Improbe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &message, &status);
      if (arrived == 0) return;
      handle(message, status);
    }
  };
  auto waitForMessage = [&] {
    MPI_Message message;
    MPI_Status status;
    MPI_Mprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &message, &status);
    handle(message, status);
  };
  std::atomic<bool> listening{false};  // one thread at most waits in MPI while others wait for room
  SweepWork local = work;
  local.stop = [&] { hub.Stop(); };
  local.nextRun = [&]() -> std::optional<int64_t> {
    serveArrived();
    while (true) {
      bool full = false;
      const auto id = hub.TakeLocal(false, &full);
      if (id || !full) return id;
      // The ordered window is full: the room comes with rows, from here or from a rank.
      if (!hub.PeersDone() && !listening.exchange(true)) {
        waitForMessage();
        listening = false;
      } else {
        return hub.TakeLocal(true);
      }
    }
  };
  try {
    PlaySweep(local, [&](const SweepRow& row) { SendReplies(hub.LocalRow(row)); });
  } catch (...) {
    fail(std::current_exception());
  }
  // The last rows of the other ranks.
  while (!failed && !hub.PeersDone())
    waitForMessage();
  if (failure) std::rethrow_exception(failure);
}

// Another rank: its threads play the runs of the chunks that this thread, the only one here
// that speaks MPI, asks rank 0 for a chunk ahead; their rows go back in a batch with each
// request, and on their own when a batch grows large.
void PlayForRoot(const SweepWork& work) {
  std::mutex lock;
  std::condition_variable changed;
  RunSet ready;
  int64_t readyCount = 0;
  int64_t lastChunk = 1;
  RowBatch rows;
  rows.jobs = std::max(1, work.jobs);
  int inFlight = 0;        // runs being played
  bool exhausted = false;  // rank 0 has no more runs
  bool notNow = false;     // rank 0 has none now: ask again once idle
  bool playing = true;
  std::string failure;  // what went wrong here, for rank 0 to report
  SweepWork local = work;
  local.runs = RunSet();
  local.stop = [&] {
    const std::lock_guard<std::mutex> hold(lock);
    exhausted = true;
    changed.notify_all();
  };
  local.nextRun = [&]() -> std::optional<int64_t> {
    std::unique_lock<std::mutex> hold(lock);
    --inFlight;
    changed.notify_all();  // a run is done and one taken: time to ask for the next chunk?
    changed.wait(hold, [&] { return readyCount > 0 || exhausted; });
    if (readyCount == 0) return std::nullopt;
    --readyCount;
    ++inFlight;
    return ready.TakeFront(1).Front();
  };
  const int jobs = std::max(1, work.jobs);
  std::thread worker([&] {
    {
      const std::lock_guard<std::mutex> hold(lock);
      inFlight = jobs;  // each thread's first call counts one down
    }
    std::string why;
    try {
      PlaySweep(local, [&](const SweepRow& row) {
        const std::lock_guard<std::mutex> hold(lock);
        rows.Add(row);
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
  constexpr std::size_t kLargeBatch = std::size_t{1} << 20;
  auto takeRows = [&] {
    std::string bytes = rows.Encode();
    rows = RowBatch{};
    rows.jobs = jobs;
    return bytes;
  };
  while (true) {
    std::unique_lock<std::mutex> hold(lock);
    // Ask a chunk ahead: when what is left to play would last less than half a chunk.
    const auto wantMore = [&] {
      return !exhausted && (notNow ? readyCount == 0 && inFlight == 0
                                   : readyCount <= std::max<int64_t>(jobs, lastChunk / 2));
    };
    changed.wait(hold, [&] { return wantMore() || rows.text.size() >= kLargeBatch || !playing; });
    if (!playing) break;
    if (!wantMore()) {
      const std::string bytes = takeRows();
      hold.unlock();
      MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_CHAR, 0,
               static_cast<int>(PeerSays::Rows), MPI_COMM_WORLD);
      continue;
    }
    const std::string bytes = takeRows();
    hold.unlock();
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_CHAR, 0,
             static_cast<int>(PeerSays::Want), MPI_COMM_WORLD);
    MPI_Status status;
    MPI_Probe(0, kChunk, MPI_COMM_WORLD, &status);
    int count = 0;
    MPI_Get_count(&status, MPI_INT64_T, &count);
    std::vector<int64_t> words(static_cast<std::size_t>(count));
    MPI_Recv(words.data(), count, MPI_INT64_T, 0, kChunk, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    const Chunk chunk = Chunk::Decode(words);
    hold.lock();
    const int64_t got = chunk.runs.Count();
    if (got > 0) lastChunk = got;
    ready.Add(chunk.runs);
    readyCount += got;
    exhausted = chunk.final;
    notNow = got == 0 && !chunk.final;
    changed.notify_all();
  }
  worker.join();
  if (failure.empty()) {
    const std::string bytes = takeRows();
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_CHAR, 0,
             static_cast<int>(PeerSays::Done), MPI_COMM_WORLD);
    return;
  }
  MPI_Send(failure.data(), static_cast<int>(failure.size()), MPI_CHAR, 0,
           static_cast<int>(PeerSays::Failed), MPI_COMM_WORLD);
  throw OutputFailed(failure);
}

}  // namespace
#endif

void PlayAcrossRanks(const SweepWork& work, const MpiWorld& world, const RowSink& sink,
                     const HubSettings& settings) {
  if (world.size == 1) {
    Hub hub(work.runs, 0, work.jobs, sink, settings);
    SweepWork local = work;
    local.nextRun = [&] { return hub.TakeLocal(true); };
    local.stop = [&] { hub.Stop(); };
    try {
      PlaySweep(local, [&](const SweepRow& row) { hub.LocalRow(row); });
    } catch (...) {
      hub.Stop();
      throw;
    }
    return;
  }
#ifdef TRELVANE_WITH_MPI
  if (world.rank == 0) {
    ServeRanks(work, world, sink, settings);
  } else {
    PlayForRoot(work);
  }
#else
  (void)settings;
#endif
}

}  // namespace trelvane
