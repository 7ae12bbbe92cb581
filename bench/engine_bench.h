// The engines side by side on the same seeds: whole runs, quiet rounds of a settled run and the
// whole option grid, each against the cost of its raw draws; and the generator against the
// standard library's. Each measure gives its figures in seconds; the wording is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvane {

struct EngineBenchSettings {
  std::size_t combinations = 16;       // spread over the option grid, for whole runs
  std::size_t gridCombinations = 800;  // of the option grid
  uint64_t seed = 0;
  int quietRounds = 300;
  int repeats = 3;  // each figure is the best of as many timings
};

// Whole runs to their natural stop over combinations spread across the option grid.
struct SpreadFigures {
  std::size_t combinations = 0;
  int64_t rounds = 0;
  double literal = 0.0;  // seconds for all of them
  double fast = 0.0;
};
SpreadFigures TimeSpreadRuns(const EngineBenchSettings& settings);

// One quiet round of a settled run (the window's defaults), in seconds.
struct QuietFigures {
  uint64_t draws = 0;     // raw values a round draws
  double literal = 0.0;   // the literal engine
  double fast = 0.0;      // the fast engine after a quiet round
  double visited = 0.0;   // the fast engine, every visit made
  double shuffle = 0.0;   // the visiting order alone
  double rawDraws = 0.0;  // as many raw values of the generator
};
QuietFigures TimeQuietRounds(const EngineBenchSettings& settings);

// The option grid's combinations on one core against as many raw draws as its runs made.
struct GridFigures {
  std::size_t runs = 0;
  int64_t rounds = 0;
  uint64_t draws = 0;
  double seconds = 0.0;
  double rawDraws = 0.0;
};
GridFigures TimeOptionGrid(const EngineBenchSettings& settings);

// The generator against std::mt19937_64, on the same seed, per draw.
struct GeneratorFigures {
  uint64_t draws = 0;
  double own = 0.0;  // seconds per draw
  double standard = 0.0;
  bool sameStream = false;
};
GeneratorFigures TimeGenerator(const EngineBenchSettings& settings);

}  // namespace trelvane
