/*
 * Plays the runs of a sweep on several threads and turns each result into a CSV line. PlaySweep's
 * workers draw run ids from one shared source, Play builds and executes a separate model for each
 * id, and the finished row is passed to the caller's sink under a mutex. Rows therefore arrive in
 * the order runs finish, not in id order. SweepHeader and FormatSweepRow must keep the same
 * columns in the same order.
 */
#include "cli/sweep.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "cli/csv.h"
#include "model/runlog.h"

namespace trelvane {

std::string SweepHeader() {
  std::string header = "run_id";
  for (const OptionGroup& group : OptionGroups()) {
    std::string name(group.flag);
    for (char& c : name)
      c = c == '-' ? '_' : c;
    header += ',' + name;
  }
  header +=
      ",base_seed,seed,rounds_run,stop_rule,start_freq1,start_freq2,start_freq3,start_freq4,"
      "end_freq1,end_freq2,end_freq3,end_freq4,start_entropy,end_entropy,total_changes,"
      "seconds\n";
  return header;
}

// Several rules can be set at once: RoundLimit and Unanimity together give
// "round-limit+unanimity", and no matching bit gives an empty field.
std::string StopRuleNames(uint8_t stoppedBy) {
  std::string names;
  for (const auto& [rule, name] :
       {std::pair{RoundLimit, "round-limit"}, std::pair{NoChange, "no-change"},
        std::pair{Unanimity, "unanimity"}}) {
    if ((stoppedBy & rule) == 0) continue;
    if (!names.empty()) names += '+';
    names += name;
  }
  return names;
}

std::string FormatSweepRow(const SweepRow& row) {
  std::string line = std::to_string(row.runId);
  for (const OptionGroup& group : OptionGroups())
    line += ',' + ItemName(group, row.options.*group.field);
  line += ',' + std::to_string(row.baseSeed) + ',' + std::to_string(row.seed) + ',' +
          std::to_string(row.roundsRun) + ',' + StopRuleNames(row.stoppedBy);
  for (const int32_t f : row.startFreq)
    line += ',' + std::to_string(f);
  for (const int32_t f : row.endFreq)
    line += ',' + std::to_string(f);
  line += ',' + ExactDouble(row.startEntropy) + ',' + ExactDouble(row.endEntropy) + ',' +
          std::to_string(row.totalChanges) + ',' + FormatFixed(row.seconds, 6, ".") + '\n';
  return line;
}

namespace {

// `detailOk` is assigned only when `detail` is given, so the caller must start it at true.
SweepRow Play(int64_t runId, const Options& options, uint64_t baseSeed, Engine engine,
              RunDetailWriter* detail, bool& detailOk, std::string& error) {
  const auto start = std::chrono::steady_clock::now();
  SweepRow row;
  row.runId = runId;
  row.options = options;
  row.baseSeed = baseSeed;
  row.seed = SweepRunSeed(baseSeed, static_cast<uint64_t>(runId));
  Model model(std::make_unique<MasterSeedSource>(row.seed));
  model.options = options;
  std::unique_ptr<Display> display = detail ? detail->MakeDisplay(model) : nullptr;
  Display nothing;
  Run run(model, display ? *display : nothing, RunSettings{.engine = engine});
  run.Execute();
  row.roundsRun = run.State().Round;
  row.stoppedBy = run.StoppedBy();
  row.startFreq = run.History().front().freq;
  row.endFreq = run.History().back().freq;
  row.startEntropy = run.History().front().entropy;
  row.endEntropy = run.History().back().entropy;
  row.totalChanges = run.TotalChanges();
  if (detail) detailOk = detail->Write(runId, model, run, display.get(), error);
  // Taken after the detail is written, so the time includes that work.
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return row;
}

}  // namespace

bool PlaySweep(const SweepWork& work, const std::function<bool(const SweepRow&)>& sink,
               std::string& error) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex lock;  // one row at a time into the sink, and the first error

  // When `nextRun` is set it replaces `runIds`, and workers call it with no lock held here, so it
  // must allow concurrent calls. Otherwise `next++` gives each worker a different index.
  auto take = [&]() -> std::optional<int64_t> {
    if (work.nextRun) return work.nextRun();
    const std::size_t i = next++;
    if (i >= work.runIds.size()) return std::nullopt;
    return work.runIds[i];
  };
  auto worker = [&] {
    while (!failed) {
      const auto taken = take();
      if (!taken) return;
      const int64_t id = *taken;
      bool detailOk = true;
      std::string detailError;
      const SweepRow row = Play(id, work.design->At(id), work.baseSeed, work.engine, work.detail,
                                detailOk, detailError);
      const std::lock_guard<std::mutex> hold(lock);
      // Another worker may have failed while this run was playing; its error must stay, so this
      // row is dropped.
      if (failed) return;
      if (!detailOk) {
        error = detailError;
        failed = true;
      } else if (!sink(row)) {
        failed = true;
      }
    }
  };

  // A `nextRun` source has no known length, so only `work.jobs` sets the thread count; with a
  // list, 8 jobs and 3 ids give 3.
  const int jobs =
      work.nextRun ? std::max(1, work.jobs)
                   : std::max(1, std::min<int>(work.jobs, static_cast<int>(work.runIds.size())));
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread is a worker too.
  for (int j = 1; j < jobs; ++j)
    threads.emplace_back(worker);
  worker();
  for (auto& t : threads)
    t.join();
  return !failed;
}

}  // namespace trelvane
