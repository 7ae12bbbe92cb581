/*
 * Writes a session's selections out as a command line, reads the window's own arguments, and
 * checks that an X11 display can be reached. Failures come back as values with a message: an empty
 * result with `bad` filled for arguments, a filled string for the display.
 */
#include "app/session.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include "files/error.h"

namespace trelvane {

std::string HeadlessRunCommand(const Options& options, uint64_t seed) {
  std::string command = "trelvane-cli run";
  for (const OptionGroup& group : OptionGroups()) {
    command += " --";
    // Walks the same option table for flags and values; group.field is a member pointer that picks
    // the group's selection out of `options`.
    command += group.flag;
    command += ' ';
    // Item names are blank-free and hold no character a shell treats specially.
    command += ItemName(group, options.*group.field);
  }
  command += " --seed " + std::to_string(seed);
  return command;
}

std::optional<WindowArguments> ReadWindowArguments(std::span<const char* const> arguments,
                                                   BadArgument& bad) {
  WindowArguments read;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--version") {
      read.version = true;
    } else if (argument == "--help" || argument == "-h") {
      read.help = true;
    } else if (argument == "--seed" || argument.starts_with("--seed=")) {
      std::string_view text;
      if (argument == "--seed") {
        // Checked before the index moves on, since a trailing --seed has no following argument to
        // read.
        if (i + 1 == arguments.size()) {
          bad = {"--seed: a value is required", false};
          return std::nullopt;
        }
        // Stepping the index consumes the value, so the loop does not take it for an option. If
        // --seed is repeated, the last one counts.
        text = arguments[++i];
      } else {
        text = argument.substr(std::string_view("--seed=").size());
      }
      read.seed = ParseSeed(std::string(text));
      if (!read.seed) {
        bad = {"--seed: " + Quote(text) +
                   " is not a 64-bit integer; use a whole number from -9223372036854775808 to "
                   "18446744073709551615",
               false};
        return std::nullopt;
      }
    } else {
      bad = {Quote(argument) + " is not an option of the window; use --seed N, --version or --help",
             true};
      return std::nullopt;
    }
  }
  return read;
}

std::optional<std::string> DisplayProblem() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // A string_view must not be built from a null pointer, so an unset variable is treated like an
  // empty one.
  const std::string_view named = platform == nullptr ? "" : platform;
  const char* display = std::getenv("DISPLAY");
  const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
  // A named platform decides by itself, even under Wayland; with none named, X11 is assumed only
  // if WAYLAND_DISPLAY is unset.
  const bool x11 = named.starts_with("xcb") || (named.empty() && !wayland);
  if (!x11) return std::nullopt;
  if (display == nullptr || *display == '\0') {
    return std::string("no display available (DISPLAY is not set)");
  }
  // The same connection the window's toolkit would make, tried first: where it fails, the
  // toolkit would end the program without a word of its own.
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  // xcb_connect returns a connection object even on failure, so the error is asked for separately
  // and the object is released either way.
  const bool failed = xcb_connection_has_error(connection) != 0;
  xcb_disconnect(connection);
  if (failed) return "cannot open the display " + Quote(display);
  return std::nullopt;
}

}  // namespace trelvane
