// Rank 0's capacity: the hub (study/dispatch.h) served by one thread, as rank 0's thread serves
// it, against many simulated ranks that return each chunk's rows at once, so that only the
// hand-out and the receipt of rows are timed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "study/dispatch.h"

namespace trelvane {

struct DispatchLoad {
  int64_t runs = 1'000'000;
  int ranks = 256;            // simulated ranks
  int jobs = 1;               // threads each rank claims
  double runSeconds = 0.001;  // the run time each rank reports
  std::string row;            // a row of a real run, which every run returns with its own id
};

struct DispatchFigures {
  double seconds = 0.0;  // from the first request to the last row
  int64_t runs = 0;      // rows written
  int64_t chunks = 0;    // chunks handed out
  int64_t bytes = 0;     // of rows written
};

// Plays `load` through a hub that hands rows to `sink`. The simulated ranks run on one thread
// of their own, so the hub's thread is timed with one core's worth of company.
DispatchFigures SimulateDispatch(const DispatchLoad& load, const RowSink& sink);

struct CapacitySettings {
  uint64_t seed = 0;
  int repeats = 3;                     // each figure is the best of as many timings
  std::size_t gridCombinations = 800;  // of the option grid, for the run time
  int ranks = 256;                     // simulated ranks
  int64_t runs = 500'000;              // runs of the chunked load (a tenth of them one by one)
};

// The hub against the simulated ranks for one load, per second.
struct HubRates {
  double runs = 0.0;
  double chunks = 0.0;
  double bytes = 0.0;
  double coresFed = 0.0;  // cores that runs of the measured run time would keep busy
};

struct CapacityFigures {
  std::size_t gridRuns = 0;
  double runSeconds = 0.0;  // a run of the option grid on one core
  std::size_t rowBytes = 0;
  double writerRows = 0.0;  // one writer's rows per second, appended in batches of 1 MiB
  double writerBytes = 0.0;
  HubRates chunked;  // chunks sized to the run time
  HubRates single;   // one run per chunk
};

// Rank 0's capacity: the run time of today's runs, one writer's rate, and the hub's hand-out and
// receipt of rows against simulated ranks, with chunks sized to that run time and with one run
// per chunk. Rows go to a scratch file under $TMPDIR (else /tmp), removed afterwards.
CapacityFigures MeasureRankZero(const CapacitySettings& settings);

}  // namespace trelvane
