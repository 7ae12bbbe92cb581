// The headless program: its commands, callable in-process. Each command throws a Problem for
// anything it cannot do; CliMain reports it in one line and returns its exit code.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/error.h"
#include "model/parameters.h"
#include "model/run.h"
#include "study/sampling.h"
#include "study/sensitivity.h"
#include "study/summary.h"

namespace trelvane {

// The standard streams of a command.
struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

struct RunRequest {
  Parameters parameters;
  std::optional<uint64_t> seed;  // none: drawn from the clock and reported
  Engine engine = Engine::Fast;
  std::string initialState;  // output paths ("-": standard output); empty for none
  std::string finalState;
  std::string roundsCsv;
  bool measures = false;  // the spatial measures of every round in --rounds-csv
  std::string statesOut;  // every round's grid as round,x,y,group
  std::string frames;     // a folder for one picture of the map per round
  std::string movie;      // the rounds as an animated GIF or an MP4
  std::string result;
};

// One complete run: the log to standard output, or to standard error when an export takes
// standard output.
void RunCommand(const RunRequest& request, const Streams& streams);

struct BenchRequest {
  std::size_t combinations = 16;
  std::size_t gridCombinations = 800;
  uint64_t seed = 20261215;
  int quietRounds = 300;
  int repeats = 3;
  bool csv = false;  // one line per figure: name,value,unit
  // Rank 0's capacity instead: its hand-out and receipt of rows against simulated ranks.
  bool dispatch = false;
  int ranks = 256;
  int64_t dispatchRuns = 500'000;
};

// Times the literal and the fast engine on the same seeds, rounds and the whole option grid
// against the cost of their raw draws, and the generator against the standard library's.
int BenchCommand(const BenchRequest& request, std::ostream& out);

// A run of a sweep to show again: its id, and the folder for its frames and movie.
struct MovieOfRequest {
  int64_t runId = 0;
  std::string dir;
};

struct SweepRequest {
  std::vector<std::optional<std::string>> lists;  // value lists per knob (Knobs() order), if given
  std::optional<std::string> design;              // design file ("-": standard input)
  int64_t replicates = 1;
  std::optional<std::string> rows;   // "I:J", or several separated by commas
  std::optional<uint64_t> baseSeed;  // none: from the clock
  std::string out = "-";
  std::optional<std::string> roundsOut;   // the long table of every run's rounds
  bool measures = false;                  // with the spatial measures of every round
  std::optional<MovieOfRequest> movieOf;  // replay one run of --out instead of playing the sweep
  bool resume = false;
  std::optional<std::string> detail;  // directory for per-run files
  Engine engine = Engine::Fast;
  int jobs = 0;  // 0: all cores
  bool quiet = false;
  bool ordered = false;                  // rows in run-id order
  std::vector<std::string> commandLine;  // as given, for the manifest
};

// Plays the runs of a sweep and writes one row per run as each finishes.
void SweepCommand(const SweepRequest& request, const Streams& streams);
// Replays the run `request.movieOf` names from its row in `request.out`, and writes its frames
// and movie.
void MovieOfCommand(const SweepRequest& request, const Streams& streams);

struct MergeRequest {
  std::vector<std::string> shards;       // sweep outputs
  std::string out;                       // the merged output, a file
  std::vector<std::string> commandLine;  // as given, for the manifest beside --out
};

// Merges the shards of one sweep into one output in run-id order, after checking that they
// belong together; reports repeated rows dropped and the runs missing, as --rows ranges.
void MergeCommand(const MergeRequest& request, const Streams& streams);

struct SummarizeRequest {
  std::string sweep;                           // a sweep's output ("-": standard input)
  std::optional<std::vector<std::string>> by;  // none: every option that varies
  std::vector<std::string> columns;            // the figures shown; empty: all
  std::optional<std::string> out;              // the table as CSV; none: aligned on standard output
  std::optional<std::string> plot;             // a heatmap, .png or .svg
  std::optional<std::string> report;           // one HTML page
  std::optional<std::string> rounds;           // the sweep's --rounds-out table, for the report
  std::vector<std::string> where;              // conditions on the rows' options, all to hold
  IntervalChoice ci;                           // how the means' intervals are found
  std::vector<std::string> commandLine;        // as given, for the record beside --out
};

// The runs of a sweep grouped into cells, with intervals; a heatmap and a report.
void SummarizeCommand(const SummarizeRequest& request, const Streams& streams);

// What `plot` draws: as views/chart_figure.h draws it.
enum class PlotKind { Line, Point, Heatmap, Bar, Hist, Ecdf, Violin };
// The kind named `name` (line, point, ...); none for another name.
std::optional<PlotKind> PlotKindNamed(std::string_view name);
std::string PlotKindNames();  // "line|point|..."

struct PlotRequest {
  std::string file;  // a sweep's rows or a summary CSV
  std::string y;     // a numeric column of the summary (of the rows for hist, ecdf, violin)
  std::optional<std::string> x;
  std::optional<std::string> colour;  // a heatmap's rows
  std::vector<std::string> facets;
  PlotKind kind = PlotKind::Line;
  bool logX = false;
  std::optional<std::pair<double, double>> range;  // of the values
  bool freeScales = false;
  std::vector<std::string> where;  // conditions on the runs' options (rows only), all must hold
  std::string out;                 // .png, .svg or .pdf
};

// A figure of a summary, or of the runs' values per cell, with its caption.
void PlotCommand(const PlotRequest& request, const Streams& streams);

struct DesignCommandRequest {
  DesignRequest design;
  std::string out = "-";                 // the design CSV; its record beside it when a file
  std::vector<std::string> commandLine;  // as given, for the record
};

// Writes a sampling design as CSV that `sweep --design` plays, and `<out>.json` beside it.
void DesignCommand(const DesignCommandRequest& request, const Streams& streams);

struct AnalyzeRequest {
  std::string design;  // a design CSV ("-": standard input)
  std::string rows;    // rows holding its factor columns and the response ("-": standard input)
  std::string response;
  std::optional<AnalysisMethod> method;  // none: from the design's record
  Bootstrap bootstrap;
  std::optional<std::string> out;     // the indices as CSV; none: a table on standard output
  std::optional<std::string> plot;    // .png or .svg
  std::optional<std::string> report;  // one HTML page
};

// Sensitivity indices of a response over a design's factors, with intervals.
void AnalyzeCommand(const AnalyzeRequest& request, const Streams& streams);

// The whole program: parses the arguments and runs the chosen command; returns the exit code.
int CliMain(int argc, const char* const* argv, const Streams& streams);
// The same with no standard input.
int CliMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace trelvane
