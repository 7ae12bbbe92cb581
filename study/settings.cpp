/*
 * Turns option text into fields of a Settings, writes them back as text, and resolves a Settings
 * into the model's Parameters. One table holds a reader, a writer and a copier for each knob, and
 * list reading and comparison work through it. Lists and ranges are first expanded to plain texts,
 * which then pass through the same readers as single values. The square and the minority depend on
 * the grid, so their readers store what was written, and cells are derived from it once the grid
 * is set. Input that does not hold is thrown as a BadValue naming the option.
 */
#include "study/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "files/error.h"
#include "files/fields.h"

namespace trelvane {
namespace {

// Does not return, so callers may dereference an optional right after the test that led here.
// `text` is quoted as it was passed in, and `accepted` completes the phrase "use ...".
[[noreturn]] void Refuse(std::string_view flag, std::string_view text, std::string_view accepted) {
  throw BadValue(std::string(flag), Quote(text) + " is not accepted; use " + std::string(accepted));
}

// Infinities and NaN count as unreadable. NaN matters most: it would slip through range tests such
// as `*value < 0`, which are false for it.
std::optional<double> Real(std::string_view text) {
  double value = 0.0;
  if (!ParseNumber(text, value) || !std::isfinite(value)) return std::nullopt;
  return value == 0.0 ? 0.0 : value;  // -0 reads as 0
}

// Leaves range checks to the callers, which compare in 64 bits before they narrow the number.
std::optional<int64_t> Whole(std::string_view text) {
  int64_t value = 0;
  if (!ParseNumber(text, value)) return std::nullopt;
  return value;
}

// The window's option group named `flag`.
const OptionGroup& WindowGroup(std::string_view flag) {
  // `flag` has to name a group of the window, since the pointer is dereferenced as it comes.
  return *FindOptionGroup(flag);
}

// A value the window offers in group `flag`, written as its item ("1.0"), else shortest ("0.75").
std::string WithCaption(double value, std::string_view flag) {
  const OptionGroup& group = WindowGroup(flag);
  if (const auto item = FindItemOfValue(group, value)) return ItemName(group, *item);
  return ExactDouble(value);
}

// The bounds are compared in 64 bits, so 4294967297 is refused rather than wrapped to 1. The final
// cast loses nothing as long as `most` fits 32 bits. The refusal is built from the same bounds, as
// in "a radius from 1 to 63".
int32_t WholeIn(std::string_view flag, std::string_view text, int64_t least, int64_t most,
                std::string_view what) {
  const auto value = Whole(text);
  if (!value || *value < least || *value > most) {
    Refuse(flag, text,
           std::string(what) + " from " + std::to_string(least) + " to " + std::to_string(most));
  }
  return static_cast<int32_t>(*value);
}

// "-0" passes, because Real has already made it 0; a number below 0 is refused.
double NonNegative(std::string_view flag, std::string_view text) {
  const auto value = Real(text);
  if (!value || *value < 0) {
    Refuse(flag, text,
           "a number >= 0 that a double holds (at most 1.7976931348623157e308; nothing below "
           "2.2e-308 but 0)");
  }
  return *value;
}

// The window's item of an impact form, if it is one.
std::optional<int> ImpactItem(ImpactForm::Kind kind) {
  // Inverts ImpactKindOfItem by trying the items in turn. A kind that no item maps to gives
  // nothing, and WriteImpact then falls back to the d^A form.
  const OptionGroup& group = WindowGroup("impact");
  for (std::size_t i = 0; i < group.items.size(); ++i) {
    if (ImpactKindOfItem(static_cast<int>(i)) == kind) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Tries the window's item names first and the free form d^A second, so a text that is both is
// taken as the item. The list of accepted forms is built from the group's items, which keeps the
// message in step with the window.
void ReadImpact(std::string_view text, Settings& into) {
  const OptionGroup& group = WindowGroup("impact");
  std::string accepted;
  for (std::size_t i = 0; i < group.items.size(); ++i)
    accepted += ItemName(group, static_cast<int>(i)) + ", ";
  accepted += "or d^A with a number A > 0";
  const std::string_view t = Trim(text);
  if (const auto item = FindItem(group, t)) {
    // An item is stored with exponent 1.0 whether it was reached by name or by number, so both
    // ways give equal Settings.
    into.impact = {ImpactKindOfItem(*item), 1.0};
    return;
  }
  if (!t.starts_with("d^")) Refuse("impact", text, accepted);
  // The number starts after the two characters "d^"; 0 and negative exponents are refused below.
  const auto a = Real(t.substr(2));
  if (!a || *a <= 0) Refuse("impact", text, accepted);
  // d^0.5 is the window's d^1/2 (the items' numbers are the exponents of the d^A family; "R U",
  // 0, is none of it).
  if (const auto item = FindItemOfValue(group, *a)) {
    into.impact = {ImpactKindOfItem(*item), 1.0};
    return;
  }
  // Reached only by exponents that are no item's number, for example d^0.7 when the group has no
  // item of value 0.7.
  into.impact = {ImpactForm::Kind::Power, *a};
}

// Writes what ReadImpact reads back: the item's name where the kind has one, else the exponent in
// full precision.
std::string WriteImpact(const Settings& s) {
  if (const auto item = ImpactItem(s.impact.kind)) return ItemName(WindowGroup("impact"), *item);
  return "d^" + ExactDouble(s.impact.exponent);
}

// Splits at the first 'x', then at the '+' signs. "30x30+1+1" gives width "30" and rest "30+1+1",
// so height "30", and then column 1 and row 1 from "1+1". `into` is assigned at the end, after
// every check has passed.
void ReadArea(std::string_view text, Settings& into) {
  constexpr std::string_view kAccepted =
      "a square SIDExSIDE, optionally with its top-left column and row as SIDExSIDE+X+Y "
      "(e.g. 40x40 or 30x30+1+1)";
  const std::string_view t = Trim(text);
  const auto times = t.find('x');
  if (times == std::string_view::npos) Refuse("area", text, kAccepted);
  const std::string_view width = t.substr(0, times);
  std::string_view rest = t.substr(times + 1);
  const auto plus = rest.find('+');
  // Without a '+', `plus` is npos and the height is the whole rest.
  const std::string_view height = rest.substr(0, plus);
  Settings::Area area;
  const auto w = Whole(width);
  const auto h = Whole(height);
  // The side is held against the largest grid only, because the run's own grid may be read later;
  // Resolve checks the fit.
  if (!w || !h || *w != *h || *w < 1 || *w > kMaxGrid) Refuse("area", text, kAccepted);
  area.side = static_cast<int>(*w);
  if (plus != std::string_view::npos) {
    rest.remove_prefix(plus + 1);
    const auto second = rest.find('+');
    // A position needs both numbers: "30x30+1" is refused.
    if (second == std::string_view::npos) Refuse("area", text, kAccepted);
    const auto x = Whole(rest.substr(0, second));
    const auto y = Whole(rest.substr(second + 1));
    // Columns and rows count from 1. When no position is given, x and y stay empty, which
    // MinoritySquareOf reads as centred.
    if (!x || !y || *x < 1 || *y < 1 || *x > kMaxGrid || *y > kMaxGrid) {
      Refuse("area", text, kAccepted);
    }
    area.x = static_cast<int>(*x);
    area.y = static_cast<int>(*y);
  }
  into.area = area;
}

// Writes the resolved square, so the text depends on the grid: an unset area on a grid of 50 is
// "50x50". The position is left out when it equals the place the square would get by itself, even
// if it was given, so that both spellings write the same.
std::string WriteArea(const Settings& s) {
  const Square square = MinoritySquareOf(s);
  std::string text = std::to_string(square.side) + "x" + std::to_string(square.side);
  const int corner = SquareCorner(s.grid, square.side);
  if (square.x != corner || square.y != corner) {
    text += "+" + std::to_string(square.x) + "+" + std::to_string(square.y);
  }
  return text;
}

// Keeps a percentage as a percentage, since the number of cells it stands for is not known before
// the grid is.
void ReadMinority(std::string_view text, Settings& into) {
  constexpr std::string_view kAccepted =
      "a number of cells (e.g. 750) or a percentage of all cells from 0% to 100% (e.g. 30%)";
  const std::string_view t = Trim(text);
  if (t.ends_with('%')) {
    const auto share = Real(t.substr(0, t.size() - 1));
    if (!share || *share < 0 || *share > 100) Refuse("minority", text, kAccepted);
    into.minority = {true, *share};
    return;
  }
  const auto count = Whole(t);
  // The limit is the cell count of the largest grid, multiplied in 64 bits. Whether the count fits
  // the run's own square is for Resolve to say.
  if (!count || *count < 0 || *count > int64_t{kMaxGrid} * kMaxGrid) {
    Refuse("minority", text, kAccepted);
  }
  // The count shares the field with percentages; a double holds whole numbers of this size
  // exactly.
  into.minority = {false, static_cast<double>(*count)};
}

// A share is written as the share, not as its cells, so that "30%" stays one value over several
// grids.
std::string WriteMinority(const Settings& s) {
  if (s.minority.percent) return ExactDouble(s.minority.value) + "%";
  return std::to_string(static_cast<int64_t>(s.minority.value));
}

// "nb" is stored with exponent 0.0, so two such settings compare equal; "0" also has exponent 0
// but stays distinct through the flag.
void ReadDistancePar(std::string_view text, Settings& into) {
  const std::string_view t = Trim(text);
  if (t == "nb") {
    into.distancePar = {true, 0.0};
    return;
  }
  const auto p = Real(t);
  if (!p || *p < 0) Refuse("distance-par", text, "nb, or an exponent P >= 0 (the divisor r^P)");
  into.distancePar = {false, *p};
}

// The order is part of the contract: the window's options come first, and the summary uses a
// knob's position here as the index of its value in a combination. An entry gives flag, title,
// help, window, ranges, then how to read, write and copy. The lambdas capture nothing, which lets
// them become plain function pointers. A further knob needs the array's size raised as well.
const std::array<Knob, 11> kKnobs{{
    {"rounds", "Rounds",
     "\"Rounds\": the round limit, 1 to 1000000 (the window offers 50|100|150|500; default 500)",
     true, true,
     [](std::string_view t, Settings& s) {
       s.rounds = WholeIn("rounds", Trim(t), 1, kMaxRounds, "a whole number of rounds");
     },
     [](const Settings& s) { return std::to_string(s.rounds); },
     [](const Settings& f, Settings& t) { t.rounds = f.rounds; }},
    {"area", "Minority Area",
     "\"Minority Area\": the square that holds the starting minority, SIDExSIDE[+X+Y], centred "
     "unless +X+Y gives its top-left column and row (the window offers "
     "50x50|40x40|35x35|30x30); default the whole grid",
     true, false, ReadArea, WriteArea, [](const Settings& f, Settings& t) { t.area = f.area; }},
    {"dim-size", "DimSize", "\"DimSize\": 1 (the type view) or 2 (the group-code view); default 1",
     true, false,
     [](std::string_view t, Settings& s) {
       // Compared as text, so "1.0" and "01" are refused although they are numbers equal to 1.
       const std::string_view v = Trim(t);
       if (v != "1" && v != "2") Refuse("dim-size", t, "1 or 2");
       s.view = v == "1" ? View::Type : View::GroupCode;
     },
     [](const Settings& s) { return std::string(s.view == View::Type ? "1" : "2"); },
     [](const Settings& f, Settings& t) { t.view = f.view; }},
    {"dist-stress", "Dist Stress",
     "\"Dist Stress\": the distance between the two groups, any number >= 0 (the window offers "
     "0.5|1.0|3.0|5.0; default 1.0)",
     true, true,
     [](std::string_view t, Settings& s) { s.distStress = NonNegative("dist-stress", Trim(t)); },
     [](const Settings& s) { return WithCaption(s.distStress, "dist-stress"); },
     [](const Settings& f, Settings& t) { t.distStress = f.distStress; }},
    {"distance-par", "Distance Par",
     "\"Distance Par\": a neighbour's term on ring r is divided by r^P; nb or P >= 0 (the window "
     "offers nb|0|1|2|4; default 4)",
     true, true, ReadDistancePar,
     [](const Settings& s) {
       return s.distancePar.neighbourCount ? std::string("nb")
                                           : ExactDouble(s.distancePar.exponent);
     },
     [](const Settings& f, Settings& t) { t.distancePar = f.distancePar; }},
    {"impact", "impact(dist)",
     "\"impact(dist)\", how much the distance d between two groups weighs: d^2|d|d^1/2|d^1/4|RU "
     "(RU rises, then falls: (5 - d) d / 3 in the type view), or d^A for any A > 0 (2 (d/2)^A in "
     "the type view, d^A in the group-code view); default d",
     true, false, ReadImpact, WriteImpact,
     [](const Settings& f, Settings& t) { t.impact = f.impact; }},
    {"threshold", "Threshold",
     "\"Threshold\": recorded and read by nothing; any number (the window offers "
     "0.1|0.3|0.5|1.0|1.5|2.5; default 1.5)",
     true, true,
     [](std::string_view t, Settings& s) {
       // Negative numbers are accepted here, unlike for the distances; only what Real cannot read
       // is refused.
       const auto v = Real(Trim(t));
       if (!v) Refuse("threshold", t, "a number");
       s.threshold = *v;
     },
     [](const Settings& s) { return WithCaption(s.threshold, "threshold"); },
     [](const Settings& f, Settings& t) { t.threshold = f.threshold; }},
    {"grid", "grid", "the side N of the square torus, 3 to 2000 (default 50)", false, true,
     [](std::string_view t, Settings& s) {
       s.grid = WholeIn("grid", Trim(t), 3, kMaxGrid, "a side");
     },
     [](const Settings& s) { return std::to_string(s.grid); },
     [](const Settings& f, Settings& t) { t.grid = f.grid; }},
    {"radius", "radius",
     "the neighbourhood's Manhattan radius R, 1 to 63 with N >= 2 R + 1 (default 15)", false, true,
     [](std::string_view t, Settings& s) {
       // Options are read one at a time in no fixed order, so the radius is not held against the
       // grid here.
       s.radius = WholeIn("radius", Trim(t), 1, kMaxRadius, "a radius");
     },
     [](const Settings& s) { return std::to_string(s.radius); },
     [](const Settings& f, Settings& t) { t.radius = f.radius; }},
    {"minority", "minority",
     "cells that start in group 2: a count (750) or a percentage of all cells (30%, rounded "
     "down); at most the square's cells (default 30%)",
     false, true, ReadMinority, WriteMinority,
     [](const Settings& f, Settings& t) { t.minority = f.minority; }},
    {"strength-max", "strength-max",
     "S: group 1 starts with inclinations in [S/2, S), group 2 in [0, S/2); any number >= 0 "
     "(default 4)",
     false, true,
     [](std::string_view t, Settings& s) { s.strengthMax = NonNegative("strength-max", Trim(t)); },
     [](const Settings& s) { return ExactDouble(s.strengthMax); },
     [](const Settings& f, Settings& t) { t.strengthMax = f.strengthMax; }},
}};

// The values START + i STEP of "START:STEP:END" as text, with '%' kept.
std::vector<std::string> ExpandRange(const Knob& knob, std::string_view text) {
  // The caller passes texts with at least one ':'. Exactly two are needed: with one, `second` is
  // npos, and a third is looked for behind it.
  const auto first = text.find(':');
  const auto second = text.find(':', first + 1);
  const std::string accepted =
      "START:STEP:END with a step that is not 0 and leads from START "
      "to END (e.g. 0.5:0.25:5)";
  if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) {
    Refuse(knob.flag, text, accepted);
  }
  std::array<std::string_view, 3> parts{Trim(text.substr(0, first)),
                                        Trim(text.substr(first + 1, second - first - 1)),
                                        Trim(text.substr(second + 1))};
  // The first part decides whether the range is in percent, and the other two must agree:
  // "10%:10%:30%" is read, "10%:10:30%" is refused.
  const bool percent = parts[0].ends_with('%');
  std::array<double, 3> numbers{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (parts[i].ends_with('%') != percent)
      Refuse(knob.flag, text, accepted + ", all in % or none");
    const auto number = Real(percent ? parts[i].substr(0, parts[i].size() - 1) : parts[i]);
    if (!number) Refuse(knob.flag, text, accepted);
    numbers[i] = *number;
  }
  const auto [start, step, end] = numbers;
  // The number of steps from START to END: 0.5:0.25:5 gives 18, hence 19 values. A step that leads
  // away from END makes it negative.
  const double span = (end - start) / step;
  if (step == 0.0 || !std::isfinite(span) || span < -1e-9) Refuse(knob.flag, text, accepted);
  // The slack saves an END that rounding puts just out of reach: 0:0.1:0.3 has a span of
  // 2.9999999999999996 in doubles, which would floor to 2 and lose 0.3. With it the count is 4.
  const double count = std::floor(span + 1e-9) + 1.0;
  // Tested while still a double, since a count beyond 64 bits could not be converted below.
  if (count > static_cast<double>(kMaxListValues)) {
    Refuse(knob.flag, text, "a range of at most " + std::to_string(kMaxListValues) + " values");
  }
  std::vector<std::string> values;
  const auto n = static_cast<int64_t>(count);
  for (int64_t i = 0; i < n; ++i) {
    // Each value is computed from START, so rounding errors do not add up along the range.
    double v = start + static_cast<double>(i) * step;
    // 3 * 0.1 is 0.30000000000000004 and becomes the 0.3 that was written. STEP is part of the
    // tolerance for ranges that end at 0, where END alone would allow no error at all.
    if (i == n - 1 && std::abs(v - end) <= 1e-9 * std::max(std::abs(end), std::abs(step))) v = end;
    values.push_back(ExactDouble(v) + (percent ? "%" : ""));
  }
  return values;
}

}  // namespace

std::span<const Knob> Knobs() {
  return kKnobs;
}

// The result points into the table, so its distance from Knobs().data() is the knob's index. An
// unknown flag gives null; the match is exact, hyphens included.
const Knob* FindKnob(std::string_view flag) {
  for (const Knob& knob : kKnobs) {
    if (knob.flag == flag) return &knob;
  }
  return nullptr;
}

// Column and row fall back to the centred corner independently of each other. Whether the square
// lies inside the grid is not looked at here.
Square MinoritySquareOf(const Settings& s) {
  const int side = s.area.side == 0 ? s.grid : s.area.side;
  const int corner = SquareCorner(s.grid, side);
  return {s.area.x.value_or(corner), s.area.y.value_or(corner), side};
}

// A count is returned as given. A share is taken of the whole grid, not of the square: 30% on a
// grid of 50 is 30 * 2500 / 100 = 750 cells.
int32_t MinorityCells(const Settings& s) {
  const double cells = static_cast<double>(s.grid) * s.grid;
  if (!s.minority.percent) return static_cast<int32_t>(s.minority.value);
  const double exact = s.minority.value * cells / 100.0;
  const double nearest = std::nearbyint(exact);
  // A share that gives a whole count but for the rounding of these two operations gives that
  // count (7% of 100 cells is 7.000000000000001 in doubles); anything further off is rounded down.
  const double rounding = 4.0 * std::numeric_limits<double>::epsilon() * std::max(1.0, exact);
  if (std::abs(exact - nearest) <= rounding) return static_cast<int32_t>(nearest);
  // 33.3% of 2500 cells is 832.5, too far from a whole number to be rounding, and gives 832.
  return static_cast<int32_t>(std::floor(exact));
}

// Checks from the outside in: the square against the grid, the minority against the square, and
// then the assembled parameters as a whole. The first misfit is thrown.
Parameters Resolve(const Settings& s) {
  // The square and the minority are checked here first, in the terms the user wrote them.
  const int side = s.area.side == 0 ? s.grid : s.area.side;
  if (side > s.grid) {
    throw BadValue(
        "area", std::to_string(side) + "x" + std::to_string(side) + " does not fit the " +
                    std::to_string(s.grid) + "-grid; use a side from 1 to " +
                    std::to_string(s.grid) +
                    (s.grid < 50 ? " (all gives the window's squares, made for its 50-grid)" : ""));
  }
  const int64_t room = int64_t{side} * side;
  // With the default 30% on a grid of 50, a 20x20 square has room for 400 cells and the minority
  // has 750; the message gives the share as written and, in brackets, its cells.
  if (MinorityCells(s) > room) {
    // Both flags looked up in this block are entries of the table, so the pointers are not null.
    const std::string given = FindKnob("minority")->write(s);
    const std::string cells = std::to_string(MinorityCells(s)) + " cells";
    throw BadValue("minority",
                   (s.minority == Settings{}.minority ? "the default " + given : given) +
                       (s.minority.percent ? " (" + cells + ")" : "") +
                       " does not fit the square " + FindKnob("area")->write(s) + " of " +
                       std::to_string(room) + " cells; use 0 to " + std::to_string(room) +
                       " cells or a smaller share");
  }
  Parameters p;
  p.rounds = s.rounds;
  p.grid = s.grid;
  p.radius = s.radius;
  p.minority = MinorityCells(s);
  p.area = MinoritySquareOf(s);
  p.view = s.view;
  p.distStress = s.distStress;
  p.distancePar = s.distancePar;
  p.impact = s.impact;
  p.strengthMax = s.strengthMax;
  p.threshold = s.threshold;
  // Comes after the last assignment, because values are judged together here and not one by one.
  if (const auto fault = ParameterProblem(p)) throw BadValue(fault->name, fault->detail);
  return p;
}

// The test is on the resolved square, so an unset area and an explicit one that starts at 1,1 with
// the grid's side both read "the whole grid".
std::string DistinctValue(const Knob& knob, const Settings& s) {
  if (knob.flag == "area" && MinoritySquareOf(s) == Square{1, 1, s.grid}) return "the whole grid";
  return knob.write(s);
}

// Compares the written texts, not the fields. On a grid of 50 an area of side 0 and one of side 50
// differ under operator== but are the same here.
bool SameValues(const Settings& a, const Settings& b) {
  return std::all_of(kKnobs.begin(), kKnobs.end(),
                     [&](const Knob& knob) { return knob.write(a) == knob.write(b); });
}

// Gathers the texts first and reads them afterwards. An entry of the result is a default Settings
// with this knob's field replaced; the knob's copy function can carry that field into another
// Settings.
std::vector<Settings> ReadValueList(const Knob& knob, std::string_view text) {
  std::vector<std::string> texts;
  const std::string_view whole = Trim(text);
  // "all" counts only as the whole list; inside a longer list it goes to the knob's reader like
  // another value.
  if (whole == "all" && knob.window) {
    const OptionGroup& group = *FindOptionGroup(knob.flag);
    for (std::size_t i = 0; i < group.items.size(); ++i)
      texts.push_back(ItemName(group, static_cast<int>(i)));
  } else {
    std::size_t start = 0;
    while (true) {
      const auto comma = whole.find(',', start);
      // The last part has no comma after it, and npos as the length takes the rest of the text.
      const std::string_view part =
          whole.substr(start, comma == std::string_view::npos ? comma : comma - start);
      // For a knob that takes no ranges, a text with ':' is handed to its reader as one value.
      if (knob.ranges && part.find(':') != std::string_view::npos) {
        for (std::string& value : ExpandRange(knob, part))
          texts.push_back(std::move(value));
      } else {
        // An empty part, as in "1,,2", is kept as an empty text and left to the reader to judge.
        texts.emplace_back(part);
      }
      // Checked after every part, so the list is at most one range over the limit when it is
      // refused.
      if (texts.size() > kMaxListValues) {
        Refuse(knob.flag, text, "a list of at most " + std::to_string(kMaxListValues) + " values");
      }
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  std::vector<Settings> values;
  for (const std::string& value : texts) {
    // A fresh Settings for each value, so nothing carries over from the value before.
    Settings s;
    knob.read(value, s);
    values.push_back(s);
  }
  return values;
}

}  // namespace trelvane
