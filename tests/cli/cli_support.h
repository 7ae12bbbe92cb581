// Calling the headless program in-process, and reading what it wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "files/error.h"
#include "tests/support/file_checks.h"

namespace trelvane::testing {

// What one call gave back: the exit code CliMain returned, and the whole text it wrote to each
// stream.
struct CliResult {
  int code;
  std::string out;
  std::string err;
};

// The pointers in argv refer to the strings held by args, so the program name goes in first and
// args must not change afterwards: an insert could move the strings and leave the pointers
// dangling.
inline CliResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), "trelvane-cli");
  std::vector<const char*> argv;
  for (const auto& a : args)
    argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int code = CliMain(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

// Calls the headless program in-process with `input` as its standard input.
inline CliResult CliWithInput(std::vector<std::string> args, const std::string& input) {
  args.insert(args.begin(), "trelvane-cli");
  std::vector<const char*> argv;
  for (const auto& a : args)
    argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int code = CliMain(static_cast<int>(argv.size()), argv.data(), Streams{in, out, err});
  return {code, out.str(), err.str()};
}

// Empty parts in the middle are kept and a last empty one is dropped: "a,,b" gives three parts,
// "a,b," gives two, and an empty text gives none.
inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);)
    parts.push_back(part);
  return parts;
}

inline std::vector<std::string> Lines(const std::string& text) {
  return Split(text, '\n');
}

// A CSV line's fields by the names in its header line.
inline std::map<std::string, std::string> Named(const std::string& header,
                                                const std::string& line) {
  const auto names = Split(header, ',');
  const auto values = Split(line, ',');
  std::map<std::string, std::string> fields;
  // Stops at the shorter of the two lines, so a cut-off line lacks its last names; reading one
  // with [] then yields an empty string.
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    fields[names[i]] = values[i];
  return fields;
}

}  // namespace trelvane::testing
