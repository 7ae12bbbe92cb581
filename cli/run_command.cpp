/*
 * Plays one model run and writes the exports asked for, or replays one row of a sweep as frames
 * and a movie. RunCommand plans and opens its outputs, then plays the run, then writes and
 * commits; RoundKeeper takes what must be caught after each round, as the model keeps moving on.
 * MovieOfCommand finds the row, rebuilds its settings and seed as a request and hands that to
 * RunCommand.
 */
#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>

#include "cli/commands.h"
#include "files/file_plan.h"
#include "files/input.h"
#include "files/output.h"
#include "model/run.h"
#include "study/limits.h"
#include "study/measures.h"
#include "study/run_csv.h"
#include "study/sweep.h"

#ifdef TRELVANE_WITH_VIEWS
#include "cli/round_pictures.h"
#endif

namespace trelvane {
namespace {

// One output written after the run. The path points into the request, which must outlive it; the
// file stays empty when the option was not given.
struct Export {
  const char* option;
  const std::string* path;
  std::optional<OutputFile> file;
};

// What a run keeps of every round, besides its history: the measures, the grid as rows, the
// pictures. Opened before the run, fed after each round, committed at the end.
class RoundKeeper {
 public:
  // Opens the outputs of the rounds and throws on a bad request, so it has to be built before the
  // run is played.
  RoundKeeper(const RunRequest& request, const Streams& streams) : measuring_(request.measures) {
    if (request.measures && request.roundsCsv.empty()) {
      throw BadInput(
          "--measures: adds the measures of every round to --rounds-csv; name that file");
    }
    if (!request.statesOut.empty()) {
      states_.emplace(
          OutputFile::Open("--states-out", request.statesOut, streams.out, ProblemKind::BadInput));
      states_->Write(StatesHeader());
    }
    if (!request.frames.empty() || !request.movie.empty()) OpenPictures(request, streams);
  }

  // False when nothing is asked of the rounds; RunCommand then plays the run without a callback.
  bool Watches() const { return measuring_ || states_ || picturesAsked_; }

  // Before the run: the pictures read the model that plays it.
  void Start(const Model& model) {
    if (!picturesAsked_) return;
#ifdef TRELVANE_WITH_VIEWS
    // The movie writer moves into the pictures here, so Start can be called only once. It is null
    // when only frames were asked for.
    pictures_.emplace(model, frames_, "--frames", std::move(movie_));
#else
    (void)model;
#endif
  }

  // Called after each round. It reads the newest record of the history, so at least one round must
  // have been recorded.
  void Keep(const Run& run, const Model& model) {
    const RoundRecord& round = run.History().back();
    if (measuring_) MeasureRound(measure_, run, model, measures_);
    if (states_) {
      // The same string is refilled each round, which keeps its storage; without the clearing,
      // earlier rounds would be written again.
      line_.clear();
      AppendStates(round.round, model.Grid(), line_);
      states_->Write(line_);
    }
#ifdef TRELVANE_WITH_VIEWS
    if (pictures_) pictures_->Add(round.round, GroupCounts(round.freq, model.TypeView()));
#endif
  }

  const std::vector<Measures>& RoundMeasures() const {
    return measures_;
  }

  void Commit() {
    if (states_) states_->Commit();
#ifdef TRELVANE_WITH_VIEWS
    if (pictures_) pictures_->Commit();
#endif
  }

 private:
  // In a build without pictures this always throws, naming --frames when both options were given.
  void OpenPictures(const RunRequest& request, const Streams& streams) {
    picturesAsked_ = true;
#ifdef TRELVANE_WITH_VIEWS
    if (!request.frames.empty()) MakeFrameFolder("--frames", request.frames);
    frames_ = request.frames;
    if (!request.movie.empty()) movie_ = MovieWriter::Open("--movie", request.movie, streams.out);
#else
    (void)streams;
    throw BadInput(std::string(request.frames.empty() ? "--movie" : "--frames") +
                   ": this trelvane-cli was built without pictures (no Qt); use a full build");
#endif
  }

  bool measuring_;
  MeasureGrid measure_;
  std::vector<Measures> measures_;
  std::optional<OutputFile> states_;
  std::string line_;
  bool picturesAsked_ = false;
#ifdef TRELVANE_WITH_VIEWS
  std::string frames_;
  std::unique_ptr<MovieWriter> movie_;
  std::optional<RoundPictures> pictures_;
#endif
};

}  // namespace

void RunCommand(const RunRequest& request, const Streams& streams) {
  // The order here is tied to that of the contents array further down, which is matched to it by
  // index.
  std::array<Export, 4> exports{{{"--initial-state", &request.initialState, {}},
                                 {"--final-state", &request.finalState, {}},
                                 {"--rounds-csv", &request.roundsCsv, {}},
                                 {"--result", &request.result, {}}}};
  // Each export on a file of its own, resolved before anything is written.
  FilePlan files;
  for (const Export& e : exports) {
    if (!e.path->empty()) files.AddOutput(e.option, *e.path);
  }
  if (!request.statesOut.empty()) files.AddOutput("--states-out", request.statesOut);
  if (!request.movie.empty()) files.AddOutput("--movie", request.movie);
#ifdef TRELVANE_WITH_VIEWS
  if (!request.frames.empty()) files.AddOutputFolder("--frames", request.frames, IsFrameFileName);
#endif
  // Open every output first, so that a bad path fails before the run and leaves nothing behind.
  for (Export& e : exports) {
    if (!e.path->empty()) {
      e.file.emplace(OutputFile::Open(e.option, *e.path, streams.out, ProblemKind::BadInput));
    }
  }
  RoundKeeper rounds(request, streams);
  // An export on standard output takes it; the log moves to standard error.
  std::ostream& log = files.TakesStandardOutput() ? streams.err : streams.out;

  uint64_t seed = 0;
  if (request.seed) {
    seed = *request.seed;
  } else {
    // A seed from the clock is printed before the run, on the error stream, so the run can be
    // repeated even if it fails later and no export on standard output is disturbed.
    seed = ClockMasterSeed();
    streams.err << "trelvane-cli: seed " << seed << " (repeat this run with --seed " << seed
                << ")\n";
  }

  Model model(std::make_unique<MasterSeedSource>(seed), request.parameters);
  LogText printer([&log](std::string_view text) { log << text; });
  Run run(model, printer, RunSettings{.engine = request.engine});
  // Start has to come before the first round, since Keep draws through the pictures it makes.
  if (rounds.Watches()) {
    rounds.Start(model);
    ExecuteWatched(run, [&](int32_t) { rounds.Keep(run, model); });
  } else {
    run.Execute();
  }
  // Cleared so that a number found after the flush stems from the flush. A stream that had failed
  // earlier may leave it at 0, and EIO then stands in.
  errno = 0;
  log.flush();
  if (!log) {
    throw OutputFailed("cannot write the run log: " + ErrnoText(errno != 0 ? errno : EIO));
  }

  SweepRow result;
  result.seed = seed;
  RecordOutcome(model, run, result);
  // One text for each export, in the order of exports. By now the model holds the last grid, so
  // the first one has to come from the run. All four are built before the first is written,
  // whether asked for or not.
  const std::string contents[] = {StateCsv(run.InitialGrid()), StateCsv(model.Grid()),
                                  RoundsCsv(run.History(), rounds.RoundMeasures()),
                                  RunResultCsv(result)};
  for (std::size_t i = 0; i < exports.size(); ++i) {
    auto& file = exports[i].file;
    if (!file) continue;
    file->Write(contents[i]);
    file->Commit();
  }
  // The states and the movie are committed last, after every export has been.
  rounds.Commit();
}

}  // namespace trelvane

namespace trelvane {
namespace {

// The row of run `runId` in the sweep output `path`.
SweepRow FindSweepRow(const std::string& path, int64_t runId, std::istream& standardInput) {
  // The expected header ends in a line end and the lines arrive without theirs, so one is added
  // before they are compared.
  const std::string header = SweepHeader();
  std::optional<SweepRow> found;
  ForEachLine("--out", path, standardInput, kMaxRowLine,
              [&](std::string_view line, std::size_t number) {
                if (number == 1) {
                  if (std::string(line) + '\n' != header) {
                    throw BadInput("--movie-of: " + Quote(path) +
                                   " is not the --out file of a sweep (its first line is not the "
                                   "header)");
                  }
                  return;
                }
                // The first row with the id wins. The callback cannot stop the reading, so later
                // lines are passed over one by one; a line that does not parse is skipped as well.
                if (found) return;
                const auto row = ParseSweepRow(line);
                if (row && row->runId == runId) found = row;
              });
  if (!found) {
    throw BadInput("--movie-of: " + Quote(path) + " has no row of run " + std::to_string(runId) +
                   "; name a run id of its run_id column");
  }
  return *found;
}

}  // namespace

// Needs request.movieOf to be set, as it is read without a test. The run is played anew from the
// row's settings and seed, with the engine taken from the request and not from the row.
void MovieOfCommand(const SweepRequest& request, const Streams& streams) {
  const MovieOfRequest& asked = *request.movieOf;
  if (request.out == "-") {
    throw BadInput("--movie-of: replays a run of the sweep's --out file; name it with --out");
  }
  const SweepRow row = FindSweepRow(request.out, asked.runId, streams.in);
  // The fields not set below keep their defaults, so this run asks for frames and a movie and no
  // other export. For run 7 the movie is run-7.mp4 in the folder of the frames.
  RunRequest run;
  run.parameters = Resolve(row.settings);
  run.seed = row.seed;
  run.engine = request.engine;
  run.frames = asked.dir;
  run.movie =
      (std::filesystem::path(asked.dir) / ("run-" + std::to_string(asked.runId) + ".mp4")).string();
  std::ostringstream log;  // the run's log is the sweep's row already
  RunCommand(run, {streams.in, log, streams.err});
}

}  // namespace trelvane
