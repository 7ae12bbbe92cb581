/*
 * Two threads trade messages through a pair of blocking queues: one plays the simulated ranks,
 * while the caller's thread feeds their messages to the hub and sends its replies back. A rank
 * opens with an empty request, answers a chunk with that chunk's rows and its next request, and
 * answers a final chunk with an empty closing message. The clock runs from before the ranks'
 * thread starts until it is joined.
 */
#include "study/dispatch_bench.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    ready_.notify_one();
  }
  Message Pop() {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate covers spurious wakeups and messages pushed before the wait began. Nothing
    // closes a queue, so a Pop with no Push to come would block forever.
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
        // `rest` keeps its leading comma: a row "17,a,b" becomes "5,a,b" for run 5.
        batch.text += std::to_string(id);
        batch.text += rest;
        batch.text += '\0';
        batch.text += '\0';
      }
      batch.runs += r.end - r.first;
    }
    // Claimed, not measured: 500 runs at 0.001 s report 0.5 s.
    batch.seconds = static_cast<double>(batch.runs) * load.runSeconds;
    return batch.Encode();
  };

  const auto start = std::chrono::steady_clock::now();
  std::thread ranks([&] {
    for (int peer = 1; peer <= load.ranks; ++peer)
      toHub.Push({peer, PeerSays::Want, batchFor({})});
    // `left` counts the ranks still without a final chunk; the thread ends once each has had one.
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
    for (Hub::Reply& reply : hub.Heard(said.peer, said.what, said.payload))
      toRanks.Push(std::move(reply));
  }
  ranks.join();
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.runs = hub.RowsWritten();
  figures.chunks = hub.ChunksOut();
  return figures;
}

}  // namespace trelvane
