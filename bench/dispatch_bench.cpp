/*
 * Measures how fast one thread can serve a hub and how fast rows can be written. SimulateDispatch
 * joins two threads by a pair of queues: the calling thread alone touches the hub, while the other
 * plays all the ranks, answering each chunk with encoded rows. MeasureRankZero first times real
 * runs and makes one real row, because the writer and hub timings need that run time and that row.
 * Repeated timings keep the fastest, and each gets a new scratch file.
 */
#include "bench/dispatch_bench.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "bench/timing.h"
#include "bench/workloads.h"
#include "files/row_output.h"
#include "study/sweep.h"

namespace trelvane {
namespace {

// Messages between the hub's thread and the simulated ranks, in both directions.
template <typename Message>
class Queue {
 public:
  void Push(Message m) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      items_.push_back(std::move(m));
    }
    // Notifying after the lock is released spares the woken thread from blocking on it at once.
    ready_.notify_one();
  }
  Message Pop() {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition is tested before sleeping and after each wake, so a message pushed earlier is
    // not missed and a spurious wake does no harm.
    ready_.wait(hold, [&] { return !items_.empty(); });
    Message m = std::move(items_.front());
    items_.pop_front();
    return m;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Message> items_;
};

struct Said {
  int peer = 0;
  PeerSays what = PeerSays::Want;
  std::string payload;
};

// A scratch output of rows, locked and appended as a sweep's output is, removed afterwards.
class ScratchRows {
 public:
  ScratchRows() {
    const char* dir = std::getenv("TMPDIR");
    // The process id keeps benchmarks running at the same time from sharing a file.
    const std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                             "/trelvane-dispatch-" + std::to_string(::getpid()) + ".csv";
    output_.emplace(RowOutput::Open("--dispatch", path, false, none_, "rows"));
  }
  ~ScratchRows() { output_->RemoveIfNew(); }
  ScratchRows(const ScratchRows&) = delete;
  ScratchRows& operator=(const ScratchRows&) = delete;
  RowOutput& operator*() { return *output_; }

 private:
  std::ostringstream none_;
  std::optional<RowOutput> output_;
};

// A real run's row, as every simulated run returns it.
std::string RealRow(uint64_t seed) {
  // One default setting for every knob crosses to a single combination, so the sweep has just run
  // 0 to play.
  const SweepDesign one = SweepDesign::Crossed(
      std::vector<std::vector<Settings>>(Knobs().size(), std::vector<Settings>{Settings{}}), 1);
  SweepWork work;
  work.design = &one;
  work.runs = RunSet::Range(0, 1);
  work.baseSeed = seed;
  std::string row;
  PlaySweep(work, [&](const SweepRow& played) { row = FormatSweepRow(played); });
  return row;
}

// Whole rows appended to a locked file in batches of 1 MiB, as rank 0 does.
void TimeWriter(const CapacitySettings& settings, const std::string& row,
                CapacityFigures& figures) {
  std::string block;
  // The block ends on a whole row, so it may pass 1 MiB: rows of 100 bytes give 10486 rows, or
  // 1048600 bytes. The row must not be empty, or the loop would not end.
  while (block.size() < (std::size_t{1} << 20))
    block += row;
  const int64_t blockRows = static_cast<int64_t>(block.size() / row.size());
  // Rounds down to whole blocks but writes at least one, so the rates below use blocks * blockRows
  // and not settings.runs: 500000 runs at 10486 rows a block make 47 blocks, or 492842 rows.
  const int64_t blocks = std::max<int64_t>(1, settings.runs / blockRows);
  double writeSeconds = 1e300;
  for (int i = 0; i < settings.repeats; ++i) {
    // Opened outside the timed work, so creating and removing the file does not count.
    ScratchRows file;
    writeSeconds = std::min(writeSeconds, SecondsFor([&] {
                              for (int64_t b = 0; b < blocks; ++b)
                                (*file).Append(block, blockRows);
                            }));
  }
  figures.writerRows = static_cast<double>(blocks * blockRows) / writeSeconds;
  figures.writerBytes =
      static_cast<double>(blocks) * static_cast<double>(block.size()) / writeSeconds;
}

// The best of the hub's timings for runs of `reported` seconds each, rows to a scratch file.
HubRates TimeHub(const CapacitySettings& settings, const std::string& row, int64_t runs,
                 double reported, double runSeconds) {
  DispatchFigures best;
  best.seconds = 1e300;
  for (int i = 0; i < settings.repeats; ++i) {
    ScratchRows file;
    const DispatchFigures f = SimulateDispatch(
        {.runs = runs, .ranks = settings.ranks, .jobs = 1, .runSeconds = reported, .row = row},
        [&](std::string_view rows, std::string_view, int64_t count) {
          (*file).Append(rows, count);
        });
    if (f.seconds < best.seconds) best = f;
  }
  HubRates rates;
  rates.runs = static_cast<double>(best.runs) / best.seconds;
  rates.chunks = static_cast<double>(best.chunks) / best.seconds;
  rates.bytes = static_cast<double>(best.bytes) / best.seconds;
  // Uses the measured run time, not the reported one: 200000 runs per second at 0.001 s each would
  // feed 200 cores.
  rates.coresFed = rates.runs * runSeconds;
  return rates;
}

}  // namespace

DispatchFigures SimulateDispatch(const DispatchLoad& load, const RowSink& sink) {
  DispatchFigures figures;
  Hub hub(RunSet::Range(0, load.runs), load.ranks, 0,
          [&](std::string_view rows, std::string_view rounds, int64_t runs) {
            figures.bytes += static_cast<int64_t>(rows.size() + rounds.size());
            sink(rows, rounds, runs);
          });
  Queue<Said> toHub;
  Queue<Hub::Reply> toRanks;
  // A real row, its run id put in front of the rest of it for each run.
  const std::string rest = load.row.substr(load.row.find(','));
  auto batchFor = [&](const RunSet& runs) {
    RowBatch batch;
    batch.jobs = load.jobs;
    for (const RunRange& r : runs.Ranges()) {
      for (int64_t id = r.first; id < r.end; ++id) {
        batch.text += std::to_string(id);
        batch.text += rest;
        batch.text += '\0';
        batch.text += '\0';
      }
      batch.runs += r.end - r.first;
    }
    batch.seconds = static_cast<double>(batch.runs) * load.runSeconds;
    return batch.Encode();
  };

  const auto start = std::chrono::steady_clock::now();
  std::thread ranks([&] {
    // Every rank opens with a request carrying an empty batch, since it has no rows to return yet.
    for (int peer = 1; peer <= load.ranks; ++peer)
      toHub.Push({peer, PeerSays::Want, batchFor({})});
    // Counts the ranks still at work. A final chunk is answered with Done and retires its rank, so
    // the thread ends once each has had one.
    for (int left = load.ranks; left > 0;) {
      const Hub::Reply reply = toRanks.Pop();
      if (reply.chunk.final) {
        toHub.Push({reply.peer, PeerSays::Done, batchFor({})});
        --left;
        continue;
      }
      toHub.Push({reply.peer, PeerSays::Want, batchFor(reply.chunk.runs)});
    }
  });
  // Rank 0's serving, as its MPI thread does it: a message, the hub, the replies.
  while (!hub.PeersDone()) {
    Said said = toHub.Pop();
    // One message can bring replies for several ranks or none, which is why the loop waits on
    // messages and not on a reply for each.
    for (Hub::Reply& reply : hub.Heard(said.peer, said.what, said.payload))
      toRanks.Push(std::move(reply));
  }
  // The clock is read after the join, so the ranks' thread ending is part of the time.
  ranks.join();
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.runs = hub.RowsWritten();
  figures.chunks = hub.ChunksOut();
  return figures;
}

CapacityFigures MeasureRankZero(const CapacitySettings& settings) {
  CapacityFigures figures;
  const auto grid = SpreadCombinations(settings.gridCombinations);
  const double gridSeconds =
      BestOf(settings.repeats, [&] { PlayWholeRuns(grid, settings.seed, Engine::Fast); });
  figures.gridRuns = grid.size();
  figures.runSeconds = gridSeconds / static_cast<double>(grid.size());
  const std::string row = RealRow(settings.seed);
  figures.rowBytes = row.size();
  TimeWriter(settings, row, figures);
  figures.chunked = TimeHub(settings, row, settings.runs, figures.runSeconds, figures.runSeconds);
  // Reporting a full second per run makes the chunks single runs, while coresFed still rests on
  // the measured time. A tenth of the runs, but at least one, keeps this slower load short.
  figures.single =
      TimeHub(settings, row, std::max<int64_t>(1, settings.runs / 10), 1.0, figures.runSeconds);
  return figures;
}

}  // namespace trelvane
