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
class RankPlayer {
 public:
  explicit RankPlayer(const SweepWork& work) : jobs_(std::max(1, work.jobs)), inFlight_(jobs_) {
    rows_.jobs = jobs_;
    local_ = work;
    local_.runs = RunSet();
    local_.stop = [this](const Problem& problem) {
      const std::lock_guard<std::mutex> hold(lock_);
      Fail(problem);
    };
    local_.nextRun = [this] { return NextRun(); };
  }
  RankPlayer(const RankPlayer&) = delete;
  RankPlayer& operator=(const RankPlayer&) = delete;

  void Play(const FailureHandler& onFailure) {
    std::thread worker;
    try {
      worker = StartThread([this] { PlayRuns(); }, 1, jobs_ + 1);
    } catch (const Problem& problem) {
      const std::lock_guard<std::mutex> hold(lock_);
      Fail(problem);
      playing_ = false;
    }
    Exchange();
    std::optional<Problem> failed;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      failed = failure_;
    }
    if (!failed) {
      worker.join();
      SendBytes(TakeRows(), PeerSays::Done);
      return;
    }
    SendBytes(EncodeProblem(*failed), PeerSays::Failed);
    if (onFailure) onFailure(*failed);
    if (worker.joinable()) worker.join();
    throw *failed;
  }

 private:
  static constexpr std::size_t kLargeBatch = std::size_t{1} << 20;

  // With `lock_` held: the first problem is kept, and nothing more is asked for.
  void Fail(const Problem& problem) {
    exhausted_ = true;
    changed_.notify_all();
    if (!failure_) failure_ = problem;
  }

  // A playing thread's next run: waits for one that rank 0 handed out; none once it has none.
  std::optional<int64_t> NextRun() {
    std::unique_lock<std::mutex> hold(lock_);
    --inFlight_;
    changed_.notify_all();  // a run is done and one taken: time to ask for the next chunk?
    changed_.wait(hold, [&] { return readyCount_ > 0 || exhausted_; });
    if (readyCount_ == 0) return std::nullopt;
    --readyCount_;
    ++inFlight_;
    return ready_.TakeFront(1).Front();
  }

  // The playing threads' work, on a thread of its own.
  void PlayRuns() {
    try {
      PlaySweep(local_, [&](const SweepRow& row) {
        const std::lock_guard<std::mutex> hold(lock_);
        rows_.Add(row);
        changed_.notify_all();
      });
    } catch (const Problem& problem) {
      const std::lock_guard<std::mutex> hold(lock_);
      Fail(problem);
    }
    const std::lock_guard<std::mutex> hold(lock_);
    playing_ = false;
    changed_.notify_all();
  }

  // With `lock_` held: ask a chunk ahead, when what is left to play would last less than half
  // a chunk; after "none now", once idle.
  bool WantMore() const {
    return !exhausted_ && (notNow_ ? readyCount_ == 0 && inFlight_ == 0
                                   : readyCount_ <= std::max<int64_t>(jobs_, lastChunk_ / 2));
  }

  // With `lock_` held (or the players done): the rows kept so far, encoded, and a fresh batch.
  std::string TakeRows() {
    std::string bytes = rows_.Encode();
    rows_ = RowBatch{};
    rows_.jobs = jobs_;
    return bytes;
  }

  // With `lock_` held: the runs of a chunk rank 0 sent, ready for the players.
  void Take(const Chunk& chunk) {
    const int64_t got = chunk.runs.Count();
    if (got > 0) lastChunk_ = got;
    ready_.Add(chunk.runs);
    readyCount_ += got;
    exhausted_ = exhausted_ || chunk.final;
    notNow_ = got == 0 && !chunk.final;
    changed_.notify_all();
  }

  // Speaks with rank 0 until the players are done or something failed.
  void Exchange() {
    while (true) {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] {
        return failure_ || WantMore() || rows_.text.size() >= kLargeBatch || !playing_;
      });
      if (failure_ || !playing_) return;
      const PeerSays what = WantMore() ? PeerSays::Want : PeerSays::Rows;
      const std::string bytes = TakeRows();
      hold.unlock();
      SendBytes(bytes, what);
      if (what == PeerSays::Rows) continue;
      const Chunk chunk = ReceiveChunk();
      hold.lock();
      Take(chunk);
    }
  }

  const int jobs_;
  std::mutex lock_;
  std::condition_variable changed_;
  SweepWork local_;
  RunSet ready_;
  int64_t readyCount_ = 0;
  int64_t lastChunk_ = 1;
  RowBatch rows_;
  int inFlight_;            // runs being played; each thread's first call counts one down
  bool exhausted_ = false;  // rank 0 has no more runs
  bool notNow_ = false;     // rank 0 has none now: ask again once idle
  bool playing_ = true;
  std::optional<Problem> failure_;  // the first here, for rank 0 to report
};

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
    RankPlayer(work).Play(onFailure);
  }
#else
  (void)settings;
#endif
}

}  // namespace trelvane
