#include "model/options.h"

#include <algorithm>

namespace trelvane {
namespace {

constexpr std::array<std::string_view, 4> kRoundsItems{"50", "100", "150", "500"};
constexpr std::array<std::string_view, 4> kAreaItems{"50x50", "40x40", "35x35", "30x30"};
constexpr std::array<std::string_view, 2> kDimSizeItems{" 1", " 2"};
constexpr std::array<std::string_view, 4> kDistStressItems{"0.5", "1.0", "3.0", "5.0"};
constexpr std::array<std::string_view, 5> kDistanceParItems{"nb", " 0", " 1", " 2", " 4"};
constexpr std::array<std::string_view, 5> kImpactItems{"d^2", "d", "d^1/2", "d^1/4", "R U"};
constexpr std::array<std::string_view, 6> kThresholdItems{"0.1", "0.3", "0.5", "1.0", "1.5", "2.5"};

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
    const auto item = group.items[i];
    if (Trimmed(item) == wanted || WithoutBlanks(item) == wanted) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::string ItemName(const OptionGroup& group, int item) {
  return WithoutBlanks(group.items[static_cast<std::size_t>(item)]);
}

std::string AcceptedValues(const OptionGroup& group) {
  std::string out;
  for (std::size_t i = 0; i < group.items.size(); ++i) {
    if (i > 0) out += '|';
    out += ItemName(group, static_cast<int>(i));
  }
  return out;
}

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

Parameters ParametersFor(const Options& options) {
  constexpr std::array<int32_t, 4> kRounds{50, 100, 150, 500};
  constexpr std::array<Square, 4> kSquares{{{1, 1, 50}, {6, 6, 40}, {8, 8, 35}, {10, 10, 30}}};
  constexpr std::array<double, 4> kStress{0.5, 1.0, 3.0, 5.0};
  constexpr std::array<double, 5> kExponents{0.0, 0.0, 1.0, 2.0, 4.0};
  constexpr std::array<ImpactForm::Kind, 5> kImpacts{
      ImpactForm::Kind::Square, ImpactForm::Kind::Linear, ImpactForm::Kind::SquareRoot,
      ImpactForm::Kind::FourthRoot, ImpactForm::Kind::RiseFall};
  constexpr std::array<double, 6> kThresholds{0.1, 0.3, 0.5, 1.0, 1.5, 2.5};
  auto at = [](const auto& table, int index) { return table.at(static_cast<std::size_t>(index)); };
  Parameters p;
  p.rounds = at(kRounds, options.Rounds);
  p.area = at(kSquares, options.MinorityArea);
  p.view = options.DimSize == 0 ? View::Type : View::GroupCode;
  p.distStress = at(kStress, options.DistStress);
  p.distancePar = {options.DistancePar == 0, at(kExponents, options.DistancePar)};
  p.impact = {at(kImpacts, options.Impact), 1.0};
  p.threshold = at(kThresholds, options.Threshold);
  return p;
}

}  // namespace trelvane
