/*
 * Turns condition texts such as "minority=30%|40%" into parsed conditions and tests the options of
 * a sweep row against them. Parsing splits a text at its first relation, finds the option's knob,
 * and lets that knob read each value into a Settings of its own, so bad input is refused before a
 * row is tested. Testing copies a condition's value into a copy of the row and compares the two
 * with the function that kOrdered gives for the option. An option absent from kOrdered has no
 * order and is compared by its written form. The checks made while parsing are what let Meets use
 * a condition without checking it again.
 */
#include "study/row_filter.h"

#include <algorithm>
#include <array>
#include <compare>
#include <optional>

#include "files/error.h"

namespace trelvane {
namespace {

// How two values of an ordered option compare; none where one of them has no place in the order.
using Order = std::optional<std::partial_ordering>;
using Comparison = Order (*)(const Settings& a, const Settings& b);

template <auto Field>
Order ByField(const Settings& a, const Settings& b) {
  return a.*Field <=> b.*Field;
}

// Type ranks as 1 and any other view as 2, so the order does not depend on how the enumeration is
// declared.
Order ByView(const Settings& a, const Settings& b) {
  return (a.view == View::Type ? 1 : 2) <=> (b.view == View::Type ? 1 : 2);
}

Order ByDistancePar(const Settings& a, const Settings& b) {
  // One neighbour count is enough to leave the pair without an order, even when both sides are the
  // same; equality then falls to the written form in Meets.
  if (a.distancePar.neighbourCount || b.distancePar.neighbourCount) return std::nullopt;
  return a.distancePar.exponent <=> b.distancePar.exponent;
}

// The exponent of an impact form of the d^A family; none for "RU".
std::optional<double> ImpactExponent(const ImpactForm& impact) {
  // The named forms and Power land on one scale, so a Power of exponent 0.5 compares equal to
  // SquareRoot. RiseFall leaves the switch and yields no exponent.
  switch (impact.kind) {
    case ImpactForm::Kind::Square:
      return 2.0;
    case ImpactForm::Kind::Linear:
      return 1.0;
    case ImpactForm::Kind::SquareRoot:
      return 0.5;
    case ImpactForm::Kind::FourthRoot:
      return 0.25;
    case ImpactForm::Kind::Power:
      return impact.exponent;
    case ImpactForm::Kind::RiseFall:
      break;
  }
  return std::nullopt;
}

Order ByImpact(const Settings& a, const Settings& b) {
  const auto x = ImpactExponent(a.impact);
  const auto y = ImpactExponent(b.impact);
  if (!x || !y) return std::nullopt;
  return *x <=> *y;
}

// Two shares, or two counts, as they are; a share against a count as cells of the grid.
Order ByMinority(const Settings& a, const Settings& b) {
  // With the same unit on both sides the raw values decide and the grid plays no part. With mixed
  // units both are turned into cells, which is only meaningful when a and b hold the same grid;
  // Meets sees to that by building one from the other.
  if (a.minority.percent == b.minority.percent) return a.minority.value <=> b.minority.value;
  return MinorityCells(a) <=> MinorityCells(b);
}

// The options whose values are ordered, and how.
constexpr std::array<std::pair<std::string_view, Comparison>, 10> kOrdered{{
    {"rounds", ByField<&Settings::rounds>},
    {"dim-size", ByView},
    {"dist-stress", ByField<&Settings::distStress>},
    {"distance-par", ByDistancePar},
    {"impact", ByImpact},
    {"threshold", ByField<&Settings::threshold>},
    {"grid", ByField<&Settings::grid>},
    {"radius", ByField<&Settings::radius>},
    {"minority", ByMinority},
    {"strength-max", ByField<&Settings::strengthMax>},
}};

// A null result means that the option has no order. ParseCondition refuses <, <=, > and >= on it,
// and Meets then compares by written form.
Comparison ComparisonOf(const Knob& knob) {
  const auto at = std::find_if(kOrdered.begin(), kOrdered.end(),
                               [&](const auto& entry) { return entry.first == knob.flag; });
  return at == kOrdered.end() ? nullptr : at->second;
}

// The relations by their text, longest first so that "<=" is not read as "<".
constexpr std::array<std::string_view, 6> kRelationTexts{"!=", "<=", ">=", "=", "<", ">"};

constexpr std::string_view kGrammar =
    "use NAME=VALUE, NAME!=VALUE, NAME<VALUE, NAME<=VALUE, NAME>VALUE, NAME>=VALUE or "
    "NAME=A|B|C, with NAME an option (e.g. minority=30%, distance-par=nb)";

// The result is a view into the argument, so it lives only as long as that text. Text of nothing
// but blanks gives an empty view, which the callers report as a missing option or value.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string KnownOptions() {
  std::string known;
  for (const Knob& knob : Knobs())
    known += (known.empty() ? "" : ", ") + std::string(knob.flag);
  return known;
}

}  // namespace

// Conditions and texts are added in pairs and keep the order given. A condition that does not read
// throws out of the loop, so no partly filled filter is returned.
RowFilter RowFilter::Parse(const std::vector<std::string>& conditions) {
  RowFilter filter;
  for (const std::string& text : conditions) {
    filter.conditions_.push_back(ParseCondition(text));
    filter.texts_.push_back(text);
  }
  return filter;
}

RowFilter::Condition RowFilter::ParseCondition(std::string_view text) {
  const std::string where = Quote(text) + ": ";
  std::size_t at = std::string_view::npos;
  std::size_t relation = 0;
  // For "rounds<=50", "<=" is found at 6 and taken first; "=" at 7 is later and "<" at 6 is not
  // earlier, so neither replaces it.
  for (std::size_t r = 0; r < kRelationTexts.size(); ++r) {
    const auto found = text.find(kRelationTexts[r]);
    // The first relation in the text; at one place the longer one, listed first, wins.
    if (found != std::string_view::npos && (at == std::string_view::npos || found < at)) {
      at = found;
      relation = r;
    }
  }
  if (at == std::string_view::npos)
    throw BadValue("where", where + "no relation; " + std::string(kGrammar));
  // Runs parallel to kRelationTexts: the index found above picks from both, so the two lists must
  // keep the same order.
  constexpr std::array kRelations{Relation::NotEqual,       Relation::LessOrEqual,
                                  Relation::GreaterOrEqual, Relation::Equal,
                                  Relation::Less,           Relation::Greater};
  Condition condition;
  condition.relation = kRelations[relation];
  std::string name(Trimmed(text.substr(0, at)));
  // Only the name is changed; an underscore in a value reaches the knob as written.
  std::replace(name.begin(), name.end(), '_', '-');
  condition.knob = FindKnob(name);
  if (condition.knob == nullptr) {
    throw BadValue("where",
                   where + (name.empty() ? "no option named" : Quote(name) + " is not an option") +
                       "; name one of " + KnownOptions());
  }
  const bool ordered =
      condition.relation != Relation::Equal && condition.relation != Relation::NotEqual;
  const Comparison compare = ComparisonOf(*condition.knob);
  if (ordered && compare == nullptr) {
    throw BadValue("where", where + "the values of " + std::string(condition.knob->flag) +
                                " have no order; use = or != (A|B for several values)");
  }
  // Each turn takes the text up to the next bar, or all that is left when there is none. "30%|40%"
  // gives "30%", then "40%". An empty piece, as in "A||B" or after a closing bar, is refused.
  std::string_view values = text.substr(at + kRelationTexts[relation].size());
  while (true) {
    const auto bar = values.find('|');
    const std::string_view value = Trimmed(values.substr(0, bar));
    if (value.empty())
      throw BadValue("where", where + "a value is missing; " + std::string(kGrammar));
    if (ordered && bar != std::string_view::npos) {
      throw BadValue("where",
                     where + "A|B takes = or !=, not " + std::string(kRelationTexts[relation]));
    }
    // A fresh Settings for each value, so nothing read for one alternative carries over into the
    // next.
    Settings settings;
    try {
      condition.knob->read(value, settings);
    } catch (const Problem& problem) {
      // The knob's own complaint is thrown again with the whole condition in front, so the user
      // sees which of several conditions failed.
      throw BadValue("where", where + problem.detail());
    }
    // Comparing the value with itself shows whether it has a place in the order: "distance-par<nb"
    // gives none and is refused here. When Meets later finds no order, the cause can therefore
    // only be the row.
    if (ordered && !compare(settings, settings)) {
      throw BadValue("where", where + Quote(value) + " has no order; use = or !=");
    }
    condition.values.push_back(settings);
    if (bar == std::string_view::npos) break;
    values.remove_prefix(bar + 1);
  }
  return condition;
}

bool RowFilter::Meets(const Condition& condition, const Settings& row) {
  const Knob& knob = *condition.knob;
  const Comparison compare = ComparisonOf(knob);
  // The row's options with the condition's value in the knob's field: equal values leave the
  // whole equal, and a share reads as cells of the row's own grid.
  auto equals = [&](const Settings& given) {
    Settings value = row;
    knob.copy(given, value);
    if (compare != nullptr) {
      const Order order = compare(row, value);
      // Where an order exists it decides equality, so two spellings of one number match. Without
      // one, as for "nb" or "RU", control falls through to the written forms below.
      if (order) return *order == 0;
    }
    return knob.write(value) == knob.write(row);
  };
  switch (condition.relation) {
    case Relation::Equal:
      return std::any_of(condition.values.begin(), condition.values.end(), equals);
    case Relation::NotEqual:
      // A row whose value has no place in the order can still meet !=: a row of "RU" differs in
      // its written form from d^2 and is kept by "impact!=d^2".
      return std::none_of(condition.values.begin(), condition.values.end(), equals);
    default:
      break;
  }
  // ParseCondition allows an ordered relation only with exactly one value and an option that has a
  // comparison, so front() exists and compare is not null here.
  Settings value = row;
  knob.copy(condition.values.front(), value);
  const Order order = compare(row, value);
  if (!order) return false;  // the row's value has no place in the order
  switch (condition.relation) {
    case Relation::Less:
      return *order < 0;
    case Relation::LessOrEqual:
      return *order <= 0;
    case Relation::Greater:
      return *order > 0;
    case Relation::GreaterOrEqual:
      return *order >= 0;
    default:
      return false;
  }
}

// With no conditions this is true for every row, which agrees with KeepsAll.
bool RowFilter::Keeps(const Settings& row) const {
  return std::all_of(conditions_.begin(), conditions_.end(),
                     [&](const Condition& condition) { return Meets(condition, row); });
}

}  // namespace trelvane
