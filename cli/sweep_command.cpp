#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <thread>

#include "cli/commands.h"
#include "cli/detail_files.h"
#include "cli/exit_codes.h"
#include "files/file_plan.h"
#include "files/input.h"
#include "files/output.h"
#include "files/row_output.h"
#include "study/dispatch.h"
#include "study/manifest.h"
#include "study/merge.h"
#include "study/sweep.h"
#include "study/sweep_mpi.h"
#include "study/sweep_output.h"
#include "version/version.h"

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

// The design, and where it came from.
struct Design {
  SweepDesign runs;
  std::optional<std::string> file;
  std::optional<std::string> sha256;
};

Design DesignFromFile(const SweepRequest& request, std::istream& standardInput) {
  const std::string text =
      ReadBounded("--design", *request.design, standardInput, {kMaxDesignBytes, kMaxDesignLine});
  const auto rows = ParseDesignCsv(text, "--design: " + Quote(*request.design));
  if (static_cast<int64_t>(rows.size()) > kMaxRuns / request.replicates) {
    throw BadInput("--design: more than " + std::to_string(kMaxRuns) + " runs with --replicates");
  }
  if (request.replicates > 1 && !rows.empty() && (rows.front().seed || rows.front().replicate)) {
    throw BadInput(
        "--replicates: the design replays runs (it has a seed or replicate column), "
        "so replicates would repeat the same runs; leave --replicates out");
  }
  return {SweepDesign::FromRows(rows, request.replicates), *request.design, Sha256Hex(text)};
}

SweepDesign DesignFromLists(const SweepRequest& request) {
  std::vector<std::vector<Settings>> lists;
  int64_t runs = request.replicates;
  for (std::size_t k = 0; k < Knobs().size(); ++k) {
    const auto& given = k < request.lists.size() ? request.lists[k] : std::nullopt;
    lists.push_back(given ? ReadValueList(Knobs()[k], *given) : std::vector<Settings>{Settings{}});
    if (runs > kMaxRuns / static_cast<int64_t>(lists.back().size())) {
      throw BadInput("the value lists and --replicates make more than " + std::to_string(kMaxRuns) +
                     " runs");
    }
    runs *= static_cast<int64_t>(lists.back().size());
  }
  return SweepDesign::Crossed(std::move(lists), request.replicates);
}

Design BuildDesign(const SweepRequest& request, std::istream& standardInput) {
  if (!request.design) return {DesignFromLists(request), {}, {}};
  for (const auto& list : request.lists) {
    if (list) {
      throw BadInput(
          "--design: give the runs either by a design file or by value lists, "
          "not both");
    }
  }
  return DesignFromFile(request, standardInput);
}

// What rank 0 settles before any run is played: the outputs, the base seed and the runs left.
struct Plan {
  std::optional<FolderLock> detailFolder;
  std::optional<RowOutput> output;
  std::optional<RowOutput> rounds;
  uint64_t baseSeed = 0;
  RunSet pending;
  int64_t done = 0;        // runs the output held already
  bool heldSorted = true;  // and they were in run-id order
};

// The manifest's file: beside a regular output, none beside a stream or device.
std::optional<std::string> ManifestPathOf(const SweepRequest& request) {
  if (request.out == "-" || ResolveOutput("--out", request.out).kind != OutputKind::Replace) {
    return std::nullopt;
  }
  return ManifestPath(request.out);
}

// Every file the sweep reads or writes, each on a file of its own.
void CheckFiles(const SweepRequest& request) {
  FilePlan files;
  if (request.design) files.AddInput("--design", *request.design);
  files.AddOutput("--out", request.out);
  if (const auto manifest = ManifestPathOf(request)) {
    files.AddOutput("the manifest of --out", *manifest);
  }
  if (request.roundsOut) files.AddOutput("--rounds-out", *request.roundsOut);
  if (request.detail) files.AddOutputFolder("--detail", *request.detail, IsDetailFileName);
}

void Prepare(const SweepRequest& request, const SweepDesign& design, const RunSet& range,
             const Streams& streams, Plan& plan) {
  CheckFiles(request);
  if (request.detail) plan.detailFolder.emplace(HoldDetailFolder(*request.detail, request.resume));
  plan.output.emplace(RowOutput::Open("--out", request.out, request.resume, streams.out, "runs"));
  if (request.roundsOut) {
    plan.rounds.emplace(RowOutput::Open("--rounds-out", *request.roundsOut, request.resume,
                                        streams.out, "rows of rounds"));
  }
  SweepOutputState previous;
  if (request.resume) {
    previous = ContinueSweepOutput(*plan.output, "--out", request.out, design, request.baseSeed,
                                   plan.rounds.has_value());
    if (plan.rounds)
      ContinueRoundsOutput(*plan.rounds, "--rounds-out", *request.roundsOut, previous);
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
  plan.pending = range.Minus(previous.done);
  plan.done = previous.rows;
  plan.heldSorted = previous.sorted;
  // Only now, with every row checked, are the outputs touched: what was cut off goes.
  for (auto* output : {&plan.output, &plan.rounds}) {
    if (!*output) continue;
    (*output)->CutToCompleteLines();
    if (!(*output)->HoldsLines()) {
      (*output)->Append(output == &plan.output ? SweepHeader() : RoundsOutHeader(), 0);
    }
  }
}

// `<out>.json` beside a regular output, replaced whole at the start, on a resume and at the end.
class ManifestFile {
 public:
  ManifestFile(const SweepRequest& request, const Design& design, const Plan& plan,
               std::vector<std::string> hosts) {
    const auto path = ManifestPathOf(request);
    if (!path) return;
    path_ = *path;
    const OutputTarget target = ResolveOutput("--out", path_);
    if (target.kind != OutputKind::Replace) {
      throw BadInput("--out: the manifest goes to " + Quote(path_) +
                     ", which is not a regular file; move it away or name another output");
    }
    // Only the sweep that holds the output writes its manifest: what a killed one left goes.
    const std::filesystem::path file(target.path);
    RemoveStaleTemporaries(file.has_parent_path() ? file.parent_path().string() : ".",
                           [&](std::string_view name) { return name == file.filename().string(); });
    const std::string now = UtcNow();
    std::optional<Manifest> before;
    if (request.resume) {
      std::istringstream none;
      try {
        before = ParseManifest(ReadBounded("--out", path_, none, {1 << 20, 1 << 20}));
      } catch (const Problem&) {
        // none yet, or not one of ours: begin it afresh
      }
    }
    manifest_.version = std::string(Version());
    manifest_.command = request.commandLine;
    manifest_.baseSeed = plan.baseSeed;
    manifest_.columns = design.runs.VaryingOptions();
    manifest_.runs = design.runs.size();
    manifest_.designFile = design.file;
    manifest_.designSha256 = design.sha256;
    manifest_.valuesSha256 = Sha256Hex([&](const auto& line) { design.runs.WriteValues(line); });
    manifest_.started = before ? before->started : now;
    if (before) {
      manifest_.resumed = before->resumed;
      manifest_.resumed.push_back(now);
    }
    manifest_.hosts = std::move(hosts);
    manifest_.runsDone = plan.done;
    Write();
  }

  void Finish(int64_t runsDone, bool ended) {
    if (path_.empty()) return;
    manifest_.runsDone = runsDone;
    if (ended) manifest_.ended = UtcNow();
    Write();
  }

 private:
  void Write() const {
    std::ostringstream noStandardOutput;
    OutputFile file = OutputFile::Open("--out", path_, noStandardOutput);
    file.Write(ManifestJson(manifest_));
    file.Commit();
  }

  std::string path_;
  Manifest manifest_;
};

void Play(const SweepWork& work, const MpiWorld& world, const SweepRequest& request, Plan& plan,
          ManifestFile* manifest) {
  Progress progress(static_cast<std::size_t>(work.runs.Count()),
                    world.rank == 0 && !request.quiet && isatty(STDERR_FILENO) != 0);
  std::size_t done = 0;
  try {
    PlayAcrossRanks(
        work, world,
        [&](std::string_view rows, std::string_view rounds, int64_t runs) {
          // The rounds first: a run whose row is missing has its rounds cut away on a resume
          // (rows with rounds come one run at a time).
          if (plan.rounds) {
            plan.rounds->Append(
                rounds, static_cast<int64_t>(std::count(rounds.begin(), rounds.end(), '\n')));
          }
          plan.output->Append(rows, runs);
          done += static_cast<std::size_t>(runs);
          progress.Done(done);
        },
        HubSettings{.ordered = request.ordered});
  } catch (const Problem& first) {
    Problem failure = first;
    if (world.rank == 0 && manifest) {
      try {
        manifest->Finish(plan.done + static_cast<int64_t>(done), false);
      } catch (const Problem& later) {
        failure.Add(later.what());  // the first failure stays the message
      }
    }
    if (world.size == 1) throw failure;
    // Every rank stops at once; rank 0 says why.
    if (world.rank == 0) std::fprintf(stderr, "trelvane-cli: %s\n", Wording(failure).c_str());
    AbortWorld(ExitOutputFailed);
  }
  if (world.rank == 0 && manifest) manifest->Finish(plan.done + static_cast<int64_t>(done), true);
}

}  // namespace

void SweepCommand(const SweepRequest& request, const Streams& streams) {
  const Design design = BuildDesign(request, streams.in);
  RunSet range = RunSet::Range(0, design.runs.size());
  if (request.rows) range = ParseRunSet(*request.rows, design.runs.size());

  const MpiWorld world = CurrentMpiWorld();
  // Rank 0 alone reads and writes the outputs; the others learn the outcome, the seed and the
  // runs to play.
  std::unique_ptr<RunDetailWriter> detail;
  Plan plan;
  std::optional<Problem> failure;
  try {
    if (world.rank == 0) {
      try {
        Prepare(request, design.runs, range, streams, plan);
      } catch (const Problem&) {
        // A file this sweep created and wrote nothing to goes: nothing is left half-made.
        for (auto* output : {&plan.output, &plan.rounds}) {
          if (*output && !request.resume) (*output)->RemoveIfNew();
        }
        throw;
      }
    }
    if (request.detail) detail = MakeDetailFiles(*request.detail);
  } catch (const Problem& f) {
    if (world.rank != 0) AbortWorld(ExitCodeOf(f.kind()));
    failure = f;
  }
  const int64_t status = BroadcastFromRoot(failure ? 1 + static_cast<int64_t>(failure->kind()) : 0);
  if (failure) throw *failure;
  if (status != 0) throw Problem(static_cast<ProblemKind>(status - 1), "");

  SweepWork work;
  work.design = &design.runs;
  work.baseSeed = static_cast<uint64_t>(BroadcastFromRoot(static_cast<int64_t>(plan.baseSeed)));
  // Rank 0 alone hands out the runs: the others need not know them.
  work.runs = std::move(plan.pending);
  work.engine = request.engine;
  work.keepRounds = BroadcastFromRoot(request.roundsOut ? 1 : 0) != 0;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  work.jobs = request.jobs > 0 ? request.jobs : std::max(1, cores / std::max(1, world.localSize));
  work.detail = detail.get();
  std::vector<std::string> hosts = RankHostNames();
  std::optional<ManifestFile> manifest;
  if (world.rank == 0) {
    try {
      manifest.emplace(request, design, plan, std::move(hosts));
    } catch (const Problem& f) {
      if (!request.resume) {
        for (auto* output : {&plan.output, &plan.rounds}) {
          if (*output) (*output)->RemoveIfNew();
        }
      }
      if (world.size == 1) throw;
      std::fprintf(stderr, "trelvane-cli: %s\n", Wording(f).c_str());
      AbortWorld(ExitCodeOf(f.kind()));
    }
  }
  Play(work, world, request, plan, manifest ? &*manifest : nullptr);
  // An ordered output that was continued holds its old rows, then the new ones: it is rewritten
  // whole in run-id order (and replaced at once), as a merge of itself.
  if (world.rank == 0 && request.ordered && request.resume && plan.done > 0 &&
      (!plan.heldSorted || !work.runs.Empty())) {
    OutputFile sorted = OutputFile::Open("--out", request.out, streams.out);
    MergeShards({request.out}, [&](std::string_view text) { sorted.Write(text); });
    sorted.Commit();
  }
}

}  // namespace trelvane
