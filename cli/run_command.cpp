#include <array>
#include <cerrno>
#include <memory>
#include <ostream>

#include "cli/commands.h"
#include "files/file_plan.h"
#include "files/output.h"
#include "model/run.h"
#include "study/run_csv.h"
#include "study/sweep.h"

namespace trelvane {
namespace {

// Writes each log line to the output as the run appends it.
class LogPrinter final : public Display {
 public:
  explicit LogPrinter(std::ostream& out) : out_(out) {}
  void AppendLog(std::string_view line) override { out_ << line << '\n'; }

 private:
  std::ostream& out_;
};

struct Export {
  const char* option;
  const std::string* path;
  std::optional<OutputFile> file;
};

}  // namespace

void RunCommand(const RunRequest& request, const Streams& streams) {
  std::array<Export, 4> exports{{{"--initial-state", &request.initialState, {}},
                                 {"--final-state", &request.finalState, {}},
                                 {"--rounds-csv", &request.roundsCsv, {}},
                                 {"--result", &request.result, {}}}};
  // Each export on a file of its own, resolved before anything is written.
  FilePlan files;
  for (const Export& e : exports) {
    if (!e.path->empty()) files.AddOutput(e.option, *e.path);
  }
  // Open every output first, so that a bad path fails before the run and leaves nothing behind.
  for (Export& e : exports) {
    if (!e.path->empty()) {
      e.file.emplace(OutputFile::Open(e.option, *e.path, streams.out, ProblemKind::BadInput));
    }
  }
  // An export on standard output takes it; the log moves to standard error.
  std::ostream& log = files.TakesStandardOutput() ? streams.err : streams.out;

  uint64_t seed = 0;
  if (request.seed) {
    seed = *request.seed;
  } else {
    seed = ClockMasterSeed();
    streams.err << "trelvane-cli: seed " << seed << " (repeat this run with --seed " << seed
                << ")\n";
  }

  Model model(std::make_unique<MasterSeedSource>(seed), request.parameters);
  LogPrinter printer(log);
  Run run(model, printer, RunSettings{.engine = request.engine});
  run.Execute();
  errno = 0;
  log.flush();
  if (!log) {
    throw OutputFailed("cannot write the run log: " + ErrnoText(errno != 0 ? errno : EIO));
  }

  SweepRow result;
  result.seed = seed;
  FillResults(run, model.TypeView(), result);
  const std::string contents[] = {StateCsv(run.InitialGrid()), StateCsv(model.Grid()),
                                  RoundsCsv(run.History()), RunResultCsv(result)};
  for (std::size_t i = 0; i < exports.size(); ++i) {
    auto& file = exports[i].file;
    if (!file) continue;
    file->Write(contents[i]);
    file->Commit();
  }
}

}  // namespace trelvane
