#include "study/sweep_mpi.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "files/error.h"

#ifdef TRELVANE_WITH_MPI
#include <mpi.h>
#endif

namespace trelvane {
namespace {

// Besides what a rank says (PeerSays): rank 0's reply.
enum Tag : int { kChunk = 5 };

#ifdef TRELVANE_WITH_MPI
// A count from the launcher's environment, or `fallback` when it holds none from 1 to `most`.
int EnvCount(const char* name, int fallback, int most) {
  const char* value = std::getenv(name);
  if (value == nullptr) return fallback;
  const std::string_view text(value);
  int count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count < 1 || count > most) {
    return fallback;
  }
  return count;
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
    world.localSize = EnvCount("OMPI_COMM_WORLD_LOCAL_SIZE", 1, world.size);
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

namespace {

// The first failure of a sweep, told to its handler once.
class FirstFailure {
 public:
  explicit FirstFailure(const FailureHandler& handler) : handler_(handler) {}
  // Keeps `problem` when it is the first and tells the handler; a later one follows from the
  // first and is dropped.
  void Fail(const Problem& problem) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (failure_) return;
      failure_ = problem;
    }
    if (handler_) handler_(problem);
  }
  bool Failed() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return failure_.has_value();
  }
  void ThrowIfFailed() const {
    const std::lock_guard<std::mutex> hold(lock_);
    if (failure_) throw *failure_;
  }

 private:
  const FailureHandler& handler_;
  mutable std::mutex lock_;
  std::optional<Problem> failure_;
};

// This rank's threads: no more than the runs it holds (rank 0's own, or a lone process's).
int ThreadsFor(const SweepWork& work) {
  return static_cast<int>(std::clamp<int64_t>(work.runs.Count(), 1, std::max(1, work.jobs)));
}

}  // namespace

#ifdef TRELVANE_WITH_MPI
namespace {

std::string BroadcastBytes(std::string bytes, int root) {
  auto length = static_cast<int64_t>(bytes.size());
  MPI_Bcast(&length, 1, MPI_INT64_T, root, MPI_COMM_WORLD);
  bytes.resize(static_cast<std::size_t>(length));
  // In pieces that an int counts.
  constexpr int64_t kPiece = int64_t{1} << 30;
  for (int64_t at = 0; at < length; at += kPiece) {
    MPI_Bcast(bytes.data() + at, static_cast<int>(std::min(kPiece, length - at)), MPI_CHAR, root,
              MPI_COMM_WORLD);
  }
  return bytes;
}

}  // namespace
#endif

std::string BroadcastFromRoot(std::string bytes) {
#ifdef TRELVANE_WITH_MPI
  if (CurrentMpiWorld().size > 1) return BroadcastBytes(std::move(bytes), 0);
#endif
  return bytes;
}

std::optional<Problem> AgreeOnProblem(const std::optional<Problem>& own) {
#ifdef TRELVANE_WITH_MPI
  const MpiWorld world = CurrentMpiWorld();
  if (world.size > 1) {
    const int mine = own ? world.rank : world.size;
    int first = world.size;
    MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (first == world.size) return std::nullopt;
    const std::string bytes = BroadcastBytes(first == world.rank ? EncodeProblem(*own) : "", first);
    return DecodeProblem(bytes, first);
  }
#endif
  return own;
}

void AbortWorld(int code) {
#ifdef TRELVANE_WITH_MPI
  if (CurrentMpiWorld().size > 1) MPI_Abort(MPI_COMM_WORLD, code);
#endif
  std::exit(code);
}

#ifdef TRELVANE_WITH_MPI
namespace {

// Waits for a message without holding a core: between looks it sleeps, longer and longer while
// nothing comes (MPI's own blocking calls keep a core busy).
class Napper {
 public:
  void Nap() {
    std::this_thread::sleep_for(nap_);
    nap_ = std::min(nap_ * 2, kLongest);
  }
  void Reset() { nap_ = kShortest; }

 private:
  static constexpr std::chrono::microseconds kShortest{20};
  static constexpr std::chrono::microseconds kLongest{2000};
  std::chrono::microseconds nap_ = kShortest;
};

// The next message from `source` with `tag` (any, for MPI_ANY_*), once it has come.
std::pair<MPI_Message, MPI_Status> AwaitMessage(int source, int tag) {
  Napper napper;
  while (true) {
    int arrived = 0;
    MPI_Message message;
    MPI_Status status;
    MPI_Improbe(source, tag, MPI_COMM_WORLD, &arrived, &message, &status);
    if (arrived != 0) return {message, status};
    napper.Nap();
  }
}

// Receives the message that `message` matched, as bytes.
std::string ReceiveBytes(MPI_Message& message, const MPI_Status& status) {
  int length = 0;
  MPI_Get_count(&status, MPI_CHAR, &length);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  MPI_Mrecv(bytes.data(), length, MPI_CHAR, &message, MPI_STATUS_IGNORE);
  return bytes;
}

void SendBytes(const std::string& bytes, PeerSays what) {
  MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_CHAR, 0, static_cast<int>(what),
           MPI_COMM_WORLD);
}

void SendReplies(const std::vector<Hub::Reply>& replies) {
  for (const Hub::Reply& reply : replies) {
    const std::vector<int64_t> words = reply.chunk.Encode();
    MPI_Send(words.data(), static_cast<int>(words.size()), MPI_INT64_T, reply.peer, kChunk,
             MPI_COMM_WORLD);
  }
}

Chunk ReceiveChunk() {
  auto [message, status] = AwaitMessage(0, kChunk);
  int count = 0;
  MPI_Get_count(&status, MPI_INT64_T, &count);
  std::vector<int64_t> words(static_cast<std::size_t>(count));
  MPI_Mrecv(words.data(), count, MPI_INT64_T, &message, MPI_STATUS_IGNORE);
  return Chunk::Decode(words);
}

// Rank 0: one thread serves the other ranks' messages as they come, until every rank is done
// (after a failure each gets the final empty chunk), while the other threads play runs.
void ServeRanks(const SweepWork& work, const MpiWorld& world, const RowSink& sink,
                const HubSettings& settings, const FailureHandler& onFailure) {
  Hub hub(work.runs, world.size - 1, work.jobs, sink, settings);
  FirstFailure failure(onFailure);
  auto fail = [&](const Problem& problem) {
    SendReplies(hub.Stop());
    failure.Fail(problem);
  };
  auto serve = [&] {
    while (!hub.PeersDone()) {
      auto [message, status] = AwaitMessage(MPI_ANY_SOURCE, MPI_ANY_TAG);
      const std::string bytes = ReceiveBytes(message, status);
      try {
        SendReplies(hub.Heard(status.MPI_SOURCE, static_cast<PeerSays>(status.MPI_TAG), bytes));
      } catch (const Problem& problem) {
        fail(problem);
      } catch (const std::bad_alloc&) {
        fail(
            Exhausted("not enough memory to keep the rows that the ranks sent; play fewer "
                      "runs at once (fewer ranks or threads)"));
      }
    }
  };
  std::thread server;
  try {
    server = StartThread(serve, 1, work.jobs + 1);
  } catch (const Problem& problem) {
    fail(problem);
  }
  SweepWork local = work;
  local.jobs = ThreadsFor(work);
  local.nextRun = [&] { return hub.TakeLocal(true); };
  local.stop = fail;
  if (!failure.Failed()) {
    try {
      PlaySweep(local, [&](const SweepRow& row) { SendReplies(hub.LocalRow(row)); });
    } catch (const Problem& problem) {
      fail(problem);
    }
  }
  if (server.joinable()) {
    server.join();
  } else {
    serve();
  }
  failure.ThrowIfFailed();
}

// Another rank: its threads play the runs of the chunks that this thread, the only one here
// that speaks MPI, asks rank 0 for a chunk ahead; their rows go back in a batch with each
// request, and on their own when a batch grows large. A failure here goes to rank 0 at once.
void PlayForRoot(const SweepWork& work, const FailureHandler& onFailure) {
  std::mutex lock;
  std::condition_variable changed;
  RunSet ready;
  int64_t readyCount = 0;
  int64_t lastChunk = 1;
  const int jobs = std::max(1, work.jobs);
  RowBatch rows;
  rows.jobs = jobs;
  int inFlight = jobs;     // runs being played; each thread's first call counts one down
  bool exhausted = false;  // rank 0 has no more runs
  bool notNow = false;     // rank 0 has none now: ask again once idle
  bool playing = true;
  std::optional<Problem> failure;            // the first here, for rank 0 to report
  auto fail = [&](const Problem& problem) {  // with `lock` held
    exhausted = true;                        // ask for nothing more
    changed.notify_all();
    if (!failure) failure = problem;
  };
  SweepWork local = work;
  local.runs = RunSet();
  local.stop = [&](const Problem& problem) {
    const std::lock_guard<std::mutex> hold(lock);
    fail(problem);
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
  auto play = [&] {
    try {
      PlaySweep(local, [&](const SweepRow& row) {
        const std::lock_guard<std::mutex> hold(lock);
        rows.Add(row);
        changed.notify_all();
      });
    } catch (const Problem& problem) {
      const std::lock_guard<std::mutex> hold(lock);
      fail(problem);
    }
    const std::lock_guard<std::mutex> hold(lock);
    playing = false;
    changed.notify_all();
  };
  std::thread worker;
  try {
    worker = StartThread(play, 1, jobs + 1);
  } catch (const Problem& problem) {
    fail(problem);
    playing = false;
  }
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
    changed.wait(
        hold, [&] { return failure || wantMore() || rows.text.size() >= kLargeBatch || !playing; });
    if (failure || !playing) break;
    const PeerSays what = wantMore() ? PeerSays::Want : PeerSays::Rows;
    const std::string bytes = takeRows();
    hold.unlock();
    SendBytes(bytes, what);
    if (what == PeerSays::Rows) continue;
    const Chunk chunk = ReceiveChunk();
    hold.lock();
    const int64_t got = chunk.runs.Count();
    if (got > 0) lastChunk = got;
    ready.Add(chunk.runs);
    readyCount += got;
    exhausted = exhausted || chunk.final;
    notNow = got == 0 && !chunk.final;
    changed.notify_all();
  }
  std::optional<Problem> failed;
  {
    const std::lock_guard<std::mutex> hold(lock);
    failed = failure;
  }
  if (!failed) {
    worker.join();
    SendBytes(takeRows(), PeerSays::Done);
    return;
  }
  SendBytes(EncodeProblem(*failed), PeerSays::Failed);
  if (onFailure) onFailure(*failed);
  if (worker.joinable()) worker.join();
  throw *failed;
}

}  // namespace
#endif

void PlayAcrossRanks(const SweepWork& work, const MpiWorld& world, const RowSink& sink,
                     const HubSettings& settings, const FailureHandler& onFailure) {
  if (world.size == 1) {
    Hub hub(work.runs, 0, work.jobs, sink, settings);
    FirstFailure failure(onFailure);
    SweepWork local = work;
    local.jobs = ThreadsFor(work);
    local.nextRun = [&] { return hub.TakeLocal(true); };
    local.stop = [&](const Problem& problem) {
      (void)hub.Stop();
      failure.Fail(problem);
    };
    try {
      PlaySweep(local, [&](const SweepRow& row) { hub.LocalRow(row); });
    } catch (const Problem& problem) {
      local.stop(problem);
    }
    failure.ThrowIfFailed();
    return;
  }
#ifdef TRELVANE_WITH_MPI
  if (world.rank == 0) {
    ServeRanks(work, world, sink, settings, onFailure);
  } else {
    PlayForRoot(work, onFailure);
  }
#else
  (void)settings;
#endif
}

}  // namespace trelvane
