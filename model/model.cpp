#include "model/model.h"

#include <cmath>

#include "model/neighbours.h"

namespace trelvane {

Model::Model(std::unique_ptr<SeedSource> seeds) : seeds_(std::move(seeds)) {}

void Model::DefaultValues() {
  Reseed();  // every configuration differs
  GroupCount = 2;
  TypeCount = 4;
  StrengthMax = 4.0;
  const double distStress = DistStressFor(options);
  DimCount = 1;
  for (int i = 1; i <= GroupCount; ++i) {
    for (int j = 1; j <= GroupCount; ++j)
      Distance[i][j] = i == j ? 0.0 : distStress;
  }

  const double half = StrengthMax / 2;
  for (int x = 1; x <= GridSide; ++x) {
    for (int y = 1; y <= GridSide; ++y) {
      TCell& cell = Grid(x, y);
      cell.Opinion[1] = 1;
      cell.Strength = random.UniformReal() * half + half;  // leans to group 1: [2, 4)
      cell.Flips = 0;
    }
  }

  const auto [offset, range] = MinoritySquareFor(options);
  const Divisor inSquare(static_cast<uint64_t>(range));
  for (int placed = 0; placed < MinorityCount; ++placed) {
    int x = 0;
    int y = 0;
    do {
      x = offset + static_cast<int>(random.UniformInt(inSquare));
      y = offset + static_cast<int>(random.UniformInt(inSquare));
    } while (Grid(x, y).Opinion[1] != 1);
    TCell& cell = Grid(x, y);
    cell.Opinion[1] = 2;
    cell.Strength = random.UniformReal() * half;  // leans to group 2: [0, 2)
  }

  for (int x = 1; x <= GridSide; ++x) {
    for (int y = 1; y <= GridSide; ++y)
      Grid(x, y).Opinion[2] = Grid(x, y).Opinion[1];
  }
  ChangeHistory.fill(0);
}

uint8_t GroupCodeOf(const OneBased<uint8_t, 1, 10>& opinion, int dimCount) {
  int code = 1;
  for (int k = 1; k <= dimCount; ++k) {
    if (opinion[k] == 1) code += 1 << (dimCount - k);
  }
  return static_cast<uint8_t>(code);
}

uint8_t Model::GroupCode(int x, int y) const {
  return GroupCodeOf(Grid(x, y).Opinion, DimCount);
}

int Model::TypeIndex(int x, int y) const {
  return TypeIndexOf(Grid(x, y));
}

double Model::Impact(double d) const {
  const bool typeView = TypeView();
  switch (options.Impact) {
    case 0:  // "d^2"
      return typeView ? d * d / 2.0 : d * d;
    case 1:  // "d"
      return d;
    case 2:  // "d^1/2"
      return typeView ? std::sqrt(d) * std::sqrt(2.0) : std::sqrt(d);
    case 3:  // "d^1/4"
      return typeView ? 2.0 * std::sqrt(std::sqrt(d)) / std::sqrt(std::sqrt(2.0))
                      : std::sqrt(std::sqrt(d));
    default:  // "R U": rises, then falls below zero
      return typeView ? (5.0 - d) * d / 3.0 : (2.5 - d) * d * 2.0 / 3.0;
  }
}

double Model::RingDivisor(int r) const {
  const double ring = r;
  switch (options.DistancePar) {
    case 2:
      return ring;
    case 3:
      return ring * ring;
    case 4:
      return ring * ring * ring * ring;
    default:  // "nb" and " 0"
      return 1.0;
  }
}

double Model::Influence(int x, int y, int c) const {
  double sum = 0.0;
  ForEachNeighbour(x, y, [&](int r, int nx, int ny) {
    const double imp = Impact(Distance[c][ViewGroup(nx, ny)]);
    sum = (2.0 - imp) / RingDivisor(r) + sum;
  });
  const double strength = Grid(x, y).Strength;
  const double own = c == 1 ? strength : StrengthMax - strength;
  return own + sum;
}

double Model::Entropy() const {
  OneBased<int32_t, 1, 16> n;
  for (int x = 1; x <= GridSide; ++x) {
    for (int y = 1; y <= GridSide; ++y)
      n[GroupCode(x, y)] += 1;
  }
  double h = 0.0;
  for (int k = 1; k <= GroupCount; ++k) {
    if (n[k] > 0) {
      const double p = n[k] / static_cast<double>(CellCount);
      h = h - std::log(p) * p;
    }
  }
  return h;
}

void Model::CountTypes() {
  for (int t = 1; t <= TypeCount; ++t)
    TypeFreq[t] = 0;
  for (int x = 1; x <= GridSide; ++x) {
    for (int y = 1; y <= GridSide; ++y) {
      TypeFreq[TypeView() ? TypeIndex(x, y) : GroupCode(x, y)] += 1;
    }
  }
}

}  // namespace trelvane
