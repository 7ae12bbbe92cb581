// Movies made of plain RGB frames, written as they come (memory stays bounded whatever their
// number) through an OutputFile, so that a movie appears whole or not at all: an animated GIF
// (giflib, a fixed palette of 216 colours and 40 greys) or an H.264 MP4 (libavcodec and
// libavformat, fragmented so that it is written front to back). Knows nothing of what the
// frames show.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trelvane {

enum class MovieFormat { Gif, Mp4 };

// The format a movie's name asks for by its ending (".gif", ".mp4", any case); none for others.
std::optional<MovieFormat> MovieFormatOf(std::string_view path);

// One picture: `width` x `height` pixels, row by row from the top, 3 bytes (red, green, blue)
// each.
struct RgbFrame {
  int width = 0;
  int height = 0;
  std::span<const uint8_t> pixels;
};

class MovieWriter {
 public:
  // Frames a second that a movie plays.
  static constexpr int kFramesPerSecond = 4;

  virtual ~MovieWriter() = default;

  // Opens the movie `path` for the output option `option` ("-": standard output): a name that
  // ends in neither .gif nor .mp4 is bad input, and so is a path that cannot be written.
  static std::unique_ptr<MovieWriter> Open(std::string_view option, const std::string& path,
                                           std::ostream& standardOutput);

  // Adds a frame; every frame has the size of the first. An MP4 takes even sides only.
  virtual void AddFrame(const RgbFrame& frame) = 0;
  // Ends the movie and makes it appear; a movie of no frames is an output failure.
  virtual void Commit() = 0;
  virtual int64_t Frames() const = 0;
};

}  // namespace trelvane
