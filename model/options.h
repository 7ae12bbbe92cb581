// The window's seven option groups: the selected item index of each, the captions of their
// items, and what each item means to the model. Item indices are translated here and nowhere
// else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/parameters.h"

namespace trelvane {

struct Options {
  int Rounds = 3;        // "Rounds": 50, 100, 150, 500 rounds at most
  int MinorityArea = 0;  // "Minority Area": the square that holds the starting minority
  int DimSize = 0;       // "DimSize": 0 the type view, 1 the group-code view
  int DistStress = 1;    // "Dist Stress": the distance between two different groups
  int DistancePar = 4;   // "Distance Par": divisor of a neighbour's term by its ring distance
  int Impact = 1;        // "impact(dist)": form of the impact function
  int Threshold = 4;     // "Threshold": shown and selectable, read by nothing

  bool operator==(const Options&) const = default;
};

// One item of an option group: its caption, as the window shows it, and the number it stands
// for: the round limit, the square's side, the dimensions (1 or 2), the distance between the
// groups, the exponent P of the ring divisor (0 for "nb", which divides by nothing), the
// exponent A of the impact's d^A family (0 for "R U", which is none of it), the threshold.
struct OptionItem {
  std::string_view caption;
  double value;
};

// One option group as the window shows it, and as the headless program names it.
struct OptionGroup {
  std::string_view title;             // the group's caption in the window
  std::string_view flag;              // its command-line name, without the leading dashes
  std::span<const OptionItem> items;  // in window order
  int Options::*field;                // where the selected index is kept
};

// The seven groups in window order ("Rounds" first, "Threshold" last).
std::span<const OptionGroup> OptionGroups();

// The group whose command-line name is `flag`, if any.
const OptionGroup* FindOptionGroup(std::string_view flag);

// Index of the item whose caption, blanks trimmed, equals `value` (also blank-free: "RU"
// names "R U"); nothing if no item matches.
std::optional<int> FindItem(const OptionGroup& group, std::string_view value);

// The caption of an item with blanks trimmed, as the command line writes it ("R U" as "RU").
std::string ItemName(const OptionGroup& group, int item);

// "50|100|150|500": the accepted values of a group, for messages and help.
std::string AcceptedValues(const OptionGroup& group);

// The item of `group` that stands for `value`, if any.
std::optional<int> FindItemOfValue(const OptionGroup& group, double value);

// The form of impact item `item` of "impact(dist)".
ImpactForm::Kind ImpactKindOfItem(int item);

// The top-left column and row of a square of `side` on a `grid` that names none: centred, except
// that the window's 30 x 30 square on its 50-grid lies at 10 (its four squares keep their places).
int SquareCorner(int grid, int side);

// Every combination of the options that change a run's dynamics (minority area, DimSize, Dist
// Stress, Distance Par, impact form: 4 x 2 x 4 x 5 x 5 = 800), the others at their defaults;
// minority area varies slowest, impact form fastest.
std::vector<Options> OptionGrid();

// What the selections mean to the model: the window's parameters, on the 50-grid with radius 15
// and 750 cells of minority.
Parameters ParametersFor(const Options& options);

}  // namespace trelvane
