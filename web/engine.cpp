// The page's entry points into the model: a run opened from the options as text, played round
// by round, and read back as the command line writes it (the log, the state CSVs, the rounds
// CSV, the command that repeats it). Every option is read by the command line's own readers,
// so the page's messages are the command line's. A bad option throws, and the throw bridge
// hands the problem to the page (throw_bridge.cpp).
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "model/random.h"
#include "model/run.h"
#include "study/measures.h"
#include "study/run_csv.h"
#include "study/run_options.h"
#include "study/settings.h"

#define TRELVANE_EXPORT(name) extern "C" __attribute__((export_name(name)))

namespace trelvane {
namespace {

// Keeps the log as the command line prints it: each line and a line feed.
class LogText final : public Display {
 public:
  void AppendLog(std::string_view line) override {
    text_ += line;
    text_ += '\n';
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The options of a run as the page gives them: "name\tvalue" lines, names as the flags.
std::map<std::string, std::string, std::less<>> ReadOptionLines(std::string_view text) {
  std::map<std::string, std::string, std::less<>> options;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const auto tab = line.find('\t');
    options[std::string(line.substr(0, tab))] =
        tab == std::string_view::npos ? std::string() : std::string(line.substr(tab + 1));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return options;
}

std::string KnownNames() {
  std::string names;
  for (const Knob& knob : Knobs())
    names += std::string(knob.flag) + ", ";
  return names + "seed, engine";
}

// A run's options in the order the command line checks them: an option it does not know, an
// empty value, then each knob in the table's order, the knobs together, the seed, the engine.
struct Choice {
  Settings settings;
  Parameters parameters;
  uint64_t seed = 0;
  Engine engine = Engine::Fast;
};

Choice ReadChoice(std::string_view text) {
  const auto options = ReadOptionLines(text);
  for (const auto& [name, value] : options) {
    if (name != "seed" && name != "engine" && FindKnob(name) == nullptr) {
      throw BadInput("unknown option " + Quote(name) + "; use one of " + KnownNames());
    }
  }
  const auto given = [&](std::string_view name) -> const std::string* {
    const auto found = options.find(name);
    return found == options.end() ? nullptr : &found->second;
  };
  for (const Knob& knob : Knobs()) {
    const std::string* value = given(knob.flag);
    if (value != nullptr && value->empty())
      throw EmptyValue("--" + std::string(knob.flag), "VALUE");
  }
  if (const auto* seed = given("seed"); seed != nullptr && seed->empty())
    throw EmptyValue("--seed", "N");
  if (const auto* engine = given("engine"); engine != nullptr && engine->empty())
    throw EmptyValue("--engine", "literal|fast");

  Choice choice;
  for (const Knob& knob : Knobs()) {
    if (const std::string* value = given(knob.flag)) knob.read(*value, choice.settings);
  }
  choice.parameters = Resolve(choice.settings);
  const std::string* seed = given("seed");
  if (seed == nullptr) throw BadInput("--seed: the page gives every run a seed; none was given");
  choice.seed = SeedOption("--seed", *seed);
  choice.engine = EngineOption(given("engine") != nullptr ? *given("engine") : "fast");
  return choice;
}

// One run as the page plays it.
class PageRun {
 public:
  explicit PageRun(const Choice& choice)
      : choice_(choice),
        model_(std::make_unique<MasterSeedSource>(choice.seed), choice.parameters),
        run_(model_, log_, RunSettings{.engine = choice.engine}) {
    run_.SetRounds();
    run_.InitRun();
  }

  // Plays up to `rounds` rounds; after the last, the end reports. Whether the run has ended.
  bool Play(int32_t rounds) {
    for (int32_t i = 0; i < rounds && !run_.State().Stop; ++i)
      run_.PlayRound();
    if (run_.State().Stop && !reported_) {
      run_.FlipReport();
      run_.DistanceReport();
      reported_ = true;
    }
    return reported_;
  }

  // Each cell's colour index (1 blue, 2 aqua, 3 fuchsia, 4 red, as the window's map), row by row.
  const uint8_t* Map() {
    const int side = model_.Side();
    colours_.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    for (int y = 1; y <= side; ++y) {
      for (int x = 1; x <= side; ++x) {
        const int colour = model_.TypeView()
                               ? model_.TypeIndex(x, y)
                               : GroupCodeOf(model_.Grid(x, y).Opinion, model_.DimCount());
        colours_[static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(side) +
                 static_cast<std::size_t>(x - 1)] = static_cast<uint8_t>(colour);
      }
    }
    return colours_.data();
  }

  // 0 the log, 1 the starting state CSV, 2 the state CSV now, 3 the rounds CSV, 4 the command,
  // 5 the spatial measures of the grid now (a header and a row, as the CSVs write them).
  const std::string& Text(int which) {
    switch (which) {
      case 0:
        return log_.Text();
      case 1:
        text_ = StateCsv(run_.InitialGrid());
        break;
      case 2:
        text_ = StateCsv(model_.Grid());
        break;
      case 3:
        text_ = RoundsCsv(run_.History());
        break;
      case 5:
        text_ = MeasureHeader().substr(1) + "\n";
        AppendMeasures(measure_(model_.Grid()), text_);
        text_.erase(text_.find('\n') + 1, 1);  // the row's leading comma
        text_ += "\n";
        break;
      default:
        text_ = CommandLine();
        break;
    }
    return text_;
  }

  const Model& State() const { return model_; }
  const Run& Progress() const { return run_; }

 private:
  std::string CommandLine() const {
    std::string line = "trelvane-cli run";
    for (const Knob& knob : Knobs())
      line += " --" + std::string(knob.flag) + " " + knob.write(choice_.settings);
    line += " --seed " + std::to_string(choice_.seed);
    if (choice_.engine == Engine::Literal) line += " --engine literal";
    return line;
  }

  Choice choice_;
  Model model_;
  LogText log_;
  Run run_;
  bool reported_ = false;
  std::vector<uint8_t> colours_;
  std::string text_;
  MeasureGrid measure_;
};

// Text as JSON writes a string.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// Every knob: its flag, title, help, the window's items and its default as written.
std::string KnobCatalogue() {
  std::string out = "[";
  const Settings defaults;
  for (const Knob& knob : Knobs()) {
    if (out.size() > 1) out += ",";
    out += "{\"flag\":" + JsonString(knob.flag) + ",\"title\":" + JsonString(knob.title) +
           ",\"help\":" + JsonString(knob.help) +
           ",\"default\":" + JsonString(knob.write(defaults)) + ",\"items\":[";
    if (const OptionGroup* group = knob.window ? FindOptionGroup(knob.flag) : nullptr) {
      for (std::size_t i = 0; i < group->items.size(); ++i) {
        out += (i > 0 ? "," : "") + JsonString(ItemName(*group, static_cast<int>(i)));
      }
    }
    out += "]}";
  }
  return out + "]";
}

}  // namespace
}  // namespace trelvane

using trelvane::PageRun;

// A buffer of `size` bytes for the page to write text into.
TRELVANE_EXPORT("allocate") char* Allocate(std::size_t size) {
  return new char[size];
}
TRELVANE_EXPORT("release") void Release(char* buffer) {
  delete[] buffer;
}

// The knob table as JSON; its length in bytes through TextSize.
TRELVANE_EXPORT("catalogue") const char* Catalogue(std::string* holder) {
  *holder = trelvane::KnobCatalogue();
  return holder->data();
}
TRELVANE_EXPORT("newText") std::string* NewText() {
  return new std::string;
}
TRELVANE_EXPORT("deleteText") void DeleteText(std::string* text) {
  delete text;
}
TRELVANE_EXPORT("textSize") std::size_t TextSize(const std::string* text) {
  return text->size();
}

// A run from the options as "name\tvalue" lines; a bad option throws (the page is told).
TRELVANE_EXPORT("open") PageRun* Open(const char* options, std::size_t size) {
  return new PageRun(trelvane::ReadChoice(std::string_view(options, size)));
}
TRELVANE_EXPORT("close") void Close(PageRun* run) {
  delete run;
}
TRELVANE_EXPORT("play") int Play(PageRun* run, int32_t rounds) {
  return run->Play(rounds) ? 1 : 0;
}
TRELVANE_EXPORT("round") int32_t Round(const PageRun* run) {
  return run->Progress().State().Round;
}
TRELVANE_EXPORT("side") int32_t Side(const PageRun* run) {
  return run->State().Side();
}
TRELVANE_EXPORT("typeCount") int32_t TypeCount(const PageRun* run) {
  return run->State().TypeCount();
}
TRELVANE_EXPORT("map") const uint8_t* Map(PageRun* run) {
  return run->Map();
}
// The class counts after round `index` (0: the start), class `type` from 1.
TRELVANE_EXPORT("historySize") int32_t HistorySize(const PageRun* run) {
  return static_cast<int32_t>(run->Progress().History().size());
}
TRELVANE_EXPORT("historyFreq")
int32_t HistoryFreq(const PageRun* run, int32_t index, int32_t type) {
  return run->Progress()
      .History()[static_cast<std::size_t>(index)]
      .freq[static_cast<std::size_t>(type - 1)];
}
// The log from byte `offset` on, without the part the page already has.
TRELVANE_EXPORT("logSince")
const char* LogSince(PageRun* run, std::size_t offset, std::string* holder) {
  const std::string& log = run->Text(0);
  *holder = log.substr(std::min(offset, log.size()));
  return holder->data();
}
// 0 the log, 1 the starting state CSV, 2 the state CSV now, 3 the rounds CSV, 4 the command,
// 5 the spatial measures now.
TRELVANE_EXPORT("text") const char* Text(PageRun* run, int which, std::string* holder) {
  *holder = run->Text(which);
  return holder->data();
}
