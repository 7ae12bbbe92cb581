// What a sweep keeps of each run in its --detail folder: the round table and the final grid as
// CSV and, with the window's drawing code, the map and the evolution chart as PNG.
#pragma once

#include <memory>
#include <string>

#include "study/sweep.h"

namespace trelvane {

// Creates the folder if need be.
std::unique_ptr<RunDetailWriter> MakeDetailFiles(const std::string& dir);

}  // namespace trelvane
