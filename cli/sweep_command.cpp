#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <thread>

#include "cli/commands.h"
#include "cli/detail_files.h"
#include "files/input.h"
#include "files/row_output.h"
#include "study/sweep.h"
#include "study/sweep_mpi.h"
#include "study/sweep_output.h"

namespace trelvane {
namespace {

// A sweep plays at most this many runs: a billion runs is years of computing anyway.
constexpr int64_t kMaxRuns = 1'000'000'000;

// Shows runs done, rate and time left on one line of standard error, at most ten times a second.
class Progress {
 public:
  Progress(std::size_t total, bool shown) : total_(total), shown_(shown) {}
  ~Progress() {
    if (shown_ && drawn_) std::fputc('\n', stderr);
  }
  void Done(std::size_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0.0;
    constexpr int kWidth = 30;
    const int filled = total_ == 0 ? kWidth : static_cast<int>(kWidth * done / total_);
    std::fprintf(stderr, "\r[%-*s] %zu/%zu runs  %.1f runs/s  %d:%02d left ", kWidth,
                 std::string(static_cast<std::size_t>(filled), '#').c_str(), done, total_, rate,
                 static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    std::fflush(stderr);
  }

 private:
  std::size_t total_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

SweepDesign DesignFromFile(const SweepRequest& request, std::istream& standardInput) {
  const std::string text =
      ReadBounded("--design", *request.design, standardInput, {kMaxDesignBytes, kMaxDesignLine});
  const auto rows = ParseDesignCsv(text, "--design: " + Quote(*request.design));
  if (static_cast<int64_t>(rows.size()) > kMaxRuns / request.replicates) {
    throw BadInput("--design: more than " + std::to_string(kMaxRuns) + " runs with --replicates");
  }
  return SweepDesign::FromRows(rows, request.replicates);
}

SweepDesign DesignFromLists(const SweepRequest& request) {
  std::array<std::vector<int>, 7> items;
  const Options defaults;
  int64_t runs = request.replicates;
  for (std::size_t g = 0; g < items.size(); ++g) {
    const OptionGroup& group = OptionGroups()[g];
    items[g] = request.lists[g] ? ParseValueList(group, *request.lists[g])
                                : std::vector<int>{defaults.*group.field};
    if (runs > kMaxRuns / static_cast<int64_t>(items[g].size())) {
      throw BadInput("the value lists and --replicates make more than " + std::to_string(kMaxRuns) +
                     " runs");
    }
    runs *= static_cast<int64_t>(items[g].size());
  }
  return SweepDesign::Crossed(items, request.replicates);
}

SweepDesign BuildDesign(const SweepRequest& request, std::istream& standardInput) {
  if (!request.design) return DesignFromLists(request);
  for (const auto& list : request.lists) {
    if (list) {
      throw BadInput(
          "--design: give the runs either by a design file or by value lists, "
          "not both");
    }
  }
  return DesignFromFile(request, standardInput);
}

// What rank 0 settles before any run is played: the output, the base seed and the runs left.
struct Plan {
  std::optional<RowOutput> output;
  uint64_t baseSeed = 0;
  std::vector<int64_t> pending;
};

void Prepare(const SweepRequest& request, const SweepDesign& design, const RowRange& range,
             const Streams& streams, Plan& plan) {
  plan.output.emplace(RowOutput::Open("--out", request.out, request.resume, streams.out, "runs"));
  SweepOutputState previous;
  if (request.resume) {
    previous = ContinueSweepOutput(*plan.output, request.out, design, request.baseSeed);
  }
  if (request.baseSeed) {
    plan.baseSeed = *request.baseSeed;
  } else if (previous.baseSeed) {
    plan.baseSeed = *previous.baseSeed;
  } else {
    plan.baseSeed = ClockMasterSeed();
    if (!request.quiet) {
      streams.err << "trelvane-cli: base seed " << plan.baseSeed
                  << " (repeat this sweep with --base-seed " << plan.baseSeed << ")\n";
    }
  }
  for (int64_t id = range.first; id < range.end; ++id) {
    if (!previous.doneIds.contains(id)) plan.pending.push_back(id);
  }
  // Only now, with every row checked, is the output touched: a cut-off last line goes.
  plan.output->CutToCompleteLines();
  if (!plan.output->HoldsLines()) plan.output->Append(SweepHeader(), 0);
}

void Play(const SweepWork& work, const MpiWorld& world, const SweepRequest& request,
          RowOutput* output) {
  Progress progress(work.runIds.size(),
                    world.rank == 0 && !request.quiet && isatty(STDERR_FILENO) != 0);
  std::size_t done = 0;
  try {
    PlayAcrossRanks(work, world, [&](const std::string& row) {
      output->Append(row, 1);
      progress.Done(++done);
    });
  } catch (const Failure& failure) {
    if (world.size == 1) throw;
    // Every rank stops at once; rank 0 says why.
    if (world.rank == 0) std::fprintf(stderr, "trelvane-cli: %s\n", failure.what());
    AbortWorld(ExitOutputFailed);
  }
}

}  // namespace

void SweepCommand(const SweepRequest& request, const Streams& streams) {
  const SweepDesign design = BuildDesign(request, streams.in);
  RowRange range{0, design.size()};
  if (request.rows) range = ParseRows(*request.rows, design.size());

  const MpiWorld world = CurrentMpiWorld();
  // Rank 0 alone reads and writes the output; the others learn the outcome, the seed and the
  // runs to play.
  std::unique_ptr<RunDetailWriter> detail;
  Plan plan;
  std::optional<Failure> failure;
  try {
    if (request.detail) detail = MakeDetailFiles(*request.detail);
    if (world.rank == 0) {
      Prepare(request, design, range, streams, plan);
      // The output is ours now, so what a killed sweep left half-written in the folder goes.
      if (request.detail && request.resume) RemoveStaleTemporaries(*request.detail);
    }
  } catch (const Failure& f) {
    if (world.rank != 0) AbortWorld(f.exitCode());
    failure = f;
  }
  const int64_t status = BroadcastFromRoot(failure ? failure->exitCode() : ExitOk);
  if (failure) throw *failure;
  if (status != ExitOk) throw Failure(static_cast<int>(status), "");

  SweepWork work;
  work.design = &design;
  work.baseSeed = static_cast<uint64_t>(BroadcastFromRoot(static_cast<int64_t>(plan.baseSeed)));
  work.runIds = BroadcastFromRoot(std::move(plan.pending));
  work.engine = request.engine;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  work.jobs = request.jobs > 0 ? request.jobs : std::max(1, cores / std::max(1, world.localSize));
  work.detail = detail.get();
  Play(work, world, request, plan.output ? &*plan.output : nullptr);
}

}  // namespace trelvane
