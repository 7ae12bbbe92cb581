#include <QApplication>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <span>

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

// The arguments Qt is given: the program's name alone, since the window takes no other.
struct QtArguments {
  explicit QtArguments(char* program) : argv{program, nullptr} {}
  int argc = 1;
  char* argv[2];
};

}  // namespace

int main(int argc, char** argv) {
  trelvane::BadArgument bad;
  const auto arguments = trelvane::ReadWindowArguments(
      std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)),
      bad);
  if (!arguments) {
    std::fprintf(stderr, "trelvane: %s\n%s", bad.message.c_str(), bad.usage ? kUsage : "");
    return 2;
  }
  if (arguments->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arguments->version) {
    std::printf("trelvane %.*s\n", static_cast<int>(trelvane::Version().size()),
                trelvane::Version().data());
    return 0;
  }
  if (const auto problem = trelvane::DisplayProblem()) {
    std::fprintf(stderr,
                 "trelvane: %s; for a run without a window use trelvane-cli run "
                 "(build/release/cli/trelvane-cli)\n",
                 problem->c_str());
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
  QtArguments qt(argv[0]);
  QApplication app(qt.argc, qt.argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  trelvane::InstallFontSubstitutes();
  trelvane::TForm1 Form1(master, std::cerr);
  Form1.show();
  return app.exec();
}
