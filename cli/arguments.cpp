/*
 * Goes through a parsed command's options and throws at the first empty value, so it has to run
 * after the command line is parsed.
 */
#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include "files/error.h"

namespace trelvane {

void RefuseEmptyValues(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->count() == 0 || option->get_type_size() == 0) continue;  // not given, or a flag
    for (const std::string& value : option->results()) {
      if (!value.empty()) continue;
      throw EmptyValue(option->get_name(), option->get_type_name());
    }
  }
}

}  // namespace trelvane
