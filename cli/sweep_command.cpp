#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "cli/atomic_file.h"
#include "cli/commands.h"
#include "cli/csv.h"
#include "cli/sweep.h"
#include "cli/sweep_mpi.h"
#include "cli/sweep_output.h"

#ifdef TRELVANE_WITH_VIEWS
#include <QGuiApplication>

#include "views/image_display.h"
#endif

namespace trelvane {
namespace {

constexpr std::string_view kProgram = "trelvane-cli";
// A sweep lists the runs it has still to play; a billion runs is years of computing anyway.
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

// The round table and the final grid of each run as CSV, and with the window's drawing code
// its map and evolution chart as PNG.
class DetailFiles final : public RunDetailWriter {
 public:
  explicit DetailFiles(std::filesystem::path dir) : dir_(std::move(dir)) {}

  std::unique_ptr<Display> MakeDisplay(const Model& model) override {
#ifdef TRELVANE_WITH_VIEWS
    return std::make_unique<ImageDisplay>(model);
#else
    (void)model;
    return nullptr;
#endif
  }

  bool Write(int64_t runId, const Model& model, const Run& run, Display* display,
             std::string& error) override {
    const std::string stem = (dir_ / ("run-" + std::to_string(runId))).string();
    for (const auto& [suffix, text] : {std::pair{".rounds.csv", RoundsCsv(run.History())},
                                       std::pair{".final.csv", StateCsv(model.Grid)}}) {
      std::string why;
      auto file = AtomicFile::Create(stem + suffix, why);
      if (!file || !file->Write(text) || !file->Commit(why)) {
        error = "--detail: cannot write '" + stem + suffix +
                "': " + (why.empty() ? "write failed" : why);
        return false;
      }
    }
#ifdef TRELVANE_WITH_VIEWS
    auto* images = static_cast<ImageDisplay*>(display);
    for (const auto& [suffix, image] : {std::pair{".map.png", &images->Map()}, std::pair {
                                          ".chart.png",
                                          &images->Chart()
                                        }}) {
      if (!SavePng(*image, QString::fromStdString(stem + suffix))) {
        error = "--detail: cannot write '" + stem + suffix + "'";
        return false;
      }
    }
#else
    (void)display;
#endif
    return true;
  }

 private:
  std::filesystem::path dir_;
};

#ifdef TRELVANE_WITH_VIEWS
// Text on the chart images needs the font machinery of a GUI application; no screen is used.
void EnsureImageSupport() {
  if (QCoreApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's notes about the environment are no business of a command-line run; a picture that
  // cannot be written is reported by its caller.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  static int argc = 1;
  static char name[] = "trelvane-cli";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}
#endif

std::optional<SweepDesign> BuildDesign(const SweepRequest& request, std::ostream& err) {
  std::string error;
  bool anyList = false;
  for (const auto& list : request.lists)
    anyList = anyList || list.has_value();
  if (request.replicates < 1 || request.replicates > kMaxRuns) {
    err << kProgram << ": --replicates: use a whole number from 1 to " << kMaxRuns << '\n';
    return std::nullopt;
  }
  if (!request.design.empty()) {
    if (anyList) {
      err << kProgram << ": --design: give the runs either by a design file or by value lists, "
          << "not both\n";
      return std::nullopt;
    }
    std::ifstream in(request.design, std::ios::binary);
    if (!in) {
      err << kProgram << ": --design: cannot read '" << request.design
          << "': " << std::strerror(errno) << '\n';
      return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    const auto rows = ParseDesignCsv(text.str(), error);
    if (!rows) {
      err << kProgram << ": --design: '" << request.design << "' " << error << '\n';
      return std::nullopt;
    }
    if (static_cast<int64_t>(rows->size()) > kMaxRuns / request.replicates) {
      err << kProgram << ": --design: more than " << kMaxRuns << " runs with --replicates\n";
      return std::nullopt;
    }
    return SweepDesign::FromRows(*rows, request.replicates);
  }
  std::array<std::vector<int>, 7> items;
  const Options defaults;
  for (std::size_t g = 0; g < items.size(); ++g) {
    const OptionGroup& group = OptionGroups()[g];
    if (!request.lists[g]) {
      items[g] = {defaults.*group.field};
      continue;
    }
    const auto parsed = ParseValueList(group, *request.lists[g], error);
    if (!parsed) {
      err << kProgram << ": " << error << '\n';
      return std::nullopt;
    }
    items[g] = *parsed;
  }
  int64_t runs = request.replicates;
  for (const auto& list : items) {
    if (runs > kMaxRuns / static_cast<int64_t>(list.size())) {
      err << kProgram << ": the value lists and --replicates make more than " << kMaxRuns
          << " runs\n";
      return std::nullopt;
    }
    runs *= static_cast<int64_t>(list.size());
  }
  return SweepDesign::Crossed(items, request.replicates);
}

int PlaySweepTo(const SweepWork& work, const MpiWorld& world, const SweepRequest& request,
                const SweepOutputState& previous, std::ostream& out, std::ostream& err) {
  SweepSink sink;
  std::string error;
  if (world.rank == 0 && !sink.Open(request.out, previous, out, error)) {
    err << kProgram << ": --out: " << error << '\n';
    BroadcastFromRoot(int64_t{ExitOutputFailed});
    return ExitOutputFailed;
  }
  if (BroadcastFromRoot(int64_t{ExitOk}) != ExitOk) return ExitOutputFailed;

  Progress progress(work.runIds.size(),
                    world.rank == 0 && !request.quiet && isatty(STDERR_FILENO) != 0);
  std::size_t done = 0;
  const bool ok = PlayAcrossRanks(
      work, world,
      [&](const std::string& text) {
        if (!sink.Write(text, error)) return false;
        progress.Done(++done);
        return true;
      },
      error);
  if (!ok) {
    err << kProgram << ": " << error << '\n';
    if (world.size > 1) AbortWorld(ExitOutputFailed);
    return ExitOutputFailed;
  }
  return ExitOk;
}

// Reads the output to continue, settles the base seed and lists the runs still to play.
int Prepare(const SweepRequest& request, const SweepDesign& design, const RowRange& range,
            SweepOutputState& previous, uint64_t& baseSeed, std::vector<int64_t>& pending,
            std::ostream& err) {
  std::string error;
  if (!request.out.empty()) {
    if (request.resume) {
      const auto state = ReadSweepOutput(request.out, design, error);
      if (!state) {
        err << kProgram << ": --out: " << error << '\n';
        return ExitBadInput;
      }
      previous = *state;
    } else if (std::filesystem::exists(request.out) &&
               std::filesystem::file_size(request.out) > 0) {
      err << kProgram << ": --out: '" << request.out << "' exists; pass --resume to continue it, "
          << "or name another file\n";
      return ExitBadInput;
    }
  }
  if (!request.baseSeed.empty()) {
    const auto parsed = SeedOption("--base-seed", request.baseSeed, err);
    if (!parsed) return ExitBadInput;
    baseSeed = *parsed;
    if (previous.baseSeed && *previous.baseSeed != baseSeed) {
      err << kProgram << ": --base-seed: the output was begun with base seed " << *previous.baseSeed
          << "; continue it with that one\n";
      return ExitBadInput;
    }
  } else if (previous.baseSeed) {
    baseSeed = *previous.baseSeed;
  } else {
    baseSeed = ClockMasterSeed();
    if (!request.quiet) {
      err << kProgram << ": base seed " << baseSeed << " (repeat this sweep with --base-seed "
          << baseSeed << ")\n";
    }
  }
  for (int64_t id = range.first; id < range.end; ++id) {
    if (!previous.doneIds.contains(id)) pending.push_back(id);
  }
  return ExitOk;
}

}  // namespace

int SweepCommand(const SweepRequest& request, std::ostream& out, std::ostream& err) {
  const auto design = BuildDesign(request, err);
  if (!design) return ExitBadInput;
  std::string error;
  RowRange range{0, design->size()};
  if (!request.rows.empty()) {
    const auto parsed = ParseRows(request.rows, design->size(), error);
    if (!parsed) {
      err << kProgram << ": " << error << '\n';
      return ExitBadInput;
    }
    range = *parsed;
  }
  if (request.resume && request.out.empty()) {
    err << kProgram << ": --resume: continues an output file; name it with --out\n";
    return ExitBadInput;
  }

  const MpiWorld world = CurrentMpiWorld();
  SweepOutputState previous;
  uint64_t baseSeed = 0;
  std::vector<int64_t> pending;
  // Rank 0 alone reads the output; the others learn the outcome, the seed and the runs to play.
  int64_t status = ExitOk;
  if (world.rank == 0) {
    status = Prepare(request, *design, range, previous, baseSeed, pending, err);
  }
  if (BroadcastFromRoot(status) != ExitOk) return static_cast<int>(status);
  baseSeed = static_cast<uint64_t>(BroadcastFromRoot(static_cast<int64_t>(baseSeed)));
  pending = BroadcastFromRoot(std::move(pending));

  SweepWork work;
  work.design = &*design;
  work.baseSeed = baseSeed;
  work.engine = request.engine;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  work.jobs = request.jobs > 0 ? request.jobs : std::max(1, cores / std::max(1, world.localSize));
  work.runIds = std::move(pending);

  std::unique_ptr<DetailFiles> detail;
  if (!request.detail.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(request.detail, ec);
    if (ec) {
      err << kProgram << ": --detail: cannot create '" << request.detail << "': " << ec.message()
          << '\n';
      return ExitOutputFailed;
    }
#ifdef TRELVANE_WITH_VIEWS
    EnsureImageSupport();
#endif
    detail = std::make_unique<DetailFiles>(request.detail);
    work.detail = detail.get();
  }

  return PlaySweepTo(work, world, request, previous, out, err);
}

}  // namespace trelvane
