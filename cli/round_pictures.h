// The pictures of a run's rounds: the map at the end of each round as a PNG in a folder
// ("round-00000.png", ...), the same picture as a sweep's detail map, and a movie of them with a
// caption. Drawn by the window's drawing code (views/), encoded by files/movie_writer.h.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cli/image_support.h"
#include "files/movie_writer.h"
#include "model/model.h"
#include "views/image_display.h"

namespace trelvane {

// A picture as PNG bytes; empty when it cannot be encoded.
std::string PngBytes(const QImage& image);

// "round-00042.png" for round 42 (more digits past 99999).
std::string FrameFileName(int32_t round);
// Whether `name` is one that FrameFileName gives.
bool IsFrameFileName(std::string_view name);

// Creates the folder `dir` for the frames of option `option`, if need be: one that cannot be
// made, or a file in its way, is bad input.
void MakeFrameFolder(std::string_view option, const std::string& dir);

class RoundPictures {
 public:
  // Frames into `framesDir` (none when empty) for option `framesOption`, and into `movie` (none
  // when null), of the model's map.
  RoundPictures(const Model& model, std::string framesDir, std::string framesOption,
                std::unique_ptr<MovieWriter> movie);

  // The map as it is now, the end of round `round`, with `groups` cells in group 1 and 2.
  void Add(int32_t round, const std::array<int32_t, 2>& groups);
  // Ends the movie and makes it appear.
  void Commit();

 private:
  ImageSupport support_;  // before the pictures, which draw text
  ImageDisplay display_;
  std::string framesDir_;
  std::string framesOption_;
  std::unique_ptr<MovieWriter> movie_;
};

}  // namespace trelvane
