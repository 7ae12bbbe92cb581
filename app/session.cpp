#include "app/session.h"

namespace trelvane {

std::string HeadlessRunCommand(const Options& options, uint64_t seed) {
  std::string command = "trelvane-cli run";
  for (const OptionGroup& group : OptionGroups()) {
    command += " --";
    command += group.flag;
    command += ' ';
    // Item names are blank-free and hold no character a shell treats specially.
    command += ItemName(group, options.*group.field);
  }
  command += " --seed " + std::to_string(seed);
  return command;
}

}  // namespace trelvane
