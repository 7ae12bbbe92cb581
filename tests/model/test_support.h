// Small helpers shared by the model tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/display.h"
#include "model/model.h"
#include "model/options.h"
#include "model/run.h"

namespace trelvane::testing {

// The window's grid and radius.
inline constexpr int kSide = 50;
inline constexpr int kRadius = 15;

// A model whose reseeds follow one master seed, so every test run is repeatable.
inline Model SeededModel(uint64_t seed, const Parameters& parameters) {
  return Model(std::make_unique<MasterSeedSource>(seed), parameters);
}
inline Model SeededModel(uint64_t seed, const Options& options = {}) {
  return SeededModel(seed, ParametersFor(options));
}

// Keeps the log lines that a run appends.
class LogCollector : public Display {
 public:
  void AppendLog(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Edits the cell at (x, y) through the model.
template <typename Edit>
void EditCell(Model& model, int x, int y, Edit&& edit) {
  TCell cell = model.Grid(x, y);
  edit(cell);
  model.SetCell(x, y, cell);
}

// Puts the cell at (x, y) in `group` (its current group only).
inline void SetGroup(Model& model, int x, int y, int group) {
  EditCell(model, x, y, [group](TCell& cell) { cell.Opinion[1] = static_cast<uint8_t>(group); });
}

// Sets every cell to `group` (current and starting group) with the given strength.
inline void FillGrid(Model& model, int group, double strength) {
  CellGrid grid = model.Grid();
  for (int x = 1; x <= grid.Side(); ++x) {
    for (int y = 1; y <= grid.Side(); ++y) {
      TCell& cell = grid(x, y);
      cell.Opinion[1] = static_cast<uint8_t>(group);
      cell.Opinion[2] = static_cast<uint8_t>(group);
      cell.Strength = strength;
      cell.Flips = 0;
    }
  }
  model.SetGrid(grid);
}

// The log of one complete run.
inline std::vector<std::string> RunLog(uint64_t seed, const Parameters& parameters,
                                       Engine engine = Engine::Fast, int32_t roundCap = 0) {
  Model model = SeededModel(seed, parameters);
  LogCollector log;
  Run run(model, log, RunSettings{.engine = engine, .roundCap = roundCap});
  run.Execute();
  return log.lines;
}
inline std::vector<std::string> RunLog(uint64_t seed, const Options& options,
                                       Engine engine = Engine::Fast, int32_t roundCap = 0) {
  return RunLog(seed, ParametersFor(options), engine, roundCap);
}

}  // namespace trelvane::testing
