/*
 * Keeps one ledger of runs handed out and rows returned, guarded by a single mutex. A peer's
 * message enters through Heard and a row played here through LocalRow; both feed the run-time
 * measurements and pass rows by Accept to Emit, which calls the sink, by way of Flush when output
 * is ordered. Both then end in ServeParked, since written rows can make room for peers that wait.
 * Once stopped_ is set it stays set: no further runs go out and rows that arrive later are
 * dropped. The encoders and decoders above the hub turn batches, chunks and problems into flat
 * bytes or words and back.
 */
#include "study/dispatch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "files/error.h"

namespace trelvane {

void RowBatch::Add(const SweepRow& row) {
  ++runs;
  seconds += row.seconds;
  text += FormatSweepRow(row);
  text += '\0';
  text += row.rounds;
  text += '\0';
}

namespace {
// Encode and Decode place the three header fields at offsets 0, 8 and 16, so this size and those
// offsets must change together. The fields are copied in the machine's own byte order.
constexpr std::size_t kBatchHead = 3 * sizeof(int64_t);
}  // namespace

std::string EncodeProblem(const Problem& problem) {
  return static_cast<char>(problem.kind()) + problem.subject() + '\0' + problem.detail();
}

// The first NUL ends the subject, so a subject must not hold one, while the detail may. An empty
// payload still yields a problem that names the rank.
Problem DecodeProblem(std::string_view bytes, int peer) {
  const std::string rank = "rank " + std::to_string(peer);
  if (bytes.empty()) return OutputFailed(rank + " failed");
  const auto kind = static_cast<ProblemKind>(bytes.front());
  const auto end = bytes.find('\0');
  switch (kind) {
    case ProblemKind::BadInput:
    case ProblemKind::Conflict:
    case ProblemKind::Io:
    case ProblemKind::Exhausted:
      if (end == std::string_view::npos) break;
      return {kind, std::string(bytes.substr(1, end - 1)), std::string(bytes.substr(end + 1))};
  }
  return OutputFailed(rank + " sent a failure of no known form");
}

std::string RowBatch::Encode() const {
  std::string bytes(kBatchHead, '\0');
  std::memcpy(bytes.data(), &runs, sizeof runs);
  std::memcpy(bytes.data() + 8, &seconds, sizeof seconds);
  std::memcpy(bytes.data() + 16, &jobs, sizeof jobs);
  return bytes + text;
}

std::optional<RowBatch> RowBatch::Decode(std::string_view bytes) {
  if (bytes.size() < kBatchHead) return std::nullopt;
  RowBatch batch;
  std::memcpy(&batch.runs, bytes.data(), sizeof batch.runs);
  std::memcpy(&batch.seconds, bytes.data() + 8, sizeof batch.seconds);
  std::memcpy(&batch.jobs, bytes.data() + 16, sizeof batch.jobs);
  batch.text.assign(bytes.substr(kBatchHead));
  // These values feed the hub's sums: a non-finite time would spoil the mean for good, and a
  // thread count below 1 would distort every peer's share.
  if (batch.runs < 0 || batch.jobs < 1 || !std::isfinite(batch.seconds)) return std::nullopt;
  return batch;
}

// The first word is the final flag. A chunk of [3, 7) and [10, 12) with more to come becomes 0, 3,
// 7, 10, 12.
std::vector<int64_t> Chunk::Encode() const {
  std::vector<int64_t> words{final ? 1 : 0};
  for (const RunRange& r : runs.Ranges()) {
    words.push_back(r.first);
    words.push_back(r.end);
  }
  return words;
}

Chunk Chunk::Decode(const std::vector<int64_t>& words) {
  Chunk chunk;
  chunk.final = !words.empty() && words[0] != 0;
  // An unpaired last word is ignored, and an empty message decodes as an empty chunk that is not
  // final.
  for (std::size_t i = 1; i + 1 < words.size(); i += 2)
    chunk.runs.Add(words[i], words[i + 1]);
  return chunk;
}

Hub::Hub(RunSet runs, int peers, int localJobs, RowSink sink, HubSettings settings)
    : left_(std::move(runs)),
      peers_(peers),
      sink_(std::move(sink)),
      settings_(settings),
      threads_(std::max(1, localJobs)) {
  leftCount_ = left_.Count();
  total_ = leftCount_;
  if (settings_.ordered) planned_ = left_;
  // At least 1, because WindowRuns clamps between 1 and this value and a clamp needs its bounds in
  // order.
  settings_.window = std::max<int64_t>(1, settings_.window);
  settings_.windowBytes = std::max<int64_t>(1, settings_.windowBytes);
}

// Takes the smallest of the time-based size, the share and the room in the window, but at least 1.
// With 100 runs left, 4 of 8 threads asking, a mean of 0.01 s and chunkSeconds of 0.1, time allows
// 40 and the share is (400 + 15) / 16 = 25, so 25 go out. Before any measurement, time allows one
// run per thread.
int64_t Hub::ChunkSize(int64_t jobs) const {
  const double mean = MeanRunSecondsLocked();
  const double byTime = mean > 0 ? static_cast<double>(jobs) * settings_.chunkSeconds / mean
                                 : static_cast<double>(jobs);
  // Near the end, at most half of an even share of what is left.
  const int64_t share = (leftCount_ * jobs + 2 * threads_ - 1) / (2 * threads_);
  // The cap at 1e9 keeps llround within range when the mean is tiny.
  int64_t size = std::min<int64_t>(std::llround(std::min(byTime, 1e9)), share);
  if (settings_.ordered) size = std::min(size, WindowRuns() - (total_ - leftCount_ - written_));
  return std::max<int64_t>(1, size);
}

// Shrinks the window as rows grow: with 64 MiB of windowBytes and rows averaging 16 KiB, 4096 runs
// may be out instead of 8192.
int64_t Hub::WindowRuns() const {
  if (rowsReceived_ == 0) return settings_.window;
  const int64_t meanBytes = std::max<int64_t>(1, rowBytes_ / rowsReceived_);
  return std::clamp<int64_t>(settings_.windowBytes / meanBytes, 1, settings_.window);
}

bool Hub::WindowFull() const {
  // Rows wait only for a run handed out earlier, so that a full window always empties.
  return settings_.ordered &&
         (total_ - leftCount_ - written_ >= WindowRuns() || waitingBytes_ >= settings_.windowBytes);
}

void Hub::Accept(int64_t runId, std::string_view row, std::string_view rounds) {
  const auto bytes = static_cast<int64_t>(row.size() + rounds.size());
  rowBytes_ += bytes;
  ++rowsReceived_;
  if (!settings_.ordered) {
    outRows_ += row;
    outRounds_ += rounds;
    ++outRuns_;
    ++written_;
    // A run's rounds go out with its row alone, so that a failed write leaves at most one run's
    // rounds without a row, as a resume expects.
    if (!rounds.empty()) Emit();
    return;
  }
  // A second row for a run already waiting is not stored, so its bytes must not be added: Flush
  // subtracts only what it removes.
  if (waiting_.emplace(runId, std::make_pair(std::string(row), std::string(rounds))).second) {
    waitingBytes_ += bytes;
  }
  Flush();
}

void Hub::Flush() {
  const int64_t before = written_;
  while (!waiting_.empty() && !planned_.Empty() && waiting_.begin()->first == planned_.Front()) {
    const auto& [row, rounds] = waiting_.begin()->second;
    outRows_ += row;
    outRounds_ += rounds;
    ++outRuns_;
    if (!rounds.empty()) Emit();
    // row and rounds refer into the map entry, so their sizes are read before the erase.
    waitingBytes_ -= static_cast<int64_t>(row.size() + rounds.size());
    waiting_.erase(waiting_.begin());
    planned_.TakeFront(1);
    ++written_;
  }
  if (written_ != before) room_.notify_all();
}

void Hub::Emit() {
  if (outRuns_ == 0) return;
  const int64_t runs = outRuns_;
  // Cleared before the sink is called, so that if it throws, a later Emit does not offer the same
  // batch again.
  outRuns_ = 0;
  sink_(outRows_, outRounds_, runs);
  outRows_.clear();
  outRounds_.clear();
}

// Needs lock_ held by the caller. The last peer parked is served first, and the window is checked
// again for each one, since every chunk handed out uses up room.
std::vector<Hub::Reply> Hub::ServeParked() {
  std::vector<Reply> replies;
  while (!parked_.empty() && (leftCount_ == 0 || stopped_ || !WindowFull())) {
    const int peer = parked_.back();
    parked_.pop_back();
    Reply reply{peer, {}};
    if (leftCount_ == 0 || stopped_) {
      reply.chunk.final = true;
    } else {
      reply.chunk.runs = left_.TakeFront(ChunkSize(peerJobs_[peer]));
      const int64_t count = reply.chunk.runs.Count();
      leftCount_ -= count;
      held_[peer] += count;
      ++chunks_;
    }
    replies.push_back(std::move(reply));
  }
  return replies;
}

std::vector<Hub::Reply> Hub::Heard(int peer, PeerSays what, std::string_view payload) {
  const std::unique_lock<std::mutex> hold(lock_);
  if (what == PeerSays::Failed) {
    stopped_ = true;
    ++peersDone_;  // it sends nothing more
    room_.notify_all();
    throw DecodeProblem(payload, peer);
  }
  const auto batch = RowBatch::Decode(payload);
  if (!batch) {
    stopped_ = true;
    if (what == PeerSays::Want) parked_.push_back(peer);  // its answer comes from Stop
    if (what == PeerSays::Done) ++peersDone_;
    throw OutputFailed("rank " + std::to_string(peer) + " sent a message that is not a batch");
  }
  // A peer's threads count once, at its first batch, however many batches follow.
  if (!peerJobs_.contains(peer)) threads_ += batch->jobs;
  peerJobs_[peer] = batch->jobs;
  measuredRuns_ += batch->runs;
  measuredSeconds_ += batch->seconds;
  held_[peer] -= batch->runs;
  try {
    std::string_view text = batch->text;
    while (!text.empty() && !stopped_) {
      const auto rowEnd = text.find('\0');
      const auto roundsEnd = text.find('\0', rowEnd + 1);
      if (rowEnd == std::string_view::npos || roundsEnd == std::string_view::npos) {
        throw OutputFailed("rank " + std::to_string(peer) + " sent a torn batch of rows");
      }
      const std::string_view row = text.substr(0, rowEnd);
      int64_t id = 0;
      const auto [end, error] = std::from_chars(row.data(), row.data() + row.size(), id);
      // The end is tested before the comma, so that nothing past the row is read when it holds
      // digits alone.
      if (error != std::errc() || id < 0 || end == row.data() + row.size() || *end != ',') {
        throw OutputFailed("rank " + std::to_string(peer) + " sent a row without a run id");
      }
      Accept(id, text.substr(0, rowEnd), text.substr(rowEnd + 1, roundsEnd - rowEnd - 1));
      text.remove_prefix(roundsEnd + 1);
    }
    Emit();
  } catch (...) {
    stopped_ = true;
    if (what == PeerSays::Want) parked_.push_back(peer);  // its answer comes from Stop
    if (what == PeerSays::Done) ++peersDone_;
    room_.notify_all();
    throw;
  }
  if (what == PeerSays::Done) ++peersDone_;
  if (what != PeerSays::Want) return ServeParked();
  std::vector<Reply> replies;
  if (!stopped_ && leftCount_ > 0 && WindowFull()) {
    // An idle peer waits for room; one that still holds runs comes back when they are done.
    if (held_[peer] > 0) {
      replies.push_back({peer, {}});
    } else {
      parked_.push_back(peer);
    }
  } else {
    // Here ServeParked can answer at once, and it takes the asker first because it was parked
    // last.
    parked_.push_back(peer);
  }
  for (Reply& reply : ServeParked())
    replies.push_back(std::move(reply));
  return replies;
}

std::optional<int64_t> Hub::TakeLocal(bool wait, bool* full) {
  std::unique_lock<std::mutex> hold(lock_);
  while (true) {
    if (stopped_ || leftCount_ == 0) return std::nullopt;
    if (!WindowFull()) {
      --leftCount_;
      // Local threads take one run at a time, so ChunkSize plays no part here.
      return left_.TakeFront(1).Front();
    }
    if (!wait) {
      if (full != nullptr) *full = true;
      return std::nullopt;
    }
    room_.wait(hold);
  }
}

// Follows the same path as a peer's batch, but emits after each row.
std::vector<Hub::Reply> Hub::LocalRow(const SweepRow& row) {
  const std::unique_lock<std::mutex> hold(lock_);
  if (stopped_) return {};
  measuredRuns_ += 1;
  measuredSeconds_ += row.seconds;
  try {
    Accept(row.runId, FormatSweepRow(row), row.rounds);
    Emit();
  } catch (...) {
    stopped_ = true;
    room_.notify_all();
    throw;
  }
  return ServeParked();
}

std::vector<Hub::Reply> Hub::Stop() {
  const std::unique_lock<std::mutex> hold(lock_);
  stopped_ = true;
  room_.notify_all();
  return ServeParked();
}

bool Hub::PeersDone() const {
  const std::unique_lock<std::mutex> hold(lock_);
  return peersDone_ == peers_;
}

int64_t Hub::RowsWritten() const {
  const std::unique_lock<std::mutex> hold(lock_);
  return written_;
}

// Takes no lock, because ChunkSize calls it with lock_ already held and a std::mutex cannot be
// locked twice by one thread.
double Hub::MeanRunSecondsLocked() const {
  return measuredRuns_ > 0 ? measuredSeconds_ / static_cast<double>(measuredRuns_) : 0.0;
}

double Hub::MeanRunSeconds() const {
  const std::unique_lock<std::mutex> hold(lock_);
  return MeanRunSecondsLocked();
}

int64_t Hub::ChunksOut() const {
  const std::unique_lock<std::mutex> hold(lock_);
  return chunks_;
}

}  // namespace trelvane
