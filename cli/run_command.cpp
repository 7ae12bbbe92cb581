#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <ostream>

#include "cli/commands.h"
#include "files/output.h"
#include "model/run.h"
#include "study/run_csv.h"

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
  std::array<Export, 3> exports{{{"--initial-state", &request.initialState, {}},
                                 {"--final-state", &request.finalState, {}},
                                 {"--rounds-csv", &request.roundsCsv, {}}}};
  // Two exports into one file would keep only the last: each needs its own.
  for (std::size_t i = 0; i < exports.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (exports[i].path->empty() || exports[j].path->empty() || *exports[i].path == "-") continue;
      const OutputTarget a = ResolveOutput(exports[i].option, *exports[i].path);
      const OutputTarget b = ResolveOutput(exports[j].option, *exports[j].path);
      if (a.kind == OutputKind::Replace && b.kind == OutputKind::Replace &&
          std::filesystem::weakly_canonical(a.path) == std::filesystem::weakly_canonical(b.path)) {
        throw BadInput(std::string(exports[i].option) + ": " + Quote(*exports[i].path) +
                       " is the file of " + exports[j].option + " too; give each its own file");
      }
    }
  }
  // Open every output first, so that a bad path fails before the run and leaves nothing behind.
  const char* onStandardOutput = nullptr;
  for (Export& e : exports) {
    if (e.path->empty()) continue;
    if (*e.path == "-") {
      if (onStandardOutput != nullptr) {
        throw BadInput(std::string(e.option) + ": standard output is taken by " + onStandardOutput +
                       "; send one of them to a file");
      }
      onStandardOutput = e.option;
    }
    e.file.emplace(OutputFile::Open(e.option, *e.path, streams.out, ProblemKind::BadInput));
  }
  // An export on standard output takes it; the log moves to standard error.
  std::ostream& log = onStandardOutput != nullptr ? streams.err : streams.out;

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

  const std::string contents[] = {StateCsv(run.InitialGrid()), StateCsv(model.Grid()),
                                  RoundsCsv(run.History())};
  for (std::size_t i = 0; i < exports.size(); ++i) {
    auto& file = exports[i].file;
    if (!file) continue;
    file->Write(contents[i]);
    file->Commit();
  }
}

}  // namespace trelvane
