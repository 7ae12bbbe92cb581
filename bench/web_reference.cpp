// The native side of the page's speed figures (bench/web_bench.mjs): the engine's time for one
// run, in process as the page's #run-ms counts it (the model built, the run played with its log
// kept, no process start-up), in milliseconds, the median of five.
//
//   web_reference [--FLAG VALUE ...] --seed N     (the knobs as trelvane-cli run takes them)
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "files/error.h"
#include "model/run.h"
#include "study/run_options.h"
#include "study/settings.h"

namespace {

class KeptLog final : public trelvane::Display {
 public:
  void AppendLog(std::string_view line) override {
    text_ += line;
    text_ += '\n';
  }

 private:
  std::string text_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace trelvane;
  try {
    Settings settings;
    uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string flag = std::string(argv[i]).substr(2);
      if (flag == "seed") {
        seed = SeedOption("--seed", argv[i + 1]);
      } else if (const Knob* knob = FindKnob(flag)) {
        knob->read(argv[i + 1], settings);
      } else {
        throw BadInput("unknown option " + Quote(argv[i]));
      }
    }
    const Parameters parameters = Resolve(settings);
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
      times.push_back(1000.0 * SecondsFor([&] {
                        Model model(std::make_unique<MasterSeedSource>(seed), parameters);
                        KeptLog log;
                        Run run(model, log);
                        run.Execute();
                      }));
    }
    std::sort(times.begin(), times.end());
    std::cout << times[2] << '\n';
    return 0;
  } catch (const Problem& problem) {
    std::cerr << "web_reference: " << problem.what() << '\n';
    return 2;
  }
}
