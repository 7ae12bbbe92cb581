#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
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
#include "study/limits.h"
#include "study/manifest.h"
#include "study/merge.h"
#include "study/sweep.h"
#include "study/sweep_mpi.h"
#include "study/sweep_output.h"
#include "version/version.h"

namespace trelvane {
namespace {

// A sweep plays at most this many runs: a billion runs is years of computing anyway.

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

// The text of the --design file, read whole once (standard input, a pipe or a FIFO alike).
std::string ReadDesignText(const SweepRequest& request, std::istream& standardInput) {
  CheckOptionsBesideDesign(request.lists);
  return ReadBounded("--design", *request.design, standardInput, {kMaxDesignBytes, kMaxDesignLine});
}

// The runs, from the value lists or from the text of the --design file.
Design BuildDesign(const SweepRequest& request, const std::string& designText) {
  if (!request.design) return {DesignOfLists(request.lists, request.replicates), {}, {}};
  return {DesignOfText(designText, *request.design, request.replicates, request.lists),
          *request.design, Sha256Hex(designText)};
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
      ContinueRoundsOutput(*plan.rounds, "--rounds-out", *request.roundsOut, previous,
                           request.measures);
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
      (*output)->Append(output == &plan.output ? SweepHeader() : RoundsOutHeader(request.measures),
                        0);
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
        before = ParseManifest(ReadBounded("--out", path_, none, kManifestLimits));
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

// Removes the outputs that this sweep created, when it made no run: nothing is left half-made.
void RemoveNewOutputs(const SweepRequest& request, Plan& plan) {
  if (request.resume) return;
  for (auto* output : {&plan.output, &plan.rounds}) {
    if (*output) (*output)->RemoveIfNew();
  }
}

// The problem that `step` met, if any, memory that could not be had to `what` included: kept, so
// that every rank learns it at the next agreement rather than leaving the others waiting.
std::optional<Problem> Attempt(std::string_view what, const std::function<void()>& step) {
  try {
    step();
  } catch (const Problem& problem) {
    return problem;
  } catch (const std::bad_alloc&) {
    return Exhausted("not enough memory to " + std::string(what) +
                     "; ask for fewer runs or a smaller design");
  }
  return std::nullopt;
}

// Rank 0's outcome of reading and checking every input, as one message to the other ranks: the
// work (the base seed and the text of the --design file), or the problem.
constexpr char kWork = 'W';
constexpr char kProblem = 'P';

std::string WorkMessage(uint64_t baseSeed, const std::string& designText) {
  std::string bytes(1 + sizeof baseSeed, kWork);
  std::memcpy(bytes.data() + 1, &baseSeed, sizeof baseSeed);
  return bytes + designText;
}

std::string ProblemMessage(const Problem& problem) {
  return kProblem + EncodeProblem(problem);
}

// What rank 0 found: on rank 0 itself, the problem is thrown as it was met.
struct Outcome {
  uint64_t baseSeed = 0;
  std::string designText;
};

Outcome ReadOutcome(const std::string& message) {
  if (message.size() < 1 + sizeof(uint64_t) || message.front() != kWork) {
    throw DecodeProblem(std::string_view(message).substr(std::min<std::size_t>(1, message.size())),
                        0);
  }
  Outcome outcome;
  std::memcpy(&outcome.baseSeed, message.data() + 1, sizeof outcome.baseSeed);
  outcome.designText = message.substr(1 + sizeof outcome.baseSeed);
  return outcome;
}

// How long a rank that failed waits for rank 0 to end every rank with the failure's message,
// before it ends them itself.
constexpr std::chrono::seconds kRootGrace{10};

// The first failure of a sweep over MPI, on the rank that saw it: the runs in play on other
// threads and ranks cannot be cut short, so every rank ends now with its exit code; rank 0
// (which hears every rank's failure) says why.
[[noreturn]] void EndEveryRank(Problem failure, const MpiWorld& world, const Streams& streams,
                               const std::function<void(Problem&)>& lastWords) {
  if (world.rank != 0) {
    std::this_thread::sleep_for(kRootGrace);
    std::fprintf(stderr, "trelvane-cli: rank %d: %s\n", world.rank, Wording(failure).c_str());
  } else {
    lastWords(failure);
    streams.err << "trelvane-cli: " << Wording(failure) << std::endl;
  }
  AbortWorld(ExitCodeOf(failure.kind()));
}

void Play(const SweepWork& work, const MpiWorld& world, const SweepRequest& request, Plan& plan,
          ManifestFile* manifest, const Streams& streams) {
  Progress progress(static_cast<std::size_t>(work.runs.Count()),
                    world.rank == 0 && !request.quiet && isatty(STDERR_FILENO) != 0);
  std::atomic<int64_t> done{0};
  // The manifest says how far the sweep came; when that fails too, it is added to the failure.
  const std::function<void(Problem&)> lastWords = [&](Problem& failure) {
    if (!manifest) return;
    try {
      manifest->Finish(plan.done + done, false);
    } catch (const Problem& later) {
      failure.Add(later.what());
    }
  };
  FailureHandler onFailure;
  if (world.size > 1) {
    onFailure = [&](const Problem& failure) { EndEveryRank(failure, world, streams, lastWords); };
  }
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
          done += runs;
          progress.Done(static_cast<std::size_t>(done.load()));
        },
        HubSettings{.ordered = request.ordered}, onFailure);
  } catch (Problem& failure) {
    lastWords(failure);
    throw;
  }
  if (manifest) manifest->Finish(plan.done + done, true);
}

// Threads per rank: as asked, else the cores of this machine shared by its ranks.
int ThreadsPerRank(const SweepRequest& request, const MpiWorld& world) {
  if (request.jobs > 0) return request.jobs;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, cores / std::max(1, world.localSize));
}

}  // namespace

void SweepCommand(const SweepRequest& request, const Streams& streams) {
  const MpiWorld world = CurrentMpiWorld();
  std::vector<std::string> hosts = RankHostNames();
  // Rank 0 alone reads every input and the outputs, and checks all it can; then one message
  // tells every rank the work or the problem.
  std::optional<Design> design;
  std::unique_ptr<RunDetailWriter> detail;
  Plan plan;
  std::string designText;
  std::optional<Problem> failure;
  if (world.rank == 0) {
    failure = Attempt("read and check the inputs", [&] {
      if (request.design) designText = ReadDesignText(request, streams.in);
      design = BuildDesign(request, designText);
      RunSet range = RunSet::Range(0, design->runs.size());
      if (request.rows) range = ParseRunSet(*request.rows, design->runs.size());
      try {
        Prepare(request, design->runs, range, streams, plan);
      } catch (...) {
        RemoveNewOutputs(request, plan);
        throw;
      }
      // The detail folder is held by the plan now: its files are made after.
      if (request.detail) detail = MakeDetailFiles(*request.detail);
    });
  }
  const std::string message = BroadcastFromRoot(failure ? ProblemMessage(*failure)
                                                        : WorkMessage(plan.baseSeed, designText));
  if (failure) throw *failure;
  const Outcome outcome = ReadOutcome(message);

  // Each rank's own part: the other ranks read the runs and make their detail folder; rank 0
  // begins the manifest. A problem on any rank ends every rank with the first one's message.
  std::optional<ManifestFile> manifest;
  const std::optional<Problem> own = Attempt("prepare the runs", [&] {
    if (world.rank == 0) {
      manifest.emplace(request, *design, plan, std::move(hosts));
    } else {
      design = BuildDesign(request, outcome.designText);
      if (request.detail) detail = MakeDetailFiles(*request.detail);
    }
  });
  if (const auto first = AgreeOnProblem(own)) {
    if (world.rank == 0) RemoveNewOutputs(request, plan);
    throw *first;
  }

  SweepWork work;
  work.design = &design->runs;
  work.baseSeed = outcome.baseSeed;
  // Rank 0 alone hands out the runs: the others need not know them.
  work.runs = std::move(plan.pending);
  work.engine = request.engine;
  work.keepRounds = request.roundsOut.has_value();
  work.measureRounds = request.measures;
  work.jobs = ThreadsPerRank(request, world);
  work.detail = detail.get();
  Play(work, world, request, plan, manifest ? &*manifest : nullptr, streams);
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
