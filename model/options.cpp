/*
 * Holds the tables of selectable run options and turns a selection into Parameters. An Options
 * field is a zero-based position in its group's table, so the order of a table's rows is part of
 * its meaning. Text goes through FindOptionGroup and FindItem to such a position, and
 * ParametersFor reads the values at the chosen positions.
 */
#include "model/options.h"

#include <algorithm>
#include <stdexcept>

namespace trelvane {
namespace {

constexpr std::array<OptionItem, 4> kRoundsItems{
    {{"50", 50}, {"100", 100}, {"150", 150}, {"500", 500}}};
constexpr std::array<OptionItem, 4> kAreaItems{
    {{"50x50", 50}, {"40x40", 40}, {"35x35", 35}, {"30x30", 30}}};
constexpr std::array<OptionItem, 2> kDimSizeItems{{{" 1", 1}, {" 2", 2}}};
constexpr std::array<OptionItem, 4> kDistStressItems{
    {{"0.5", 0.5}, {"1.0", 1.0}, {"3.0", 3.0}, {"5.0", 5.0}}};
// The first two items share the value 0 and differ only by position, so code that must tell them
// apart has to look at the index.
constexpr std::array<OptionItem, 5> kDistanceParItems{
    {{"nb", 0}, {" 0", 0}, {" 1", 1}, {" 2", 2}, {" 4", 4}}};
constexpr std::array<OptionItem, 5> kImpactItems{
    {{"d^2", 2}, {"d", 1}, {"d^1/2", 0.5}, {"d^1/4", 0.25}, {"R U", 0}}};
// Runs parallel to kImpactItems: an item added or moved there needs the same change here, as the
// kind is looked up by position and not by value.
constexpr std::array<ImpactForm::Kind, 5> kImpactKinds{
    ImpactForm::Kind::Square, ImpactForm::Kind::Linear, ImpactForm::Kind::SquareRoot,
    ImpactForm::Kind::FourthRoot, ImpactForm::Kind::RiseFall};
constexpr std::array<OptionItem, 6> kThresholdItems{
    {{"0.1", 0.1}, {"0.3", 0.3}, {"0.5", 0.5}, {"1.0", 1.0}, {"1.5", 1.5}, {"2.5", 2.5}}};

const std::array<OptionGroup, 7> kGroups{{
    {"Rounds", "rounds", kRoundsItems, &Options::Rounds},
    {"Minority Area", "area", kAreaItems, &Options::MinorityArea},
    {"DimSize", "dim-size", kDimSizeItems, &Options::DimSize},
    {"Dist Stress", "dist-stress", kDistStressItems, &Options::DistStress},
    {"Distance Par", "distance-par", kDistanceParItems, &Options::DistancePar},
    {"impact(dist)", "impact", kImpactItems, &Options::Impact},
    {"Threshold", "threshold", kThresholdItems, &Options::Threshold},
}};

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != ' '; });
  return out;
}

// Strips spaces only, not tabs. The result points into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::span<const OptionGroup> OptionGroups() {
  return kGroups;
}

const OptionGroup* FindOptionGroup(std::string_view flag) {
  for (const auto& group : kGroups) {
    if (group.flag == flag) return &group;
  }
  return nullptr;
}

std::optional<int> FindItem(const OptionGroup& group, std::string_view value) {
  const auto wanted = Trimmed(value);
  for (std::size_t i = 0; i < group.items.size(); ++i) {
    const auto item = group.items[i].caption;
    // Both "R U" and "RU" find the same item, so what ItemName prints can be read back. Case
    // matters, and blanks inside the given value are kept.
    if (Trimmed(item) == wanted || WithoutBlanks(item) == wanted) return static_cast<int>(i);
  }
  return std::nullopt;
}

// The item must be a valid position; it is not checked here.
std::string ItemName(const OptionGroup& group, int item) {
  return WithoutBlanks(group.items[static_cast<std::size_t>(item)].caption);
}

std::string AcceptedValues(const OptionGroup& group) {
  std::string out;
  for (std::size_t i = 0; i < group.items.size(); ++i) {
    if (i > 0) out += '|';
    out += ItemName(group, static_cast<int>(i));
  }
  return out;
}

// Gives 4 * 2 * 4 * 5 * 5 = 800 selections with Impact changing fastest, so the second minority
// area starts at index 200. Rounds and Threshold keep their defaults. The loop bounds are written
// out and must follow the table sizes.
std::vector<Options> OptionGrid() {
  std::vector<Options> grid;
  Options o;
  for (o.MinorityArea = 0; o.MinorityArea < 4; ++o.MinorityArea) {
    for (o.DimSize = 0; o.DimSize < 2; ++o.DimSize) {
      for (o.DistStress = 0; o.DistStress < 4; ++o.DistStress) {
        for (o.DistancePar = 0; o.DistancePar < 5; ++o.DistancePar) {
          for (o.Impact = 0; o.Impact < 5; ++o.Impact)
            grid.push_back(o);
        }
      }
    }
  }
  return grid;
}

// Compares exactly, so a value reached by arithmetic may miss: 0.1 + 0.2 is not 0.3. The first
// match wins, which makes 0 in the distance-par group "nb".
std::optional<int> FindItemOfValue(const OptionGroup& group, double value) {
  for (std::size_t i = 0; i < group.items.size(); ++i) {
    if (group.items[i].value == value) return static_cast<int>(i);
  }
  return std::nullopt;
}

ImpactForm::Kind ImpactKindOfItem(int item) {
  // A negative item becomes a huge index, so at() throws for it just as for one past the end.
  return kImpactKinds.at(static_cast<std::size_t>(item));
}

int SquareCorner(int grid, int side) {
  // The general rule would give 11 here; this case puts the square on 10..39.
  if (grid == 50 && side == 30) return 10;
  // Coordinates start at 1. Side 40 on a grid of 50 gives 6, covering 6..45; side 35 gives 8,
  // covering 8..42, with the odd spare cell after the square.
  return (grid - side) / 2 + 1;
}

Parameters ParametersFor(const Options& options) {
  // The number of the selected item of each group.
  auto value = [](std::span<const OptionItem> items, int index) {
    // The sign is tested before the cast, and a bad index in any group throws instead of reading
    // past its table.
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) {
      throw std::out_of_range("no option item " + std::to_string(index));
    }
    return items[static_cast<std::size_t>(index)].value;
  };
  Parameters p;
  p.rounds = static_cast<int32_t>(value(kRoundsItems, options.Rounds));
  const int side = static_cast<int>(value(kAreaItems, options.MinorityArea));
  // p.grid still has its default here, as no option sets the grid's side.
  const int corner = SquareCorner(p.grid, side);
  p.area = {corner, corner, side};
  p.view = value(kDimSizeItems, options.DimSize) == 1 ? View::Type : View::GroupCode;
  p.distStress = value(kDistStressItems, options.DistStress);
  // The flag comes from the position, because the value alone cannot separate "nb" from "0".
  p.distancePar = {options.DistancePar == 0, value(kDistanceParItems, options.DistancePar)};
  p.impact = {ImpactKindOfItem(options.Impact), 1.0};
  p.threshold = value(kThresholdItems, options.Threshold);
  return p;
}

}  // namespace trelvane
