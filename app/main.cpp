#include <QApplication>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/session.h"
#include "model/random.h"
#include "version/version.h"

namespace {

constexpr char kUsage[] =
    "usage: trelvane [--seed N] [--version] [--help]\n"
    "  --seed N    master seed of the session: every new configuration and every run is drawn\n"
    "              from it, so the same seed and the same clicks give the same session; any\n"
    "              64-bit integer (negative ones are read as two's complement). Default: from\n"
    "              the clock, written to standard error.\n"
    "  --version   print the version and exit\n"
    "At every Start the window writes to standard error the trelvane-cli command that repeats\n"
    "the run.\n";

struct Arguments {
  std::optional<uint64_t> seed;
  bool version = false;
  bool help = false;
  std::vector<char*> rest;  // for Qt: the program name and Qt's own options
};

// Reads the program's own options; everything else is left to Qt. Nothing on a bad option.
std::optional<Arguments> ReadArguments(int argc, char** argv) {
  Arguments arguments;
  arguments.rest.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--version") {
      arguments.version = true;
    } else if (argument == "--help" || argument == "-h") {
      arguments.help = true;
    } else if (argument == "--seed" || argument.rfind("--seed=", 0) == 0) {
      std::string text;
      if (argument == "--seed") {
        if (i + 1 == argc) {
          std::fprintf(stderr, "trelvane: --seed: a value is required\n");
          return std::nullopt;
        }
        text = argv[++i];
      } else {
        text = argument.substr(std::strlen("--seed="));
      }
      arguments.seed = trelvane::ParseSeed(text);
      if (!arguments.seed) {
        std::fprintf(stderr,
                     "trelvane: --seed: '%s' is not a 64-bit integer; use a whole number from "
                     "-9223372036854775808 to 18446744073709551615\n",
                     text.c_str());
        return std::nullopt;
      }
    } else {
      arguments.rest.push_back(argv[i]);
    }
  }
  arguments.rest.push_back(nullptr);
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  auto arguments = ReadArguments(argc, argv);
  if (!arguments) return 2;
  if (arguments->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arguments->version) {
    std::printf("trelvane %.*s\n", static_cast<int>(trelvane::Version().size()),
                trelvane::Version().data());
    return 0;
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((platform == nullptr || *platform == '\0') && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fprintf(
        stderr,
        "trelvane: no display available (DISPLAY is not set); for a run without a window use "
        "trelvane-cli run (build/release/cli/trelvane-cli)\n");
    return 1;
  }
  uint64_t master = 0;
  if (arguments->seed) {
    master = *arguments->seed;
  } else {
    master = trelvane::ClockMasterSeed();
    std::cerr << "trelvane: master seed " << master << " (repeat this session with --seed "
              << master << ")" << std::endl;
  }
  // Every visit of a run flushes one small square and one counter to the screen; on X11 a plain
  // image transfer does that faster than the shared-memory path, which waits for each one.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  int qtArgc = static_cast<int>(arguments->rest.size()) - 1;
  QApplication app(qtArgc, arguments->rest.data());
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  trelvane::InstallFontSubstitutes();
  trelvane::TForm1 Form1(master, std::cerr);
  Form1.show();
  return app.exec();
}
