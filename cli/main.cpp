#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
  return trelvane::CliMain(argc, argv, std::cout, std::cerr);
}
