#include "cli/detail_files.h"

#include <filesystem>
#include <sstream>

#include "files/output.h"
#include "study/run_csv.h"

#ifdef TRELVANE_WITH_VIEWS
#include <QBuffer>

#include "cli/image_support.h"
#include "views/image_display.h"
#endif

namespace trelvane {
namespace {

#ifdef TRELVANE_WITH_VIEWS
std::string PngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return bytes.toStdString();
}
#endif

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
    std::ostringstream noStandardOutput;
    auto save = [&](const std::string& suffix, const std::string& bytes) {
      OutputFile file = OutputFile::Open("--detail", stem + suffix, noStandardOutput);
      file.Write(bytes);
      file.Commit();
    };
    save(".rounds.csv", RoundsCsv(run.History()));
    save(".final.csv", StateCsv(model.Grid()));
#ifdef TRELVANE_WITH_VIEWS
    auto* images = static_cast<ImageDisplay*>(display);
    for (const auto& [suffix, image] : {std::pair{".map.png", &images->Map()}, std::pair {
                                          ".chart.png",
                                          &images->Chart()
                                        }}) {
      const std::string bytes = PngBytes(*image);
      if (bytes.empty()) throw OutputFailed("--detail: cannot encode " + Quote(stem + suffix));
      save(suffix, bytes);
    }
#else
    (void)display;
#endif
  }

 private:
  std::filesystem::path dir_;
#ifdef TRELVANE_WITH_VIEWS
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

}  // namespace trelvane
