// Small helpers shared by the model tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/display.h"
#include "model/model.h"
#include "model/run.h"

namespace trelvane::testing {

// A model whose reseeds follow one master seed, so every test run is repeatable.
inline Model SeededModel(uint64_t seed, const Options& options = {}) {
  Model model(std::make_unique<MasterSeedSource>(seed));
  model.options = options;
  return model;
}

// Keeps the log lines that a run appends.
class LogCollector : public Display {
 public:
  void AppendLog(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Sets every cell to `group` (current and starting group) with the given strength.
inline void FillGrid(Model& model, int group, double strength) {
  for (int x = 1; x <= GridSide; ++x) {
    for (int y = 1; y <= GridSide; ++y) {
      TCell& cell = model.Grid(x, y);
      cell.Opinion[1] = static_cast<uint8_t>(group);
      cell.Opinion[2] = static_cast<uint8_t>(group);
      cell.Strength = strength;
      cell.Flips = 0;
    }
  }
}

// The log of one complete run.
inline std::vector<std::string> RunLog(uint64_t seed, const Options& options,
                                       Engine engine = Engine::Fast, int32_t roundCap = 0) {
  Model model = SeededModel(seed, options);
  LogCollector log;
  Run run(model, log, RunSettings{.engine = engine, .roundCap = roundCap});
  run.Execute();
  return log.lines;
}

}  // namespace trelvane::testing
