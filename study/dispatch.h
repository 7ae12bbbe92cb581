// Rank 0's hand-out of runs and receipt of rows, apart from how messages travel: the same code
// serves the ranks of an MPI job, this process's own threads, and the simulated ranks of
// `trelvane-cli bench --dispatch`.
//
// Runs go out in chunks (intervals of run ids) sized so that a chunk is about `chunkSeconds` of
// work per thread of the rank that asked, from the run times measured so far, and smaller near
// the end (at most a half of an even share of what is left), so that the ranks finish together.
// Rows come back in batches. With `ordered`, rows reach the sink in run-id order: a row waits
// until every earlier run's row has come, and at most `window` runs are handed out beyond the
// earliest unfinished one, so at most `window` rows wait; whoever asks for more meanwhile waits.
// The rows held back are bounded in bytes too: no more runs go out while they hold
// `windowBytes`, and fewer runs are handed out ahead as the rows measured so far grow longer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/error.h"
#include "study/run_set.h"
#include "study/sweep.h"

namespace trelvane {

// Receives the CSV lines of `runs` finished runs, a batch at a time, or of one run with its
// --rounds-out lines when the sweep keeps them; throws when it cannot keep them.
using RowSink = std::function<void(std::string_view rows, std::string_view rounds, int64_t runs)>;

// What another rank says to rank 0.
enum class PeerSays : int {
  Want = 4,    // a batch of rows, and a chunk of runs wanted in reply
  Rows = 1,    // a batch of rows alone
  Done = 2,    // a last batch of rows: the rank has played all it was given and stops
  Failed = 3,  // the rank failed; the payload is the problem (EncodeProblem)
};

// A problem as it travels between ranks: its kind, its subject, a NUL, then its detail.
std::string EncodeProblem(const Problem& problem);
// A problem as EncodeProblem wrote it; an output failure naming `peer` when it is not one.
Problem DecodeProblem(std::string_view bytes, int peer);

// A batch of finished runs as it travels: how many runs, their summed run time, the threads
// of the rank that played them, then each run's row and rounds lines, each followed by a NUL
// (which CSV never holds).
struct RowBatch {
  int64_t runs = 0;
  double seconds = 0.0;
  int64_t jobs = 1;
  std::string text;
  void Add(const SweepRow& row);
  std::string Encode() const;
  // A batch as Encode wrote it; nothing when it is not one.
  static std::optional<RowBatch> Decode(std::string_view bytes);
};

// A chunk as it travels: [first, end) pairs. No pairs and `final` means no more runs; no pairs
// and not final means none now (ordered output waiting for an earlier run): come back when the
// runs held are done.
struct Chunk {
  RunSet runs;
  bool final = false;
  std::vector<int64_t> Encode() const;
  static Chunk Decode(const std::vector<int64_t>& words);
};

struct HubSettings {
  double chunkSeconds = 0.1;  // work per thread in a chunk
  bool ordered = false;
  int64_t window = 8192;  // ordered: runs handed out beyond the earliest unfinished one
  int64_t windowBytes = int64_t{64} << 20;  // ordered: bytes of rows (and rounds) held back
};

class Hub {
 public:
  // `peers` other ranks (numbered 1..peers) and `localJobs` threads of this rank play `runs`;
  // `sink` takes every row, one batch at a time.
  Hub(RunSet runs, int peers, int localJobs, RowSink sink, HubSettings settings = {});

  struct Reply {
    int peer = 0;
    Chunk chunk;
  };
  // A message from a peer; returns the replies to send now (the asker's, and those of peers
  // that waited for room in the window). A Failed message (the peer is done then), a batch that
  // does not decode, or a sink that throws are thrown here; from then on every request gets the
  // final empty chunk.
  std::vector<Reply> Heard(int peer, PeerSays what, std::string_view payload);

  // For this rank's own threads: the next run; none when there are no more. Waits while the
  // ordered window is full, unless `wait` is false: then it returns with `full` set.
  std::optional<int64_t> TakeLocal(bool wait, bool* full = nullptr);
  // A row played here; returns the replies that room in the window lets go out.
  std::vector<Reply> LocalRow(const SweepRow& row);
  // Hands out no more runs, after a failure: wakes the threads waiting in TakeLocal and returns
  // the final empty chunk for each peer waiting for room.
  std::vector<Reply> Stop();

  bool PeersDone() const;
  // Rows that reached the sink.
  int64_t RowsWritten() const;
  // Mean run time measured so far (0 before any), and chunks handed out.
  double MeanRunSeconds() const;
  int64_t ChunksOut() const;

 private:
  int64_t ChunkSize(int64_t jobs) const;
  double MeanRunSecondsLocked() const;
  void Accept(int64_t runId, std::string_view row, std::string_view rounds);
  void Flush();
  void Emit();
  std::vector<Reply> ServeParked();
  bool WindowFull() const;
  int64_t WindowRuns() const;

  mutable std::mutex lock_;
  std::condition_variable room_;
  RunSet left_;
  int64_t leftCount_ = 0;
  RunSet planned_;  // ordered: the runs whose rows are still to be written, in order
  int64_t total_ = 0;
  int peers_ = 0;
  int peersDone_ = 0;
  RowSink sink_;
  HubSettings settings_;
  bool stopped_ = false;
  int64_t measuredRuns_ = 0;
  double measuredSeconds_ = 0.0;
  int64_t threads_ = 1;              // this rank's and every peer's that has asked
  std::map<int, int64_t> peerJobs_;  // threads of each peer that has asked
  std::map<int, int64_t> held_;      // runs out with each peer, not yet back
  std::vector<int> parked_;          // ordered: idle peers waiting for room in the window
  std::map<int64_t, std::pair<std::string, std::string>> waiting_;  // ordered: rows held back
  int64_t waitingBytes_ = 0;
  int64_t rowBytes_ = 0;  // of every row (and its rounds) received, and how many
  int64_t rowsReceived_ = 0;
  int64_t written_ = 0;
  std::string outRows_;  // rows ready for the sink, and their rounds
  std::string outRounds_;
  int64_t outRuns_ = 0;
  int64_t chunks_ = 0;
};
}  // namespace trelvane
