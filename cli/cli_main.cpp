#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <map>
#include <ostream>

#include "cli/commands.h"

namespace trelvane {
namespace {

constexpr std::string_view kProgram = "trelvane-cli";

std::string OptionHelp(const OptionGroup& group) {
  const Options defaults;
  return std::string("\"") + std::string(group.title) + "\": " + AcceptedValues(group) +
         " (default " + ItemName(group, defaults.*group.field) + ")";
}

// Reads the option groups' values into `options`; on a value that is not an item, says so.
bool ApplyOptionGroups(const std::map<std::string, std::string>& given, Options& options,
                       std::ostream& err) {
  for (const auto& [flag, value] : given) {
    const OptionGroup* group = FindOptionGroup(flag);
    const auto item = FindItem(*group, value);
    if (!item) {
      err << kProgram << ": --" << flag << ": '" << value << "' is not accepted; use one of "
          << AcceptedValues(*group) << '\n';
      return false;
    }
    options.*group->field = *item;
  }
  return true;
}

}  // namespace

std::optional<uint64_t> ParseSeed(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (text.front() == '-') {
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return static_cast<uint64_t>(value);  // two's complement
  }
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

std::optional<Engine> ParseEngine(std::string_view text) {
  if (text == "literal") return Engine::Literal;
  if (text == "fast") return Engine::Fast;
  return std::nullopt;
}

std::optional<uint64_t> SeedOption(std::string_view option, const std::string& text,
                                   std::ostream& err) {
  const auto seed = ParseSeed(text);
  if (!seed) {
    err << kProgram << ": " << option << ": '" << text << "' is not a 64-bit integer; use a whole "
        << "number from -9223372036854775808 to 18446744073709551615\n";
  }
  return seed;
}

std::optional<Engine> EngineOption(const std::string& text, std::ostream& err) {
  const auto engine = ParseEngine(text);
  if (!engine) {
    err << kProgram << ": --engine: '" << text << "' is not accepted; use one of literal|fast\n";
  }
  return engine;
}

int CliMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app("Trelvane: a two-group opinion model on a 50 x 50 torus, run without a window.",
               std::string(kProgram));
  app.require_subcommand(1);
  app.fallthrough(false);

  CLI::App* run = app.add_subcommand(
      "run",
      "Perform one complete run, as the window's Start button does, and write its log "
      "to standard output.");
  std::map<std::string, std::string> groupValues;
  for (const OptionGroup& group : OptionGroups()) {
    run->add_option_function<std::string>(
           "--" + std::string(group.flag),
           [&groupValues, &group](const std::string& v) {
             groupValues[std::string(group.flag)] = v;
           },
           OptionHelp(group))
        ->type_name("VALUE");
  }
  std::string seedText;
  std::string engineText = "fast";
  RunRequest request;
  run->add_option("--seed", seedText,
                  "Master seed of the run, any 64-bit integer (negative ones are read as two's "
                  "complement). The same seed gives the same run. Default: from the clock, "
                  "reported on standard error.")
      ->type_name("N");
  run->add_option("--engine", engineText,
                  "How visits decide: literal (the neighbour walk) or fast (ring counts, the "
                  "same decisions). Default: fast.")
      ->type_name("literal|fast");
  run->add_option("--initial-state", request.initialState,
                  "Write the grid after initialisation as CSV "
                  "(x,y,group,start_group,strength,flips).")
      ->type_name("FILE");
  run->add_option("--final-state", request.finalState,
                  "Write the grid at the end of the run as CSV, as --initial-state.")
      ->type_name("FILE");
  run->add_option("--rounds-csv", request.roundsCsv,
                  "Write one row per logged round as CSV "
                  "(round,changes,entropy,freq1,freq2,freq3,freq4).")
      ->type_name("FILE");

  CLI::App* bench = app.add_subcommand(
      "bench",
      "Time the literal and the fast engine side by side on the same seeds; quiet rounds and "
      "the whole option grid against the cost of their raw draws; the generator against "
      "std::mt19937_64.");
  BenchRequest benchRequest;
  std::string benchSeedText;
  std::string benchFormat = "text";
  bench
      ->add_option("--combinations", benchRequest.combinations,
                   "How many of the 800 option combinations the engines play, spread evenly "
                   "(default 16).")
      ->check(CLI::Range(1, 800));
  bench
      ->add_option("--grid", benchRequest.gridCombinations,
                   "How many of the 800 option combinations the option-grid figure plays on one "
                   "core (default 800, all).")
      ->check(CLI::Range(1, 800));
  bench
      ->add_option("--quiet-rounds", benchRequest.quietRounds,
                   "Rounds timed for the quiet-round comparison (default 300).")
      ->check(CLI::Range(1, 1000000));
  bench
      ->add_option("--repeats", benchRequest.repeats,
                   "Timings per figure, of which the best counts (default 3).")
      ->check(CLI::Range(1, 100));
  bench->add_option("--seed", benchSeedText, "Master seed of the first run (default 20261215).")
      ->type_name("N");
  bench
      ->add_option("--format", benchFormat,
                   "text (default), or csv: one line per figure, name,value,unit.")
      ->check(CLI::IsMember({"text", "csv"}));

  CLI::App* sweep = app.add_subcommand(
      "sweep",
      "Play many runs: every combination of the options' value lists times --replicates, or "
      "the rows of a --design file; one CSV row per run, written as each run finishes. Under "
      "mpirun the runs are split over the ranks and rank 0 writes the output.");
  SweepRequest sweepRequest;
  std::string sweepEngine = "fast";
  for (std::size_t g = 0; g < OptionGroups().size(); ++g) {
    const OptionGroup& group = OptionGroups()[g];
    sweep
        ->add_option_function<std::string>(
            "--" + std::string(group.flag),
            [&sweepRequest, g](const std::string& v) { sweepRequest.lists[g] = v; },
            OptionHelp(group) + "; a comma-separated list of values, or all")
        ->type_name("LIST");
  }
  sweep
      ->add_option("--replicates", sweepRequest.replicates,
                   "Runs per combination (or per design row), each with its own seed (default 1).")
      ->type_name("R");
  sweep
      ->add_option("--design", sweepRequest.design,
                   "CSV design file: a header naming options (rounds,area,dim-size,dist-stress,"
                   "distance-par,impact,threshold), then one run per row; options without a "
                   "column keep their defaults.")
      ->type_name("FILE");
  sweep
      ->add_option("--rows", sweepRequest.rows,
                   "Play only the run ids I to J-1 (0-based; either side may be left out), e.g. "
                   "one slice per job of a job array.")
      ->type_name("I:J");
  sweep
      ->add_option("--base-seed", sweepRequest.baseSeed,
                   "Base seed of the sweep; run i is seeded with "
                   "SplitMix64(SplitMix64(base) XOR i), written in its row. Default: from the "
                   "clock, reported on standard error.")
      ->type_name("N");
  sweep->add_option("--out", sweepRequest.out, "Output CSV file (default: standard output).")
      ->type_name("FILE");
  sweep->add_flag("--resume", sweepRequest.resume,
                  "Continue the --out file: skip the runs it holds, redo a half-written last row.");
  sweep
      ->add_option("--detail", sweepRequest.detail,
                   "Directory for each run's round table and final grid (CSV) and its map and "
                   "evolution chart (PNG).")
      ->type_name("DIR");
  sweep->add_option("--engine", sweepEngine, "literal or fast (default fast).")
      ->type_name("literal|fast");
  sweep->add_option("--jobs", sweepRequest.jobs, "Threads per process (default: all cores).")
      ->type_name("N")
      ->check(CLI::Range(1, 4096));
  sweep->add_flag("--quiet,-q", sweepRequest.quiet, "No progress bar and no seed report.");

  if (argc > 1 && argv[1][0] != '-') {
    const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
    const bool known = std::any_of(commands.begin(), commands.end(),
                                   [&](const CLI::App* c) { return c->check_name(argv[1]); });
    if (!known) {
      err << kProgram << ": unknown command '" << argv[1] << "'; use one of run, sweep, bench\n";
      return ExitBadInput;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << kProgram << ": " << e.what() << " (see " << kProgram << " --help)\n";
    return ExitBadInput;
  }

  if (run->parsed()) {
    if (!ApplyOptionGroups(groupValues, request.options, err)) return ExitBadInput;
    if (run->count("--seed") > 0) {
      request.seed = SeedOption("--seed", seedText, err);
      if (!request.seed) return ExitBadInput;
    }
    const auto engine = EngineOption(engineText, err);
    if (!engine) return ExitBadInput;
    request.engine = *engine;
    return RunCommand(request, out, err);
  }
  if (sweep->parsed()) {
    const auto engine = EngineOption(sweepEngine, err);
    if (!engine) return ExitBadInput;
    sweepRequest.engine = *engine;
    return SweepCommand(sweepRequest, out, err);
  }
  if (bench->parsed()) {
    if (!benchSeedText.empty()) {
      const auto seed = SeedOption("--seed", benchSeedText, err);
      if (!seed) return ExitBadInput;
      benchRequest.seed = *seed;
    }
    benchRequest.csv = benchFormat == "csv";
    return BenchCommand(benchRequest, out);
  }
  return ExitBadInput;
}

}  // namespace trelvane
