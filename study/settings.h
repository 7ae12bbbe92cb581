// What a run is given, as the command line, design files and rows say it: the window's seven
// options and the model's other knobs. Some values are relative to the grid (a minority share,
// the whole grid as the square), so a Settings is resolved into the model's Parameters once
// the grid is known.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/options.h"
#include "model/parameters.h"
#include "study/limits.h"

namespace trelvane {

struct Settings {
  // A number of cells, or a percentage of all cells (the count rounded down).
  struct Minority {
    bool percent = true;
    double value = 30.0;
    bool operator==(const Minority&) const = default;
  };
  // A square of `side` cells (0: the whole grid); its top-left column and row when given,
  // else centred (the window's four squares on the 50-grid keep their own places).
  struct Area {
    int side = 0;
    std::optional<int> x;
    std::optional<int> y;
    bool operator==(const Area&) const = default;
  };

  int32_t rounds = 500;
  int grid = 50;
  int radius = 15;
  Minority minority;
  Area area;
  View view = View::Type;
  double distStress = 1.0;
  RingDivisorForm distancePar;
  ImpactForm impact;
  double strengthMax = 4.0;
  double threshold = 1.5;

  bool operator==(const Settings&) const = default;
};

// The model's parameters; bad input (exit 2) naming the knob, its value and what is accepted
// when they do not fit together (a radius too large for the grid, a minority larger than its
// square, a square outside the grid).
Parameters Resolve(const Settings& settings);

// The cells of the minority, and its square, as Resolve gives them.
int32_t MinorityCells(const Settings& settings);
Square MinoritySquareOf(const Settings& settings);

// One knob of a run: its command-line name, how its values are read and written.
struct Knob {
  std::string_view flag;   // "dist-stress": the option's and the column's name
  std::string_view title;  // "Dist Stress": as the window captions it, else the flag
  std::string_view help;   // what it is and what it accepts, for --help
  bool window;             // one of the window's seven option groups
  bool ranges;             // takes START:STEP:END ranges in a sweep
  // Reads one value into `into`; bad input names the option, the value and what is accepted.
  void (*read)(std::string_view text, Settings& into);
  // The value as rows write it: the window's caption where the value is one of its items, else
  // the shortest text that reads back the same. Reads the grid too (the whole-grid square).
  std::string (*write)(const Settings& settings);
  // Copies this knob's value.
  void (*copy)(const Settings& from, Settings& to);
};

// Every knob: the window's seven in window order, then grid, radius, minority, strength-max.
std::span<const Knob> Knobs();
const Knob* FindKnob(std::string_view flag);

// The value by which runs are told apart when asking which knobs vary: the written value, except
// that a square that is the whole grid counts as one value on every grid (a sweep over grids
// does not vary the square).
std::string DistinctValue(const Knob& knob, const Settings& settings);

// Whether two settings write the same values (the whole-grid square and its side, say).
bool SameValues(const Settings& a, const Settings& b);

// A sweep's list of values for one knob: values separated by commas; a knob that takes ranges
// also takes START:STEP:END (inclusive, START + i STEP, never accumulated; the last value is END
// itself when it lies within a rounding error of it); the window's knobs also take "all" for
// their items. Each entry holds the value in the knob's field. Bad input names the option.
std::vector<Settings> ReadValueList(const Knob& knob, std::string_view text);

}  // namespace trelvane
