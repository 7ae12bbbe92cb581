#include "study/measures.h"

#include <algorithm>
#include <array>

#include "files/fields.h"
#include "model/parameters.h"

namespace trelvane {
namespace {

// The root of `i`'s cluster, halving the path on the way.
int32_t Root(std::vector<int32_t>& parent, int32_t i) {
  while (parent[static_cast<std::size_t>(i)] >= 0) {
    const int32_t up = parent[static_cast<std::size_t>(i)];
    const int32_t upper = parent[static_cast<std::size_t>(up)];
    if (upper >= 0) parent[static_cast<std::size_t>(i)] = upper;
    i = up;
  }
  return i;
}

// Joins the clusters of `a` and `b`, the smaller under the larger.
void Join(std::vector<int32_t>& parent, int32_t a, int32_t b) {
  a = Root(parent, a);
  b = Root(parent, b);
  if (a == b) return;
  auto& sizeA = parent[static_cast<std::size_t>(a)];
  auto& sizeB = parent[static_cast<std::size_t>(b)];
  if (sizeA > sizeB) std::swap(a, b);  // sizes are negative: a is now the larger
  parent[static_cast<std::size_t>(a)] += parent[static_cast<std::size_t>(b)];
  parent[static_cast<std::size_t>(b)] = a;
}

// Moran's I of the indicator "in group 2" with binary weights on the 4 neighbours, from the
// cells `n`, those in group 2 `n2` and the ordered neighbour pairs of two group-2 cells `pairs22`:
// with p = n2 / n, I = (pairs22 - 4 n2 p) / (4 n2 (1 - p)).
std::optional<double> Moran(int64_t n, int64_t n2, int64_t pairs22) {
  if (n2 == 0 || n2 == n) return std::nullopt;
  const double p = static_cast<double>(n2) / static_cast<double>(n);
  const double spread = 4.0 * static_cast<double>(n2) * (1.0 - p);
  return (static_cast<double>(pairs22) - 4.0 * static_cast<double>(n2) * p) / spread;
}

}  // namespace

Measures MeasureGrid::operator()(const CellGrid& grid) {
  const int side = grid.Side();
  const auto cells = grid.All();
  const auto n = static_cast<int32_t>(cells.size());
  Measures m;
  if (n == 0) return m;
  groups_.resize(cells.size());
  std::transform(cells.begin(), cells.end(), groups_.begin(),
                 [](const TCell& cell) { return cell.Opinion[1]; });
  parent_.assign(cells.size(), -1);
  // Each cell's link down (y + 1) and right (x + 1), wrapping: the 2 N links, every neighbour
  // pair once. Cells are stored x outer, y inner: down is the next index, right is one side on.
  int64_t same = 0;
  int64_t pairs22 = 0;
  int64_t n2 = 0;
  for (int32_t x = 0; x < side; ++x) {
    const int32_t column = x * side;
    const int32_t rightColumn = (x + 1 == side ? 0 : x + 1) * side;
    for (int32_t y = 0; y < side; ++y) {
      const int32_t i = column + y;
      const uint8_t g = groups_[static_cast<std::size_t>(i)];
      n2 += g == 2;
      for (const int32_t j : {column + (y + 1 == side ? 0 : y + 1), rightColumn + y}) {
        if (groups_[static_cast<std::size_t>(j)] != g) continue;
        ++same;
        pairs22 += g == 2;
        if (g == 1 || g == 2) Join(parent_, i, j);
      }
    }
  }
  const int64_t links = 2 * static_cast<int64_t>(n);
  m.likeShare = static_cast<double>(same) / static_cast<double>(links);
  m.interface = links - same;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t size = -parent_[static_cast<std::size_t>(i)];
    if (size <= 0) continue;  // not a root
    switch (groups_[static_cast<std::size_t>(i)]) {
      case 1:
        ++m.clusters1;
        m.largest1 = std::max(m.largest1, size);
        break;
      case 2:
        ++m.clusters2;
        m.largest2 = std::max(m.largest2, size);
        break;
      default:
        break;
    }
  }
  m.moran = Moran(n, n2, 2 * pairs22);
  return m;
}

Measures MeasuresOf(const CellGrid& grid) {
  MeasureGrid measure;
  return measure(grid);
}

namespace {

template <auto Field>
void WriteWhole(const Measures& m, std::string& line) {
  line += std::to_string(m.*Field);
}
template <auto Field>
bool ReadWhole(std::string_view text, Measures& m) {
  return ParseNumber(text, m.*Field) && m.*Field >= 0;
}
void WriteLikeShare(const Measures& m, std::string& line) {
  line += ExactDouble(m.likeShare);
}
bool ReadLikeShare(std::string_view text, Measures& m) {
  return ParseNumber(text, m.likeShare) && m.likeShare >= 0.0 && m.likeShare <= 1.0;
}
void WriteMoran(const Measures& m, std::string& line) {
  if (m.moran) line += ExactDouble(*m.moran);
}
bool ReadMoran(std::string_view text, Measures& m) {
  m.moran.reset();
  if (text.empty()) return true;
  double value = 0.0;
  if (!ParseNumber(text, value)) return false;
  m.moran = value;
  return true;
}

constexpr std::array<MeasureColumn, kMeasureCount> kMeasureColumns{{
    {"like_share", WriteLikeShare, ReadLikeShare},
    {"interface", WriteWhole<&Measures::interface>, ReadWhole<&Measures::interface>},
    {"clusters1", WriteWhole<&Measures::clusters1>, ReadWhole<&Measures::clusters1>},
    {"clusters2", WriteWhole<&Measures::clusters2>, ReadWhole<&Measures::clusters2>},
    {"largest1", WriteWhole<&Measures::largest1>, ReadWhole<&Measures::largest1>},
    {"largest2", WriteWhole<&Measures::largest2>, ReadWhole<&Measures::largest2>},
    {"moran", WriteMoran, ReadMoran},
}};

}  // namespace

std::span<const MeasureColumn> MeasureColumns() {
  return kMeasureColumns;
}

std::string MeasureHeader(std::string_view prefix) {
  std::string header;
  for (const MeasureColumn& column : kMeasureColumns) {
    header += ',';
    header += prefix;
    header += column.name;
  }
  return header;
}

void AppendMeasures(const Measures& measures, std::string& line) {
  for (const MeasureColumn& column : kMeasureColumns) {
    line += ',';
    column.write(measures, line);
  }
}

void ExecuteWatched(Run& run, const std::function<void(int32_t round)>& afterRound) {
  run.SetRounds();
  run.InitRun();
  afterRound(0);
  do {
    run.PlayRound();
    afterRound(run.State().Round);
  } while (!run.State().Stop);
  run.FlipReport();
  run.DistanceReport();
}

void MeasureRound(MeasureGrid& measure, const Run& run, const Model& model,
                  std::vector<Measures>& rounds) {
  const RoundRecord& last = run.History().back();
  if (last.round > 0 && last.changes == 0 && !rounds.empty()) {
    rounds.push_back(rounds.back());
    return;
  }
  rounds.push_back(measure(model.Grid()));
}

}  // namespace trelvane
