/*
 * Turns the state of a model's map after each round into a numbered PNG, a movie frame or both,
 * and holds the naming rule for the PNG files. One drawing of the map serves both outputs. Each
 * PNG is finished within its own Add, while the movie gathers frames until Commit, so Commit must
 * follow the last Add.
 */
#include "cli/round_pictures.h"

#include <QBuffer>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "files/error.h"
#include "files/output.h"
#include "views/movie_frame.h"

namespace trelvane {
namespace {

constexpr std::string_view kFramePrefix = "round-";
constexpr std::string_view kFrameSuffix = ".png";
constexpr std::size_t kFrameDigits = 5;

}  // namespace

std::string PngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The buffer writes into bytes, which is therefore declared before it.
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return bytes.toStdString();
}

std::string FrameFileName(int32_t round) {
  std::string digits = std::to_string(round);
  // Pads on the left only: 42 becomes 00042, while 123456 is kept whole.
  if (digits.size() < kFrameDigits) digits.insert(0, kFrameDigits - digits.size(), '0');
  return std::string(kFramePrefix) + digits + std::string(kFrameSuffix);
}

bool IsFrameFileName(std::string_view name) {
  if (!name.starts_with(kFramePrefix) || !name.ends_with(kFrameSuffix)) return false;
  name.remove_prefix(kFramePrefix.size());
  name.remove_suffix(kFrameSuffix.size());
  // Five digits or more, as the padding gives: "round-0042.png" is turned down and
  // "round-123456.png" accepted.
  return name.size() >= kFrameDigits &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void MakeFrameFolder(std::string_view option, const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // An existing folder is no error to create_directories. The second test catches a path that gave
  // no error code and still is no folder, hence the two reasons in the message.
  if (ec || !std::filesystem::is_directory(dir)) {
    throw BadInput(std::string(option) + ": cannot make the folder " + Quote(dir) + " (" +
                   (ec ? ec.message() : "a file of that name is in the way") +
                   "); name a folder, new or existing");
  }
}

RoundPictures::RoundPictures(const Model& model, std::string framesDir, std::string framesOption,
                             std::unique_ptr<MovieWriter> movie)
    : display_(model),
      framesDir_(std::move(framesDir)),
      framesOption_(std::move(framesOption)),
      movie_(std::move(movie)) {}

void RoundPictures::Add(int32_t round, const std::array<int32_t, 2>& groups) {
  const QImage& map = display_.Map();
  if (!framesDir_.empty()) {
    const std::string path = (std::filesystem::path(framesDir_) / FrameFileName(round)).string();
    const std::string bytes = PngBytes(map);
    if (bytes.empty()) throw OutputFailed(framesOption_ + ": cannot encode " + Quote(path));
    // OutputFile::Open wants a stream for standard output; a frame goes to a named file, so it
    // gets one that nobody reads.
    std::ostringstream noStandardOutput;
    OutputFile file = OutputFile::Open(framesOption_, path, noStandardOutput);
    file.Write(bytes);
    file.Commit();
  }
  if (movie_) {
    const QImage frame = MovieFrame(map, round, groups);
    const std::vector<uint8_t> rgb = RgbBytes(frame);
    movie_->AddFrame({frame.width(), frame.height(), rgb});
  }
}

// The frames were committed one by one in Add, so only the movie is left to finish.
void RoundPictures::Commit() {
  if (movie_) movie_->Commit();
}

}  // namespace trelvane
