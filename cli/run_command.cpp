#include <memory>
#include <ostream>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/commands.h"
#include "cli/csv.h"
#include "model/run.h"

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
  std::optional<AtomicFile> file;
};

}  // namespace

int RunCommand(const RunRequest& request, std::ostream& out, std::ostream& err) {
  // Open every output first, so that a bad path fails before the run and leaves nothing behind.
  std::vector<Export> exports;
  for (const auto& [option, path] : {std::pair{"--initial-state", &request.initialState},
                                     std::pair{"--final-state", &request.finalState},
                                     std::pair{"--rounds-csv", &request.roundsCsv}}) {
    if (path->empty()) {
      exports.push_back({option, std::nullopt});
      continue;
    }
    std::string error;
    auto file = AtomicFile::Create(*path, error);
    if (!file) {
      err << "trelvane-cli: " << option << ": cannot write '" << *path << "': " << error << '\n';
      return ExitBadInput;
    }
    exports.push_back({option, std::move(file)});
  }

  uint64_t seed = 0;
  if (request.seed) {
    seed = *request.seed;
  } else {
    seed = ClockMasterSeed();
    err << "trelvane-cli: seed " << seed << " (repeat this run with --seed " << seed << ")\n";
  }

  Model model(std::make_unique<MasterSeedSource>(seed));
  model.options = request.options;
  LogPrinter printer(out);
  Run run(model, printer, RunSettings{.engine = request.engine});
  run.Execute();
  out.flush();

  const std::string contents[] = {StateCsv(run.InitialGrid()), StateCsv(model.Grid),
                                  RoundsCsv(run.History())};
  for (std::size_t i = 0; i < exports.size(); ++i) {
    auto& file = exports[i].file;
    if (!file) continue;
    std::string error;
    if (!file->Write(contents[i]) || !file->Commit(error)) {
      err << "trelvane-cli: " << exports[i].option << ": cannot write '" << file->path()
          << "': " << (error.empty() ? "write failed" : error) << '\n';
      return ExitBadInput;
    }
  }
  return ExitOk;
}

}  // namespace trelvane
