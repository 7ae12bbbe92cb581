#include <iostream>
#include <ostream>
#include <streambuf>

#include "cli/commands.h"
#include "cli/sweep_mpi.h"

namespace {

// Swallows text: ranks other than 0 of an MPI job leave messages and output to rank 0.
class NullBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
};

}  // namespace

int main(int argc, char** argv) {
  const trelvane::MpiSession mpi(&argc, &argv);
  if (trelvane::CurrentMpiWorld().rank != 0) {
    NullBuffer nothing;
    std::ostream silent(&nothing);
    return trelvane::CliMain(argc, argv, silent, silent);
  }
  return trelvane::CliMain(argc, argv, std::cout, std::cerr);
}
