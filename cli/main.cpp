#include <csignal>
#include <iostream>
#include <ostream>
#include <streambuf>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "study/sweep_mpi.h"

namespace {

// Swallows text: ranks other than 0 of an MPI job leave messages and output to rank 0.
class NullBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
};

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe (`| head`) ends the program quietly, as command-line tools do; a file grown
  // past a size limit is a failed write that the program reports and cuts back.
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGXFSZ, SIG_IGN);
  const trelvane::MpiSession mpi(&argc, &argv);
  if (!mpi.Unusable().empty()) {
    std::cerr << "trelvane-cli: " << mpi.Unusable() << '\n';
    trelvane::AbortWorld(trelvane::kExitBadInput);
  }
  if (trelvane::CurrentMpiWorld().rank != 0) {
    NullBuffer nothing;
    std::ostream silent(&nothing);
    return trelvane::CliMain(argc, argv, trelvane::Streams{std::cin, silent, silent});
  }
  return trelvane::CliMain(argc, argv, trelvane::Streams{std::cin, std::cout, std::cerr});
}
