// Rank 0's capacity: the hub (study/dispatch.h) served by one thread, as rank 0's thread serves
// it, against many simulated ranks that return each chunk's rows at once, so that only the
// hand-out and the receipt of rows are timed.
#pragma once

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

}  // namespace trelvane
