// Feeds the design-file parser and the sweep's command-line parsing arbitrary bytes. The first
// byte chooses: even, the bytes are a design file; odd, they are arguments separated by
// newlines, given to `trelvane-cli sweep` with an empty run range, so nothing is played.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "files/error.h"
#include "study/sweep_design.h"

namespace {

// Any files that the arguments name land in a scratch directory of the fuzzer's own.
void EnterScratchDirectory() {
  static const bool entered = [] {
    const auto dir = std::filesystem::temp_directory_path() / "trelvane-options-fuzz";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return true;
  }();
  (void)entered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  EnterScratchDirectory();
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    try {
      trelvane::SweepDesign::FromRows(trelvane::ParseDesignCsv(text, "fuzz"), 1);
    } catch (const trelvane::Problem&) {
      // bad input, reported as such
    }
    return 0;
  }
  std::vector<std::string> args{"trelvane-cli", "sweep"};
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    args.push_back(line);
  args.insert(args.end(), {"--rows", "0:0", "--quiet"});
  std::vector<const char*> argv;
  for (const auto& a : args)
    argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  trelvane::CliMain(static_cast<int>(argv.size()), argv.data(), out, err);
  return 0;
}
