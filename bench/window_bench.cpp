// Rounds of a real run in a real window on a private X server: every visit puts its square and
// the iteration counter on the screen. Beside it, the same rounds drawing nothing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStyleFactory>
#include <QThread>
#include <QWindow>
#include <cstdio>
#include <iostream>

#include "app/form1.h"
#include "model/run.h"
#include "tests/support/xvfb.h"

namespace trelvane {
namespace {

TForm1* form = nullptr;

void WindowRound(benchmark::State& state) {
  Run run(form->model(), form->display());
  run.SetRounds();
  run.InitRun();
  for (auto _ : state)
    run.PlayRound();
}
BENCHMARK(WindowRound)->Unit(benchmark::kMillisecond)->MinTime(5.0);

void HeadlessRound(benchmark::State& state) {
  Model model(std::make_unique<MasterSeedSource>(1));
  Display nothing;
  Run run(model, nothing);
  run.SetRounds();
  run.InitRun();
  for (auto _ : state)
    run.PlayRound();
}
BENCHMARK(HeadlessRound)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvane

int main(int argc, char** argv) {
  trelvane::testing::XvfbServer server;
  if (!server.ok()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
    qputenv("QT_XCB_NO_MITSHM", "1");  // as the program
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  trelvane::InstallFontSubstitutes();
  trelvane::TForm1 window(1, std::cerr);
  window.show();
  while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  trelvane::form = &window;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
