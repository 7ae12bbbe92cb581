#include <QApplication>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>

#include "app/form1.h"

int main(int argc, char** argv) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((platform == nullptr || *platform == '\0') && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fprintf(
        stderr,
        "trelvane: no display available (DISPLAY is not set); for a run without a window use "
        "trelvane-cli run (build/release/cli/trelvane-cli)\n");
    return 1;
  }
  // Every visit of a run flushes one small square and one counter to the screen; on X11 a plain
  // image transfer does that faster than the shared-memory path, which waits for each one.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  trelvane::InstallFontSubstitutes();
  trelvane::TForm1 Form1;
  Form1.show();
  return app.exec();
}
