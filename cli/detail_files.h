// What a sweep keeps of each run in its --detail folder: the round table and the final grid as
// CSV and, with the window's drawing code, the map and the evolution chart as PNG.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "files/row_output.h"
#include "study/sweep.h"

namespace trelvane {

// Creates the folder if need be.
std::unique_ptr<RunDetailWriter> MakeDetailFiles(const std::string& dir);

// Whether `name` is one that the detail files of a run take ("run-12.final.csv").
bool IsDetailFileName(std::string_view name);

// The folder held for one sweep while it is written: created if need be and locked (a folder
// that another sweep writes is a conflict); one that holds another sweep's files is bad input
// unless `resume`; the temporary files that a killed sweep left of its files are removed.
FolderLock HoldDetailFolder(const std::string& dir, bool resume);

}  // namespace trelvane
