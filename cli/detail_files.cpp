/*
 * Writes the files a sweep keeps of each finished run, and guards the folder they go in.
 * HoldDetailFolder locks the folder and turns away one that already holds such files, while
 * MakeDetailFiles builds the writer. The writer hands out a display for a model and later takes it
 * back with the finished run to save tables and, in a build with views, pictures. One list of
 * suffixes ties the names written to the names recognised.
 */
#include "cli/detail_files.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>

#include "files/output.h"
#include "study/run_csv.h"

#ifdef TRELVANE_WITH_VIEWS
#include "cli/image_support.h"
#include "cli/round_pictures.h"
#include "views/image_display.h"
#endif

namespace trelvane {
namespace {

// The files kept of run N are "run-N" with each of these endings.
constexpr std::string_view kRoundsSuffix = ".rounds.csv";
constexpr std::string_view kFinalSuffix = ".final.csv";
constexpr std::string_view kMapSuffix = ".map.png";
constexpr std::string_view kChartSuffix = ".chart.png";
// IsDetailFileName matches against this list, so a suffix saved but not listed here would escape
// both the check for another sweep's files and the removal of stale temporaries.
constexpr std::array kDetailSuffixes{kRoundsSuffix, kFinalSuffix, kMapSuffix, kChartSuffix};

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

  void Write(int64_t runId, const Model& model, const Run& run, Display* display) override {
    const std::string stem = (dir_ / ("run-" + std::to_string(runId))).string();
    // Open wants a stream to stand for standard output; every name here ends in a suffix, so none
    // is "-" and this one only fills the parameter.
    std::ostringstream noStandardOutput;
    auto save = [&](std::string_view suffix, const std::string& bytes) {
      OutputFile file = OutputFile::Open("--detail", stem + std::string(suffix), noStandardOutput);
      file.Write(bytes);
      file.Commit();
    };
    save(kRoundsSuffix, RoundsCsv(run.History()));
    save(kFinalSuffix, StateCsv(model.Grid()));
#ifdef TRELVANE_WITH_VIEWS
    // The cast is unchecked: `display` must be one that MakeDisplay returned, never null in this
    // build.
    auto* images = static_cast<ImageDisplay*>(display);
    for (const auto& [suffix, image] : {std::pair{kMapSuffix, &images->Map()}, std::pair {
                                          kChartSuffix,
                                          &images->Chart()
                                        }}) {
      const std::string bytes = PngBytes(*image);
      if (bytes.empty()) {
        throw OutputFailed("--detail: cannot encode " + Quote(stem + std::string(suffix)));
      }
      save(suffix, bytes);
    }
#else
    (void)display;
#endif
  }

 private:
  std::filesystem::path dir_;
#ifdef TRELVANE_WITH_VIEWS
  // Lives as long as the writer, so the GUI application that text in pictures needs exists before
  // the first display is made.
  ImageSupport images_;
#endif
};

}  // namespace

std::unique_ptr<RunDetailWriter> MakeDetailFiles(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    throw OutputFailed("--detail: cannot create the folder " + Quote(dir) + ": " +
                       (ec ? ec.message() : "a file of that name is in the way"));
  }
  return std::make_unique<DetailFiles>(dir);
}

bool IsDetailFileName(std::string_view name) {
  constexpr std::string_view kPrefix = "run-";
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  const auto digits = name.find_first_not_of("0123456789");
  // For "run-12.final.csv" the digits end at 2, leaving ".final.csv" to look up; "run-.map.png"
  // gives 0 and "run-12" gives npos, and both are refused.
  if (digits == 0 || digits == std::string_view::npos) return false;
  name.remove_prefix(digits);
  return std::find(kDetailSuffixes.begin(), kDetailSuffixes.end(), name) != kDetailSuffixes.end();
}

FolderLock HoldDetailFolder(const std::string& dir, bool resume) {
  // Locked before the scan, so that another sweep cannot add files between the check and the first
  // write.
  FolderLock lock = FolderLock::Take("--detail", dir);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!resume && IsDetailFileName(entry.path().filename().string())) {
      throw BadInput("--detail: " + Quote(dir) + " holds the files of another sweep (" +
                     Quote(entry.path().filename().string()) +
                     "); pass --resume to continue it, or name another folder");
    }
  }
  // Held: no other sweep writes here, so what a killed one left half-written goes.
  RemoveStaleTemporaries(dir, IsDetailFileName);
  return lock;
}

}  // namespace trelvane
