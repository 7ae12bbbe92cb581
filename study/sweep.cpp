#include "study/sweep.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "files/error.h"
#include "files/fields.h"
#include "files/run_csv.h"
#include "model/runlog.h"

namespace trelvane {

std::string SweepHeader() {
  std::string header = "run_id,replicate";
  for (const Knob& knob : Knobs())
    header += ',' + std::string(knob.flag);
  header +=
      ",base_seed,seed,rounds_run,stop_rule,start_freq1,start_freq2,start_freq3,start_freq4,"
      "end_freq1,end_freq2,end_freq3,end_freq4,start_group1,start_group2,end_group1,end_group2,"
      "start_entropy,end_entropy,total_changes,seconds\n";
  return header;
}

std::array<int32_t, 2> GroupCounts(const std::array<int32_t, 4>& freq, bool typeView) {
  if (typeView) return {freq[0] + freq[1], freq[2] + freq[3]};
  return {freq[1], freq[0]};
}

std::string RoundsOutHeader() {
  return "run_id,round,changes,entropy,freq1,freq2,freq3,freq4,group1,group2\n";
}

std::string RoundsOutLines(int64_t runId, std::span<const RoundRecord> history, bool typeView) {
  std::string lines;
  const std::string id = std::to_string(runId) + ',';
  for (const RoundRecord& r : history) {
    lines += id + std::to_string(r.round) + ',' + std::to_string(r.changes) + ',' +
             ExactDouble(r.entropy);
    for (const int32_t f : r.freq)
      lines += ',' + std::to_string(f);
    const auto groups = GroupCounts(r.freq, typeView);
    lines += ',' + std::to_string(groups[0]) + ',' + std::to_string(groups[1]) + '\n';
  }
  return lines;
}

namespace {

// The stop rules as rows name them, in the order they are joined.
constexpr std::array<std::pair<uint8_t, std::string_view>, 3> kStopRules{
    {{RoundLimit, "round-limit"}, {NoChange, "no-change"}, {Unanimity, "unanimity"}}};

}  // namespace

std::string StopRuleNames(uint8_t stoppedBy) {
  std::string names;
  for (const auto& [rule, name] : kStopRules) {
    if ((stoppedBy & rule) == 0) continue;
    if (!names.empty()) names += '+';
    names += name;
  }
  return names;
}

std::string FormatSweepRow(const SweepRow& row) {
  std::string line = std::to_string(row.runId) + ',' + std::to_string(row.replicate);
  for (const Knob& knob : Knobs())
    line += ',' + knob.write(row.settings);
  line += ',' + std::to_string(row.baseSeed) + ',' + std::to_string(row.seed) + ',' +
          std::to_string(row.roundsRun) + ',' + StopRuleNames(row.stoppedBy);
  for (const int32_t f : row.startFreq)
    line += ',' + std::to_string(f);
  for (const int32_t f : row.endFreq)
    line += ',' + std::to_string(f);
  for (const int32_t g : {row.startGroup[0], row.startGroup[1], row.endGroup[0], row.endGroup[1]})
    line += ',' + std::to_string(g);
  line += ',' + ExactDouble(row.startEntropy) + ',' + ExactDouble(row.endEntropy) + ',' +
          std::to_string(row.totalChanges) + ',' + FormatFixed(row.seconds, 6, ".") + '\n';
  return line;
}

namespace {

// "no-change+unanimity" and the like, as StopRuleNames writes them.
std::optional<uint8_t> ParseStopRules(std::string_view text) {
  uint8_t rules = 0;
  while (true) {
    const auto plus = text.find('+');
    const std::string_view name = text.substr(0, plus);
    const auto known = std::find_if(kStopRules.begin(), kStopRules.end(),
                                    [&](const auto& rule) { return rule.second == name; });
    if (known == kStopRules.end()) return std::nullopt;
    rules |= known->first;
    if (plus == std::string_view::npos) return rules;
    text.remove_prefix(plus + 1);
  }
}

}  // namespace

std::optional<SweepRow> ParseSweepRow(std::string_view line) {
  const auto fields = SplitFields(line);
  const std::size_t columns = 22 + Knobs().size();
  if (fields.size() != columns) return std::nullopt;
  SweepRow row;
  std::size_t f = 0;
  if (!ParseNumber(fields[f++], row.runId) || row.runId < 0 ||
      !ParseNumber(fields[f++], row.replicate) || row.replicate < 0) {
    return std::nullopt;
  }
  // Each value as the row writes it, and nothing else.
  const std::size_t firstKnob = f;
  for (const Knob& knob : Knobs()) {
    try {
      knob.read(fields[f++], row.settings);
    } catch (const Problem&) {
      return std::nullopt;
    }
  }
  for (const Knob& knob : Knobs()) {
    if (knob.write(row.settings) !=
        fields[firstKnob + static_cast<std::size_t>(&knob - Knobs().data())]) {
      return std::nullopt;
    }
  }
  if (!ParseNumber(fields[f++], row.baseSeed) || !ParseNumber(fields[f++], row.seed) ||
      !ParseNumber(fields[f++], row.roundsRun)) {
    return std::nullopt;
  }
  const auto stoppedBy = ParseStopRules(fields[f++]);
  if (!stoppedBy) return std::nullopt;
  row.stoppedBy = *stoppedBy;
  for (auto* freq : {&row.startFreq, &row.endFreq}) {
    for (int32_t& value : *freq) {
      if (!ParseNumber(fields[f++], value)) return std::nullopt;
    }
  }
  for (auto* groups : {&row.startGroup, &row.endGroup}) {
    for (int32_t& value : *groups) {
      if (!ParseNumber(fields[f++], value)) return std::nullopt;
    }
  }
  if (!ParseNumber(fields[f++], row.startEntropy) || !ParseNumber(fields[f++], row.endEntropy) ||
      !ParseNumber(fields[f++], row.totalChanges) || !ParseNumber(fields[f++], row.seconds)) {
    return std::nullopt;
  }
  return row;
}

namespace {

// One thread's model and run, kept from one run to the next so that a run of the size of an
// earlier one allocates nothing: a run's result depends only on its options and its seed, never
// on what the model held before.
class Player {
 public:
  explicit Player(const SweepWork& work) : work_(work) {}

  SweepRow Play(int64_t runId) {
    const auto start = std::chrono::steady_clock::now();
    SweepRow row;
    RunDetailWriter* detail = work_.detail;
    row.runId = runId;
    row.replicate = work_.design->Replicate(runId);
    row.settings = work_.design->At(runId);
    row.baseSeed = work_.baseSeed;
    row.seed = work_.design->SeedOf(runId, work_.baseSeed);
    auto seeds = std::make_unique<MasterSeedSource>(row.seed);
    if (model_) {
      model_->Configure(Resolve(row.settings));
      model_->SetSeedSource(std::move(seeds));
    } else {
      model_.emplace(std::move(seeds), Resolve(row.settings));
    }
    const RunSettings settings{.engine = work_.engine};
    // A detail writer's display draws one run; without one, the run that draws nothing stays.
    std::unique_ptr<Display> display = detail ? detail->MakeDisplay(*model_) : nullptr;
    std::optional<Run> ownRun;
    Run* run = nullptr;
    if (display) {
      run = &ownRun.emplace(*model_, *display, settings);
    } else {
      if (!run_) run_.emplace(*model_, nothing_, settings);
      run = &*run_;
    }
    run->Execute();
    row.roundsRun = run->State().Round;
    row.stoppedBy = run->StoppedBy();
    row.startFreq = run->History().front().freq;
    row.endFreq = run->History().back().freq;
    row.startEntropy = run->History().front().entropy;
    row.endEntropy = run->History().back().entropy;
    row.totalChanges = run->TotalChanges();
    const bool typeView = model_->TypeView();
    row.startGroup = GroupCounts(row.startFreq, typeView);
    row.endGroup = GroupCounts(row.endFreq, typeView);
    if (work_.keepRounds) row.rounds = RoundsOutLines(runId, run->History(), typeView);
    if (detail) detail->Write(runId, *model_, *run, display.get());
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return row;
  }

 private:
  const SweepWork& work_;
  std::optional<Model> model_;  // made with the first run's options
  Display nothing_;
  std::optional<Run> run_;  // on nothing_
};

}  // namespace

void PlaySweep(const SweepWork& work, const std::function<void(const SweepRow&)>& sink) {
  std::atomic<bool> failed{false};
  std::mutex lock;  // one row at a time into the sink, and the first failure
  std::exception_ptr failure;
  std::mutex taking;
  RunSet left = work.nextRun ? RunSet() : work.runs;

  auto take = [&]() -> std::optional<int64_t> {
    if (work.nextRun) return work.nextRun();
    const std::lock_guard<std::mutex> hold(taking);
    if (left.Empty()) return std::nullopt;
    return left.TakeFront(1).Front();
  };
  auto worker = [&] {
    try {
      Player player(work);
      while (!failed) {
        const auto taken = take();
        if (!taken) return;
        const SweepRow row = player.Play(*taken);
        const std::lock_guard<std::mutex> hold(lock);
        if (failed) return;
        sink(row);
      }
    } catch (...) {
      {
        const std::lock_guard<std::mutex> hold(lock);
        if (!failed) failure = std::current_exception();
        failed = true;
      }
      if (work.stop) work.stop();
    }
  };

  const int jobs =
      work.nextRun
          ? std::max(1, work.jobs)
          : static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(work.jobs, left.Count())));
  std::vector<std::thread> threads;
  for (int j = 1; j < jobs; ++j)
    threads.emplace_back(worker);
  worker();
  for (auto& t : threads)
    t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace trelvane
