/*
 * Turns the command line of trelvane-cli into one request and runs the command it names. For each
 * subcommand a struct holds the options as typed and an Add function binds the parser to that
 * struct; a ToRequest overload then checks the text and builds the request, except for merge,
 * whose request Dispatch puts together itself. Dispatch keeps these structs on its stack, since
 * the parser writes into them by reference, and works in a fixed order: bind, parse, refuse empty
 * values, convert, run. Bad input leaves as an exception, which CliMain turns into a message on
 * the error stream and an exit code.
 */
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <istream>
#include <map>
#include <new>
#include <ostream>
#include <sstream>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "files/fields.h"
#include "study/dispatch.h"
#include "study/limits.h"
#include "study/settings.h"
#include "version/version.h"

namespace trelvane {
namespace {

// Names the program in the help, in the prefix of error messages and in the hint that follows a
// parse error. The --version text in Dispatch spells the same name out by itself, so the two
// change together.
constexpr std::string_view kProgram = "trelvane-cli";
// A sweep plays at most this many runs: a billion runs is years of computing anyway.

// Each subcommand: its options as given, bound to the parser, and turned into its request once
// parsing is done.
struct RunArguments {
  // Null until AddRun sets it. The CLI::App owns the subcommand, so the pointer holds only while
  // that app lives.
  CLI::App* command = nullptr;
  // The keys are flags without the leading dashes, as Knob::flag has them. An option that was not
  // given has no entry.
  std::map<std::string, std::string> knobs;  // flag -> value
  // Kept as text and read by SeedOption in ToRequest, so the parser itself does no number
  // conversion and no range check.
  std::string seed;
  std::string engine = "fast";
  // The file options and --measures are bound straight to fields of this request; the knobs, the
  // seed and the engine are filled in by ToRequest.
  RunRequest request;
};

// Binding stores references only: values arrive in a during app.parse. The struct must therefore
// stay at the same address from this call until parsing is done, and must not be copied in between
// in the hope of catching the values.
void AddRun(CLI::App& app, RunArguments& a) {
  a.command = app.add_subcommand(
      "run",
      "Perform one complete run, as the window's Start button does, and write its log "
      "to standard output (to standard error when an export takes standard output).");
  // One option per entry of Knobs(), so a knob added to that table appears here and in AddSweep
  // without a change to either. The callback keeps a reference to the table entry and runs during
  // parsing, so the entries have to outlive the parse.
  for (const Knob& knob : Knobs()) {
    a.command
        ->add_option_function<std::string>(
            "--" + std::string(knob.flag),
            [&a, &knob](const std::string& v) { a.knobs[std::string(knob.flag)] = v; },
            std::string(knob.help))
        ->type_name("VALUE");
  }
  a.command
      ->add_option("--seed", a.seed,
                   "Master seed of the run, any 64-bit integer (negative ones are read as two's "
                   "complement). The same seed gives the same run. Default: from the clock, "
                   "reported on standard error.")
      ->type_name("N");
  a.command
      ->add_option("--engine", a.engine,
                   "How visits decide: literal (the neighbour walk) or fast (score differences "
                   "kept as cells change, the same decisions). Default: fast.")
      ->type_name("literal|fast");
  a.command
      ->add_option("--initial-state", a.request.initialState,
                   "Write the grid after initialisation as CSV "
                   "(x,y,group,start_group,strength,flips); - for standard output.")
      ->type_name("FILE");
  a.command
      ->add_option("--final-state", a.request.finalState,
                   "Write the grid at the end of the run as CSV, as --initial-state.")
      ->type_name("FILE");
  a.command
      ->add_option("--rounds-csv", a.request.roundsCsv,
                   "Write one row per logged round as CSV "
                   "(round,changes,entropy,freq1,freq2,freq3,freq4); - for standard output.")
      ->type_name("FILE");
  a.command->add_flag("--measures", a.request.measures,
                      "Add the spatial measures of every round to --rounds-csv (like_share,"
                      "interface,clusters1,clusters2,largest1,largest2,moran).");
  a.command
      ->add_option("--states-out", a.request.statesOut,
                   "Write every round's grid, round 0 to the last, as CSV (round,x,y,group), "
                   "as it is played; - for standard output.")
      ->type_name("FILE");
  a.command
      ->add_option("--frames", a.request.frames,
                   "Directory for one PNG of the map per round (round-00000.png, ...), as the "
                   "window draws it at the end of that round.")
      ->type_name("DIR");
  a.command
      ->add_option("--movie", a.request.movie,
                   "Write the rounds as a movie with the round and the groups' shares as a "
                   "caption: an animated GIF (FILE.gif) or H.264 video (FILE.mp4).")
      ->type_name("FILE");
  a.command
      ->add_option("--result", a.request.result,
                   "Write the run's figures as CSV, a header and one row: the result columns of a "
                   "sweep's row (seed, rounds_run, stop_rule, …, last_change) but base_seed and "
                   "seconds; - for standard output.")
      ->type_name("FILE");
}

// Completes a.request, in which the parser has already put the file options, and returns a copy of
// it; that is why the argument is not const here as it is in the other overloads.
RunRequest ToRequest(RunArguments& a) {
  RunRequest& request = a.request;
  Settings settings;
  // Walks the table and not the map, so values are applied in table order whatever order they were
  // typed in. A knob that was not given leaves the Settings default alone.
  for (const Knob& knob : Knobs()) {
    const auto given = a.knobs.find(std::string(knob.flag));
    if (given != a.knobs.end()) knob.read(given->second, settings);
  }
  // Comes after the loop because it takes the whole Settings: called earlier, it would work from
  // defaults the user has overridden.
  request.parameters = Resolve(settings);
  // An absent --seed leaves a.seed empty, so the parser's count decides whether there is anything
  // to read. Without it request.seed keeps its initial state, which the help describes as a seed
  // from the clock.
  if (a.command->count("--seed") > 0) request.seed = SeedOption("--seed", a.seed);
  request.engine = EngineOption(a.engine);
  return request;
}

// Numbers are held as text, defaults included, so a default is read by the same code as a typed
// value and has to lie within the same bounds.
struct BenchArguments {
  CLI::App* command = nullptr;
  std::string combinations = "16";
  std::string grid = "800";
  std::string quietRounds = "300";
  std::string repeats = "3";
  std::string seed = "20261215";
  std::string format = "text";
  bool dispatch = false;
  std::string ranks = "256";
  std::string dispatchRuns = "500000";
};

// The defaults quoted in these help texts are written out separately from the initialisers in
// BenchArguments; a change to one needs the same change in the other.
void AddBench(CLI::App& app, BenchArguments& a) {
  a.command = app.add_subcommand(
      "bench",
      "Time the literal and the fast engine side by side on the same seeds; quiet rounds and "
      "the whole option grid against the cost of their raw draws; the generator against "
      "std::mt19937_64.");
  a.command
      ->add_option("--combinations", a.combinations,
                   "How many of the 800 option combinations the engines play, spread evenly "
                   "(default 16).")
      ->type_name("N");
  a.command
      ->add_option("--grid", a.grid,
                   "How many of the 800 option combinations the option-grid figure plays on one "
                   "core (default 800, all).")
      ->type_name("N");
  a.command
      ->add_option("--quiet-rounds", a.quietRounds,
                   "Rounds timed for the quiet-round comparison (default 300).")
      ->type_name("N");
  a.command
      ->add_option("--repeats", a.repeats,
                   "Timings per figure, of which the best counts (default 3).")
      ->type_name("N");
  a.command->add_option("--seed", a.seed, "Master seed of the first run (default 20261215).")
      ->type_name("N");
  a.command
      ->add_option("--format", a.format,
                   "text (default), or csv: one line per figure, name,value,unit.")
      ->type_name("text|csv");
  a.command->add_flag(
      "--dispatch", a.dispatch,
      "Time rank 0 instead: the run time of the option grid's runs (--grid), one writer's rate, "
      "and rank 0's hand-out of runs and receipt of rows against --ranks simulated ranks that "
      "return each chunk's rows at once; how many cores one rank 0 can feed.");
  a.command->add_option("--ranks", a.ranks, "Simulated ranks for --dispatch (default 256).")
      ->type_name("N");
  a.command
      ->add_option("--dispatch-runs", a.dispatchRuns,
                   "Runs handed out per --dispatch timing (default 500000).")
      ->type_name("N");
}

// Reads every option whether it was given or not. The options that only matter with --dispatch are
// therefore checked without it too.
BenchRequest ToRequest(const BenchArguments& a) {
  BenchRequest request;
  // The last two arguments are the lowest and highest count accepted, both included: --grid below
  // defaults to 800, which is its own upper bound.
  request.combinations =
      static_cast<std::size_t>(CountOption("--combinations", a.combinations, 1, 800));
  request.gridCombinations = static_cast<std::size_t>(CountOption("--grid", a.grid, 1, 800));
  // The upper bound also protects the cast: 1,000,000 fits an int, so nothing is lost. The same
  // goes for the repeats and the ranks; a higher bound would have to respect that.
  request.quietRounds =
      static_cast<int>(CountOption("--quiet-rounds", a.quietRounds, 1, 1'000'000));
  request.repeats = static_cast<int>(CountOption("--repeats", a.repeats, 1, 100));
  request.seed = SeedOption("--seed", a.seed);
  // The comparison is exact, so CSV in capitals is refused. Past this check the format is one of
  // two words, and a single bool can carry it.
  if (a.format != "text" && a.format != "csv") {
    throw BadInput("--format: " + Quote(a.format) + " is not accepted; use one of text|csv");
  }
  request.csv = a.format == "csv";
  request.dispatch = a.dispatch;
  request.ranks = static_cast<int>(CountOption("--ranks", a.ranks, 1, 1'000'000));
  request.dispatchRuns = CountOption("--dispatch-runs", a.dispatchRuns, 1, kMaxRuns);
  return request;
}

// Options with a default start with it as text, the others start empty. ToRequest does not test
// for empty strings; it asks the parser which options were given.
struct SweepArguments {
  CLI::App* command = nullptr;
  // One slot per knob, at the same index as in Knobs(). An empty optional means the option was not
  // given, which is different from a list that was given as text.
  std::vector<std::optional<std::string>> lists =
      std::vector<std::optional<std::string>>(Knobs().size());
  std::string design;
  std::string replicates = "1";
  std::string rows;
  std::string baseSeed;
  std::string out = "-";
  std::string roundsOut;
  bool measures = false;
  // Either empty or a run id followed by a directory, in that order.
  std::vector<std::string> movieOf;
  bool resume = false;
  std::string detail;
  std::string engine = "fast";
  std::string jobs;
  bool quiet = false;
  bool ordered = false;
};

void AddSweep(CLI::App& app, SweepArguments& a) {
  // A default-constructed HubSettings, used only to quote its limits in the help of --ordered, so
  // that the text follows the numbers when they change.
  constexpr HubSettings kHeld;
  a.command = app.add_subcommand(
      "sweep",
      "Play many runs: every combination of the options' value lists times --replicates, or "
      "the rows of a --design file; one CSV row per run, written as each run finishes. Under "
      "mpirun the runs are split over the ranks and rank 0 writes the output.");
  // Counts by index because k is also the slot in a.lists. The callback takes k by value: it runs
  // during parsing, when this loop and its variable are long gone, and a reference would dangle.
  for (std::size_t k = 0; k < Knobs().size(); ++k) {
    const Knob& knob = Knobs()[k];
    std::string help = std::string(knob.help) + "; a comma-separated list of values";
    // These two tests only extend the help text; the list itself is stored unread. An inclusive
    // range such as 10:5:20 stands for 10, 15 and 20.
    if (knob.ranges) help += " or START:STEP:END ranges (inclusive)";
    if (knob.window) help += ", or all (the window's items)";
    a.command
        ->add_option_function<std::string>(
            "--" + std::string(knob.flag), [&a, k](const std::string& v) { a.lists[k] = v; }, help)
        ->type_name("LIST");
  }
  a.command
      ->add_option("--replicates", a.replicates,
                   "Runs per combination (or per design row), each with its own seed (default 1).")
      ->type_name("R");
  a.command
      ->add_option("--design", a.design,
                   "CSV design file (- for standard input): a header naming options (rounds,"
                   "area,dim-size,dist-stress,distance-par,impact,threshold,grid,radius,"
                   "minority,strength-max), then one run per row; options without a column keep "
                   "their defaults, or the one value given beside it (--grid 20).")
      ->type_name("FILE");
  a.command
      ->add_option("--rows", a.rows,
                   "Play only the run ids I to J-1 (0-based; either side may be left out), e.g. "
                   "one slice per job of a job array; several ranges separated by commas "
                   "(0:100,500:600) play them all.")
      ->type_name("I:J[,I:J...]");
  a.command
      ->add_option("--base-seed", a.baseSeed,
                   "Base seed of the sweep; run i is seeded with "
                   "SplitMix64(SplitMix64(base) XOR i), written in its row. Default: from the "
                   "clock, reported on standard error.")
      ->type_name("N");
  a.command
      ->add_option("--out", a.out,
                   "Output CSV file (default -, standard output). It is locked while the "
                   "sweep writes it.")
      ->type_name("FILE");
  a.command
      ->add_option("--rounds-out", a.roundsOut,
                   "One CSV of every run's rounds (run_id,round,changes,entropy,freq1..4,group1,"
                   "group2), written, locked and continued as --out.")
      ->type_name("FILE");
  a.command->add_flag("--measures", a.measures,
                      "Add the spatial measures of every round to --rounds-out (like_share,"
                      "interface,clusters1,clusters2,largest1,largest2,moran).");
  // The parser insists on two values after the option, and ToRequest relies on that when it
  // indexes a.movieOf[0] and a.movieOf[1] without looking at the size.
  a.command
      ->add_option("--movie-of", a.movieOf,
                   "Play nothing new: replay run RUN_ID of the sweep's --out file from its row "
                   "(options and seed) and write its frames (round-00000.png, ...) and movie "
                   "(run-RUN_ID.mp4) into DIR.")
      ->expected(2)
      ->type_name("RUN_ID DIR");
  a.command->add_flag(
      "--resume", a.resume,
      "Continue the --out file: check its rows, skip the runs it holds, redo a half-written "
      "last row.");
  a.command
      ->add_option("--detail", a.detail,
                   "Directory for each run's round table and final grid (CSV) and its map and "
                   "evolution chart (PNG).")
      ->type_name("DIR");
  a.command->add_option("--engine", a.engine, "literal or fast (default fast).")
      ->type_name("literal|fast");
  a.command->add_option("--jobs", a.jobs, "Threads per process (default: all cores).")
      ->type_name("N");
  a.command->add_flag("--quiet,-q", a.quiet, "No progress bar and no seed report.");
  // The shift by 20 turns bytes into whole MiB for the reader: 67,108,864 bytes would be shown as
  // 64.
  a.command->add_flag(
      "--ordered", a.ordered,
      "Write the rows in run-id order: a row waits until every earlier run's row is written, and "
      "at most " +
          std::to_string(kHeld.window) +
          " runs are handed out beyond the earliest unfinished one (threads and ranks wait while "
          "that window is full), so at most " +
          std::to_string(kHeld.window) + " rows, and " + std::to_string(kHeld.windowBytes >> 20) +
          " MiB of rows and rounds, are held back (fewer runs go out ahead when rows are long). "
          "With --resume the runs are completed and then the whole --out file is rewritten in "
          "run-id order.");
}

// Besides converting single values it checks options against each other, so those checks stand
// after the fields they compare have been filled.
SweepRequest ToRequest(const SweepArguments& a) {
  SweepRequest request;
  request.lists = a.lists;
  // Tells an option that was typed from one left at its default. Optional fields are assigned only
  // when this holds, so the commands can still see that something was not asked for.
  const auto given = [&](const char* option) { return a.command->count(option) > 0; };
  if (given("--design")) request.design = a.design;
  request.replicates = CountOption("--replicates", a.replicates, 1, kMaxRuns);
  if (given("--rows")) request.rows = a.rows;
  if (given("--base-seed")) request.baseSeed = SeedOption("--base-seed", a.baseSeed);
  request.out = a.out;
  if (given("--rounds-out")) request.roundsOut = a.roundsOut;
  request.measures = a.measures;
  // The measures are extra columns of the rounds table, so without that table there is nowhere to
  // put them. This has to follow the assignment of roundsOut, or it would refuse every use of
  // --measures.
  if (request.measures && !request.roundsOut) {
    throw BadInput("--measures: adds the measures of every round to --rounds-out; name that file");
  }
  // Run ids count from 0, so with at most kMaxRuns runs the highest id is kMaxRuns - 1.
  if (given("--movie-of")) {
    request.movieOf =
        MovieOfRequest{CountOption("--movie-of", a.movieOf[0], 0, kMaxRuns - 1), a.movieOf[1]};
  }
  request.resume = a.resume;
  if (given("--detail")) request.detail = a.detail;
  request.engine = EngineOption(a.engine);
  // Without --jobs the field is left as SweepRequest has it, rather than being set to a number
  // here; the help gives that case as all cores. The bound of 4096 fits an int.
  if (given("--jobs")) request.jobs = static_cast<int>(CountOption("--jobs", a.jobs, 1, 4096));
  request.quiet = a.quiet;
  request.ordered = a.ordered;
  // Rows already sent to standard output cannot be read back. As --out defaults to "-", this also
  // refuses --resume given with no --out at all.
  if (request.resume && request.out == "-") {
    throw BadInput("--resume: continues an output file; name it with --out");
  }
  // Two tables on one stream would mix their rows. An unset roundsOut does not compare equal to
  // "-", so the test only bites when both outputs are really standard output.
  if (request.roundsOut == "-" && request.out == "-") {
    throw BadInput("--rounds-out: standard output is taken by --out; send one of them to a file");
  }
  return request;
}

// --where, as summarize and plot take it: the runs kept, by conditions on their options.
void AddWhere(CLI::App& command, std::vector<std::string>& where) {
  // An option bound to a vector would otherwise take every word up to the next option. With extra
  // arguments off, '--where grid=20 sweep.csv' leaves sweep.csv to be the input file, and TakeAll
  // gathers the repeated conditions in one list.
  command
      .add_option("--where", where,
                  "Keep only the runs whose options meet CONDITION; repeat it, all must hold. "
                  "NAME=VALUE, NAME!=VALUE, NAME<VALUE, <=, >, >=, or NAME=A|B|C, with any "
                  "option and its own spellings (minority=30%, distance-par=nb).")
      ->type_name("CONDITION")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The values of --boot and --seed carry defaults although they only serve the bootstrap; whether
// the user typed them is asked of the parser, not read from these fields.
struct SummarizeArguments {
  CLI::App* command = nullptr;
  std::string sweep;
  std::string by, columns, out, plot, report, rounds;
  std::vector<std::string> where;
  std::string ci = "t";
  std::string boot = "2000";
  std::string seed = "1";
};

void AddSummarize(CLI::App& app, SummarizeArguments& a) {
  a.command = app.add_subcommand(
      "summarize",
      "Group a sweep's runs into cells by their options: the end share of group 2, the rounds "
      "run and the round of the last change with their means, 95 % intervals (within the "
      "quantity's range; 'degenerate' where every run is equal) and quantiles, outcome "
      "fractions with 95 % Wilson intervals, stop rules counted; as a table, a heatmap and an "
      "HTML report.");
  // A name without dashes makes this a positional argument. As it is required, ToRequest can copy
  // it without asking whether it was given.
  a.command->add_option("sweep", a.sweep, "A sweep's output CSV (- for standard input).")
      ->required()
      ->type_name("SWEEP.csv");
  a.command
      ->add_option("--by", a.by,
                   "Options to group by, comma-separated (default: every option that varies "
                   "in the file).")
      ->type_name("LIST");
  a.command
      ->add_option("--columns", a.columns,
                   "Only these figure columns, comma-separated, in this order, after the "
                   "grouping options (runs, share2_mean, share2_lo, share2_hi, ..., won, "
                   "extinct, ...); default: all of them.")
      ->type_name("LIST");
  a.command
      ->add_option("--out", a.out,
                   "Write the table as CSV (- for standard output); without it the table is "
                   "printed aligned.")
      ->type_name("FILE");
  a.command
      ->add_option("--plot", a.plot,
                   "Draw a heatmap of the mean end share of group 2 (.png or .svg).")
      ->type_name("FILE");
  a.command
      ->add_option("--report", a.report,
                   "Write one self-contained HTML page: provenance, the table, heatmaps.")
      ->type_name("FILE");
  a.command
      ->add_option("--rounds", a.rounds,
                   "The sweep's --rounds-out table: the report adds the mean share round by "
                   "round.")
      ->type_name("ROUNDS.csv");
  AddWhere(*a.command, a.where);
  a.command
      ->add_option("--ci", a.ci,
                   "How the means' 95 % intervals are found: t (Student t held within the "
                   "quantity's range; the default) or bootstrap (BCa percentiles of resampled "
                   "means, which stay within the values' range).")
      ->type_name("t|bootstrap");
  a.command
      ->add_option("--boot", a.boot,
                   "Bootstrap resamples of each cell's runs (default 2000; with --ci bootstrap).")
      ->type_name("N");
  a.command
      ->add_option("--seed", a.seed,
                   "Seed of the bootstrap (default 1): the same seed gives the same intervals.")
      ->type_name("S");
}

// Grouping options and columns are only split into names here, with no check that such names
// exist.
SummarizeRequest ToRequest(const SummarizeArguments& a) {
  SummarizeRequest request;
  request.sweep = a.sweep;
  const auto given = [&](const char* option) { return a.command->count(option) > 0; };
  // Splits at commas and keeps what stands between them as it is, spaces included. "a,,b" gives
  // three names, the middle one empty, while a trailing comma as in "a,b," adds nothing.
  const auto names = [](const std::string& text) {
    std::vector<std::string> list;
    std::string name;
    std::istringstream fields(text);
    while (std::getline(fields, name, ','))
      list.push_back(name);
    return list;
  };
  if (given("--by")) request.by = names(a.by);
  if (given("--columns")) request.columns = names(a.columns);
  if (given("--out")) request.out = a.out;
  if (given("--plot")) request.plot = a.plot;
  if (given("--report")) request.report = a.report;
  if (given("--rounds")) request.rounds = a.rounds;
  request.where = a.where;
  // Needed before the next step, which takes anything other than t to mean the bootstrap; without
  // it a misspelt method would silently select that one.
  if (a.ci != "t" && a.ci != "bootstrap") {
    throw BadInput("--ci: " + Quote(a.ci) + " is not accepted; use t or bootstrap");
  }
  request.ci.method = a.ci == "t" ? IntervalMethod::T : IntervalMethod::Bootstrap;
  // Read for both methods. With t and no --boot the text is the default 2000, which lies within
  // the bounds and so passes.
  request.ci.resamples = CountOption("--boot", a.boot, 100, 1'000'000);
  request.ci.seed = SeedOption("--seed", a.seed);
  // Refuses bootstrap settings that would have no effect on t intervals. Only options actually
  // typed count, so the defaults never trigger it; when both were typed the message names --boot.
  if (request.ci.method == IntervalMethod::T && (given("--boot") || given("--seed"))) {
    throw BadInput(std::string(given("--boot") ? "--boot" : "--seed") +
                   ": the bootstrap's; add --ci bootstrap");
  }
  return request;
}

// The parser guarantees file, y and out, since they are required. An empty x, colour, facet or
// range means not given, and ToRequest then leaves the matching field of the request alone.
struct PlotArguments {
  CLI::App* command = nullptr;
  std::string file, y, x, colour, facet, kind = "line", range, scales = "shared", out;
  std::vector<std::string> where;
  bool logX = false;
};

void AddPlot(CLI::App& app, PlotArguments& a) {
  a.command = app.add_subcommand(
      "plot",
      "Draw a figure of a summary: any numeric column against an option, coloured and faceted "
      "by others, with its intervals; or the runs' own values per cell. Each figure's caption "
      "gives the settings held fixed, the runs per cell and the version.");
  a.command
      ->add_option("file", a.file,
                   "A sweep's rows (summarised on the way, as summarize does) or a summary CSV.")
      ->required()
      ->type_name("FILE");
  a.command
      ->add_option("--y", a.y,
                   "The value drawn: a numeric column of the summary (share2_mean, grew, "
                   "extinct, won, shrank, rounds_mean, ...); <name>_lo and <name>_hi are drawn "
                   "as its interval. For hist, ecdf and violin: a column of the rows, or share2.")
      ->required()
      ->type_name("COLUMN");
  a.command
      ->add_option("--x", a.x,
                   "The option along x (default: the varying option with the most values); "
                   "numeric options are spaced by value.")
      ->type_name("OPTION");
  a.command
      ->add_option("--color", a.colour,
                   "The option whose values are coloured series (at most 8); a heatmap's rows.")
      ->type_name("OPTION");
  a.command
      ->add_option("--facet", a.facet,
                   "Options whose values are panels, comma-separated; the panels wrap into a "
                   "grid a page wide. Options that vary and have no place are pooled (from rows) "
                   "and named in the caption.")
      ->type_name("OPTION[,OPTION]");
  // The same PlotKindNames() text appears in the refusal in ToRequest, so the help and the error
  // list the same kinds.
  a.command->add_option("--kind", a.kind, "What to draw (default line).")
      ->type_name(PlotKindNames());
  a.command->add_flag("--log-x", a.logX, "A log scale along x (its values must be above 0).");
  AddWhere(*a.command, a.where);
  a.command
      ->add_option("--range", a.range,
                   "The values' range (a heatmap's colour scale); default: fitted to the data.")
      ->type_name("LO:HI");
  a.command
      ->add_option("--scales", a.scales,
                   "shared: one value axis for all panels (default); free: each its own.")
      ->type_name("shared|free");
  a.command->add_option("--out", a.out, "The figure: .png (300 dpi), .svg or .pdf.")
      ->required()
      ->type_name("FILE");
}

// Converts what can be judged from the command line alone. Column and option names pass through as
// typed, since checking them takes the input file.
PlotRequest ToRequest(const PlotArguments& a) {
  PlotRequest request;
  request.file = a.file;
  request.y = a.y;
  request.out = a.out;
  const auto given = [&](const char* option) { return a.command->count(option) > 0; };
  if (given("--x")) request.x = a.x;
  if (given("--color")) request.colour = a.colour;
  // Splits at commas in the same way as the name lists of summarize: the panels keep the order in
  // which the options were typed.
  if (given("--facet")) {
    std::istringstream list(a.facet);
    for (std::string name; std::getline(list, name, ',');)
      request.facets.push_back(name);
  }
  // An unknown name yields an empty result, which has to be tested before the value is taken out
  // below.
  const auto kind = PlotKindNamed(a.kind);
  if (!kind) {
    throw BadInput("--kind: " + Quote(a.kind) + " is not accepted; use one of " + PlotKindNames());
  }
  request.kind = *kind;
  request.logX = a.logX;
  request.where = a.where;
  if (given("--range")) {
    // The first colon separates the two numbers: in 0.2:0.8 it is at index 3, so lo is read from
    // the first three characters and hi from index 4 onwards.
    const auto colon = a.range.find(':');
    double lo = 0.0, hi = 0.0;
    // The order of the tests matters. Without a colon, find returns npos and colon + 1 would wrap
    // round to 0, so the comparison with npos must come first. The finite test turns away
    // infinities and NaN, and lo < hi refuses both a reversed range such as 0.8:0.2 and an empty
    // one such as 1:1.
    const bool read = colon != std::string::npos &&
                      ParseNumber(std::string_view(a.range).substr(0, colon), lo) &&
                      ParseNumber(std::string_view(a.range).substr(colon + 1), hi) &&
                      std::isfinite(lo) && std::isfinite(hi) && lo < hi;
    if (!read) {
      throw BadInput("--range: " + Quote(a.range) +
                     " is not accepted; use LO:HI, two numbers with LO below HI");
    }
    request.range = std::pair{lo, hi};
  }
  // Checked here because the next step keeps only whether the word was free; any other word would
  // otherwise pass for shared.
  if (a.scales != "shared" && a.scales != "free") {
    throw BadInput("--scales: " + Quote(a.scales) + " is not accepted; use shared or free");
  }
  request.freeScales = a.scales == "free";
  return request;
}

// There is no ToRequest for this struct: both fields are required and go to the command as typed,
// so Dispatch hands them over directly.
struct MergeArguments {
  CLI::App* command = nullptr;
  std::vector<std::string> shards;
  std::string out;
};

void AddMerge(CLI::App& app, MergeArguments& a) {
  a.command = app.add_subcommand(
      "merge",
      "Merge the outputs of one sweep's slices (shards) into one output in run-id order. The "
      "shards must share one design and base seed (by their manifests <shard>.json where "
      "present, and by their rows) and hold whole rows only; a run's repeated row is dropped, "
      "two different rows of one run are refused. Reports the runs missing as --rows ranges. "
      "When every shard has a manifest, writes <out>.json beside the output: the shards' sweep, "
      "merged. Memory stays bounded: a shard not in run-id order is sorted in blocks on scratch "
      "files.");
  // A positional argument bound to a vector takes the words up to the next option, so 'merge a.csv
  // b.csv --out all.csv' gives two shards, in the order typed.
  a.command->add_option("shards", a.shards, "The shards: outputs of sweeps (--out files).")
      ->required()
      ->type_name("SHARD...");
  a.command
      ->add_option("--out", a.out,
                   "The merged output, a regular file: written whole once every shard has been "
                   "checked and merged, or not at all.")
      ->required()
      ->type_name("FILE");
}

// Holds the options of all design methods together. Which of them suit the chosen method is
// settled in ToRequest, where the method is known.
struct DesignArguments {
  CLI::App* command = nullptr;
  std::string method;
  std::vector<std::string> factors;
  std::string samples;
  std::string levels = "4";
  std::string seed = "1";
  bool maximin = false;
  bool scramble = false;
  std::string spread;
  bool secondOrder = false;
  std::string out = "-";
};

void AddDesign(CLI::App& app, DesignArguments& a) {
  a.command = app.add_subcommand(
      "design",
      "Write a sampling design as CSV for sweep --design (one run per row, the factors' values "
      "as the options take them), and beside it <out>.json: the method, factors, samples, "
      "levels, seed and version. The same arguments give the same bytes.");
  a.command
      ->add_option("--method", a.method,
                   "factorial: every combination of --levels levels; lhs: a Latin hypercube of "
                   "--samples points; sobol: the first --samples points of a Sobol' sequence; "
                   "morris: --samples trajectories of k + 1 rows on a --levels grid; saltelli: "
                   "--samples base samples of k + 2 rows (2k + 2 with --second-order) for Sobol' "
                   "indices.")
      ->required()
      ->type_name(DesignMethodNames());
  // Bound to a vector, so repeated factors add up in the order typed. This command has no
  // positional argument that the option could swallow, so it does not need the restriction
  // AddWhere sets.
  a.command
      ->add_option("--factor", a.factors,
                   "A factor: a run option (by its flag name) or any other name, over LO:HI, "
                   "LO:HI:int (whole numbers), LO:HI:log (log scale; LO > 0), or a list a|b|c; "
                   "e.g. dist-stress=0.5:5, radius=2:15:int, minority=10%:40%, impact=d|d^2. "
                   "Repeat for each factor.")
      ->required()
      ->type_name("NAME=RANGE");
  a.command
      ->add_option("--samples", a.samples,
                   "Points (lhs, sobol), trajectories (morris) or base samples (saltelli).")
      ->type_name("N");
  a.command
      ->add_option("--levels", a.levels,
                   "Levels per numeric factor (factorial; a list keeps its own) or of Morris's "
                   "grid (even; default 4).")
      ->type_name("P");
  a.command->add_option("--seed", a.seed, "Seed of the random draws (default 1).")->type_name("S");
  a.command->add_flag("--maximin", a.maximin,
                      "lhs: of 32 hypercubes, keep the one whose closest two points are farthest "
                      "apart (at most 5000 points).");
  a.command->add_flag("--scramble", a.scramble,
                      "sobol, saltelli: scramble the sequence (a random linear scramble and "
                      "digital shift, from --seed).");
  a.command
      ->add_option("--spread", a.spread,
                   "morris: draw M candidate trajectories and keep the --samples most spread "
                   "(Campolongo's distance).")
      ->type_name("M");
  a.command->add_flag("--second-order", a.secondOrder,
                      "saltelli: add the rows that second-order indices (S2) need.");
  a.command
      ->add_option("--out", a.out,
                   "The design CSV (default -, standard output, without the record); "
                   "<out>.json is written beside a file.")
      ->type_name("FILE");
}

// Settles the method first, since nearly every later check depends on it: which options are
// required, which are refused and what the levels may be.
DesignCommandRequest ToRequest(const DesignArguments& a) {
  DesignCommandRequest request;
  DesignRequest& design = request.design;
  const auto method = DesignMethodNamed(a.method);
  if (!method) {
    throw BadInput("--method: " + Quote(a.method) + " is not accepted; use one of " +
                   DesignMethodNames());
  }
  design.method = *method;
  for (const std::string& factor : a.factors) {
    // ParseFactor does not know which option its text came from. The problem is raised again with
    // the option's name in front, and as bad input whatever kind it had.
    try {
      design.factors.push_back(ParseFactor(factor));
    } catch (const Problem& problem) {
      throw BadInput("--factor " + std::string(problem.what()));
    }
  }
  const auto given = [&](const char* option) { return a.command->count(option) > 0; };
  // A factorial design gets its size from the factors and their levels, so a sample count would
  // contradict it. For the other methods there is no default, and the count has to be typed.
  const bool takesSamples = design.method != DesignMethod::Factorial;
  if (takesSamples && !given("--samples")) {
    throw BadInput("--samples: the " + a.method + " design needs its number of samples");
  }
  if (!takesSamples && given("--samples")) {
    throw BadInput(
        "--samples: a factorial design has every combination of --levels; leave "
        "--samples out");
  }
  // For a factorial design a.samples is empty at this point, and reading it would fail; the field
  // keeps its initial value instead.
  if (takesSamples) design.samples = CountOption("--samples", a.samples, 1, kMaxDesignRows);
  // Read for every method, including those that do not use levels: the default of 4 passes, and a
  // typed value outside the bounds is refused in any case.
  design.levels = static_cast<int>(CountOption("--levels", a.levels, 2, kMaxLevels));
  design.seed = SeedOption("--seed", a.seed);
  design.maximin = a.maximin;
  design.scramble = a.scramble;
  design.secondOrder = a.secondOrder;
  if (given("--spread")) design.spread = CountOption("--spread", a.spread, 2, kMaxSpreadCandidates);
  // Refuses an option that the chosen method would ignore. An option that belongs to a single
  // method passes that method twice, and the message then leaves out the "and" part.
  const auto only = [&](bool set, const char* option, DesignMethod m1, DesignMethod m2) {
    if (set && design.method != m1 && design.method != m2) {
      throw BadInput(std::string(option) + ": applies to " + std::string(DesignMethodName(m1)) +
                     (m1 != m2 ? " and " + std::string(DesignMethodName(m2)) : "") +
                     " designs only");
    }
  };
  only(a.maximin, "--maximin", DesignMethod::Lhs, DesignMethod::Lhs);
  only(a.scramble, "--scramble", DesignMethod::Sobol, DesignMethod::Saltelli);
  only(given("--spread"), "--spread", DesignMethod::Morris, DesignMethod::Morris);
  only(a.secondOrder, "--second-order", DesignMethod::Saltelli, DesignMethod::Saltelli);
  // Trajectories are picked from the candidates, so 10 candidates cannot yield 20. The check above
  // has already limited --spread to morris, a method that requires --samples, so both numbers were
  // typed and a.samples is not empty in the message.
  if (given("--spread") && design.spread < design.samples) {
    throw BadInput("--spread: " + a.spread + " candidates cannot give " + a.samples +
                   " trajectories; draw at least as many as --samples");
  }
  // Morris's usual step on p levels is p / (2(p - 1)). For p = 4 that is 2/3, which leads from one
  // grid level (0, 1/3, 2/3, 1) to another; for p = 5 it is 5/8, which is no multiple of the
  // spacing 1/4.
  if (design.method == DesignMethod::Morris && design.levels % 2 != 0) {
    throw BadInput("--levels: Morris's grid needs an even number of levels (4 is usual), not " +
                   a.levels);
  }
  // The result is dropped: the call is made for the Problem it may throw, so that a design it
  // refuses is reported as bad input under --method before the command starts. It has to come
  // last, when the request's design is complete.
  try {
    DesignRows(design);
  } catch (const Problem& problem) {
    throw BadInput("--method " + a.method + ": " + problem.what());
  }
  request.out = a.out;
  return request;
}

// The parser guarantees design, rows and response. The remaining empty strings mean not given, and
// the command sees them as unset fields.
struct AnalyzeArguments {
  CLI::App* command = nullptr;
  std::string design, rows, response, method;
  std::string boot = "1000";
  std::string seed = "1";
  std::string jobs;
  std::string out, plot, report;
};

void AddAnalyze(CLI::App& app, AnalyzeArguments& a) {
  a.command = app.add_subcommand(
      "analyze",
      "Sensitivity indices of a response over a design's factors, with 95 % intervals: Morris's "
      "mu, mu* and sigma; Sobol' S1 and ST (S2 with second order); or partial rank "
      "correlations. A point's response is the mean of its rows (replicates); the share of the "
      "variance within points is reported as replicate noise.");
  a.command
      ->add_option("--design", a.design,
                   "The design CSV that `design` wrote (- for "
                   "standard input).")
      ->required()
      ->type_name("FILE");
  a.command
      ->add_option("--rows", a.rows,
                   "A sweep's rows, or any CSV with the design's factor columns and the response "
                   "(- for standard input); rows are matched to points by their factor values.")
      ->required()
      ->type_name("FILE");
  a.command
      ->add_option("--response", a.response,
                   "The response column, e.g. end_group2, rounds_run, total_changes.")
      ->required()
      ->type_name("COLUMN");
  a.command
      ->add_option("--method", a.method,
                   "Default: from the design's record (morris for morris, sobol for saltelli, "
                   "prcc for the others).")
      ->type_name(AnalysisMethodNames());
  a.command->add_option("--boot", a.boot, "Bootstrap resamples for the intervals (default 1000).")
      ->type_name("N");
  a.command->add_option("--seed", a.seed, "Seed of the bootstrap (default 1).")->type_name("S");
  // Only a thread count for the bootstrap. The help promises intervals that do not depend on it,
  // so a change to the bootstrap has to keep its draws independent of how work is split over
  // threads.
  a.command
      ->add_option("--jobs", a.jobs,
                   "Threads of the bootstrap (default: all cores); the intervals do not depend "
                   "on it.")
      ->type_name("N");
  a.command
      ->add_option("--out", a.out,
                   "Write the indices as CSV (measure,factor,value,lo,hi; - for standard output); "
                   "without it they are printed as a table.")
      ->type_name("FILE");
  a.command
      ->add_option("--plot", a.plot,
                   "Draw the mu*-sigma plane (morris) or bars of the indices with their "
                   "intervals (.png or .svg).")
      ->type_name("FILE");
  a.command->add_option("--report", a.report, "Write one self-contained HTML page.")
      ->type_name("FILE");
}

// Unlike summarize, which accepts --boot and --seed only with one of its methods, this takes them
// with any method.
AnalyzeRequest ToRequest(const AnalyzeArguments& a) {
  AnalyzeRequest request;
  request.design = a.design;
  request.rows = a.rows;
  request.response = a.response;
  const auto given = [&](const char* option) { return a.command->count(option) > 0; };
  // When --method is absent the field stays empty, which leaves the choice to the design's record
  // as the help describes. An empty result after a lookup means something else, an unknown name,
  // and is refused at once so that the two cannot be confused.
  if (given("--method")) {
    request.method = AnalysisMethodNamed(a.method);
    if (!request.method) {
      throw BadInput("--method: " + Quote(a.method) + " is not accepted; use one of " +
                     AnalysisMethodNames());
    }
  }
  // Accepts as few as 10 resamples, where summarize asks for at least 100.
  request.bootstrap.resamples = CountOption("--boot", a.boot, 10, 1'000'000);
  request.bootstrap.seed = SeedOption("--seed", a.seed);
  if (given("--jobs")) {
    request.bootstrap.threads = static_cast<int>(CountOption("--jobs", a.jobs, 1, 4096));
  }
  if (given("--out")) request.out = a.out;
  if (given("--plot")) request.plot = a.plot;
  if (given("--report")) request.report = a.report;
  return request;
}

// Returns an exit code when the command line was understood, and throws for bad input. A new
// subcommand has to be entered here several times: its struct and Add call, the list in the
// unknown-command message, the loop that refuses empty values, and the call that runs it.
int Dispatch(int argc, const char* const* argv, const Streams& streams) {
  CLI::App app(
      "Trelvane: a two-group opinion model on a torus (50 x 50 in the window), run without a "
      "window.",
      std::string(kProgram));
  // Exactly one subcommand must be given, so at most one of the parsed() branches further down is
  // taken and their order does not affect the result.
  app.require_subcommand(1);
  app.fallthrough(false);
  app.set_version_flag("--version", "trelvane-cli " + std::string(Version()),
                       "Print the version (and the commit it was built from) and exit.");
  // This struct and the ones below must live in this scope and not in an inner one: the parser
  // holds references to their fields, and the values are read after parsing.
  RunArguments run;
  AddRun(app, run);
  BenchArguments bench;
  AddBench(app, bench);
  SweepArguments sweep;
  AddSweep(app, sweep);
  SummarizeArguments summarize;
  AddSummarize(app, summarize);
  PlotArguments plot;
  AddPlot(app, plot);
  MergeArguments merge;
  AddMerge(app, merge);
  DesignArguments design;
  AddDesign(app, design);
  AnalyzeArguments analyze;
  AddAnalyze(app, analyze);

  // Catches a mistyped command before the parser does, so that the message can list the valid
  // ones. A first word starting with '-' is left to the parser, as --help and --version are; so is
  // an empty command line. An empty first argument starts with the terminating zero and is treated
  // as an unknown command.
  if (argc > 1 && argv[1][0] != '-') {
    // The filter that accepts everything is needed: without one, CLI11 returns the subcommands
    // that were parsed, and nothing has been parsed yet.
    const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
    const bool known = std::any_of(commands.begin(), commands.end(),
                                   [&](const CLI::App* c) { return c->check_name(argv[1]); });
    if (!known) {
      throw BadInput("unknown command " + Quote(argv[1]) +
                     "; use one of run, sweep, merge, summarize, plot, bench, design, analyze");
    }
  }
  // CLI11 reports requests for help and the version as exceptions too, of types derived from
  // ParseError. Their handlers must stand before the general one, or --help would be reported as
  // bad input. They print through app.exit to the caller's streams, not to the process's own.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, streams.out, streams.err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, streams.out, streams.err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, streams.out, streams.err);
  } catch (const CLI::ParseError& e) {
    // The parser's message quotes arguments as given: escaped and cut like any user text.
    throw BadInput(Escaped(e.what(), 200) + " (see " + std::string(kProgram) + " --help)");
  }
  // Runs before any ToRequest, so the conversions are reached only once RefuseEmptyValues has let
  // the command's options through. The commands are listed by hand, and one left out here would
  // skip that step.
  for (const CLI::App* command : {run.command, bench.command, sweep.command, summarize.command,
                                  plot.command, merge.command, design.command, analyze.command}) {
    if (command->parsed()) RefuseEmptyValues(*command);
  }
  if (run.command->parsed()) RunCommand(ToRequest(run), streams);
  if (sweep.command->parsed()) {
    // ToRequest sees only the parsed options, so the command line is added here from argv. It is
    // kept whole, with the program name as its first entry.
    SweepRequest request = ToRequest(sweep);
    request.commandLine.assign(argv, argv + argc);
    // Tested after the conversion, so a replay passes the same checks of its options as a sweep
    // does before the two part ways.
    if (request.movieOf) {
      MovieOfCommand(request, streams);
    } else {
      SweepCommand(request, streams);
    }
  }
  if (summarize.command->parsed()) {
    SummarizeRequest request = ToRequest(summarize);
    request.commandLine.assign(argv, argv + argc);
    SummarizeCommand(request, streams);
  }
  if (plot.command->parsed()) PlotCommand(ToRequest(plot), streams);
  if (merge.command->parsed()) {
    // The braces fill the request by position: shards, output, command line. Reordering the fields
    // of that struct would need the same reordering here.
    MergeCommand({merge.shards, merge.out, std::vector<std::string>(argv, argv + argc)}, streams);
  }
  if (design.command->parsed()) {
    DesignCommandRequest request = ToRequest(design);
    request.commandLine.assign(argv, argv + argc);
    DesignCommand(request, streams);
  }
  if (analyze.command->parsed()) AnalyzeCommand(ToRequest(analyze), streams);
  // Bench alone hands back an exit code of its own. For the other commands a failure can only come
  // out as an exception, and reaching the end means kExitOk.
  if (bench.command->parsed()) return BenchCommand(ToRequest(bench), streams.out);
  return kExitOk;
}

}  // namespace

// The boundary where exceptions become exit codes. It handles Problem, whose kind chooses the
// code, and running out of memory; an exception of any other type goes on to the caller.
int CliMain(int argc, const char* const* argv, const Streams& streams) {
  try {
    return Dispatch(argc, argv, streams);
  } catch (const Problem& problem) {
    // Goes to the error stream, so that a table being written to standard output is not mixed with
    // the message.
    streams.err << kProgram << ": " << Wording(problem) << '\n';
    return ExitCodeOf(problem.kind());
  } catch (const std::bad_alloc&) {
    // Where a command does not say what it was asked, memory is still an error, not an abort.
    const Problem problem = Exhausted("not enough memory for what was asked; ask for less");
    streams.err << kProgram << ": " << Wording(problem) << '\n';
    return ExitCodeOf(problem.kind());
  }
}

// For callers that have no input to offer: a command told to read standard input with "-" meets
// the end of the input at once.
int CliMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // A named object and not a temporary inside the braces, so that the stream exists for the whole
  // of the call that reads from it.
  std::istringstream nothing;
  return CliMain(argc, argv, Streams{nothing, out, err});
}

}  // namespace trelvane
