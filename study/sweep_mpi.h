// Sweeps across the ranks of an MPI job: rank 0 reads and writes the output, every rank plays
// its share of the runs, and the rows travel to rank 0 as they finish. Without MPI (or when not
// started by mpirun) the world is one rank and these calls do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// Rank 0's bytes, on every rank (each rank must call it).
std::string BroadcastFromRoot(std::string bytes);

// Every rank's own problem, if it has one; on every rank the first of them: rank 0's, else the
// one of the lowest rank (each rank must call it).
std::optional<Problem> AgreeOnProblem(const std::optional<Problem>& own);

// Ends every rank at once with the exit code that the caller chose (the process alone when it
// is the whole world).
[[noreturn]] void AbortWorld(int code);

// Told the first failure that this rank sees (its own; on rank 0 also one another rank
// reported), once, on the thread that saw it, while other threads may still be in their runs.
// A run cannot be cut short, so under MPI this is the moment to end the world.
using FailureHandler = std::function<void(const Problem&)>;

// Plays the runs of `work` over all ranks: rank 0 hands them out in chunks (study/dispatch.h) as
// threads and ranks become free, and the CSV line of every rank's rows goes to `sink` on rank
// 0. A rank waiting for a message sleeps between looks. A failure (the sink's or a detail
// file's on this rank, what another rank reported on rank 0) goes to `onFailure`; when that
// returns, it is thrown here once this rank's threads have stopped.
void PlayAcrossRanks(const SweepWork& work, const MpiWorld& world, const RowSink& sink,
                     const HubSettings& settings = {}, const FailureHandler& onFailure = {});

}  // namespace trelvane
