// Sweeps across the ranks of an MPI job: rank 0 reads and writes the output, every rank plays
// its share of the runs, and the rows travel to rank 0 as they finish. Without MPI (or when not
// started by mpirun) the world is one rank and these calls do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "study/dispatch.h"
#include "study/sweep.h"

namespace trelvane {

struct MpiWorld {
  int rank = 0;
  int size = 1;
  int localSize = 1;  // ranks on this machine
};

// True when the process was started by mpirun (or another MPI launcher) and MPI is built in.
bool LaunchedByMpi();
// Starts and ends MPI for the life of the program, when launched by MPI.
class MpiSession {
 public:
  MpiSession(int* argc, char*** argv);
  ~MpiSession();
  MpiSession(const MpiSession&) = delete;
  MpiSession& operator=(const MpiSession&) = delete;
  // Why the world cannot be used (an MPI library that does not let threads call it at once),
  // or empty.
  const std::string& Unusable() const { return unusable_; }

 private:
  std::string unusable_;
};
MpiWorld CurrentMpiWorld();

// The host name of every rank, rank 0 first, on rank 0 (each rank must call it).
std::vector<std::string> RankHostNames();

// Rank 0's value, on every rank.
int64_t BroadcastFromRoot(int64_t value);

// Ends every rank at once with the exit code, after an error that rank 0 reported.
[[noreturn]] void AbortWorld(int code);

// Plays the runs of `work` over all ranks: rank 0 hands them out in chunks (study/dispatch.h) as
// threads and ranks become free, and the CSV line of every rank's rows goes to `sink` on rank
// 0. Throws when the sink or a detail file failed on this rank; rank 0 also throws what another
// rank reported.
void PlayAcrossRanks(const SweepWork& work, const MpiWorld& world, const RowSink& sink,
                     const HubSettings& settings = {});

}  // namespace trelvane
