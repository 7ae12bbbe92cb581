#include "study/measures.h"

#include <algorithm>
#include <array>

#include "files/fields.h"
#include "model/parameters.h"

namespace trelvane {
namespace {

// The root of `i`'s cluster (of runs), halving the path on the way.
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
  Measures m;
  if (cells.empty()) return m;
  groups_.resize(cells.size());
  std::transform(cells.begin(), cells.end(), groups_.begin(),
                 [](const TCell& cell) { return cell.Opinion[1]; });
  // The runs of one group down each column (cells are stored x outer, y inner), column by column:
  // the clusters join runs, far fewer than cells.
  runs_.clear();
  columnRuns_.assign(static_cast<std::size_t>(side) + 1, 0);
  for (int32_t x = 0; x < side; ++x) {
    columnRuns_[static_cast<std::size_t>(x)] = static_cast<int32_t>(runs_.size());
    const uint8_t* column = groups_.data() + static_cast<std::size_t>(x) * side;
    for (int32_t y = 0; y < side;) {
      const int32_t begin = y;
      while (y < side && column[y] == column[begin])
        ++y;
      runs_.push_back({begin, y, column[begin]});
    }
  }
  columnRuns_[static_cast<std::size_t>(side)] = static_cast<int32_t>(runs_.size());
  parent_.resize(runs_.size());
  for (std::size_t r = 0; r < runs_.size(); ++r)
    parent_[r] = runs_[r].begin - runs_[r].end;  // a root: minus its cells
  auto clustered = [](uint8_t g) { return g == 1 || g == 2; };

  // Each cell's link down (y + 1) and right (x + 1), wrapping: the 2 N links, every neighbour
  // pair once; `same` counts those within one group, `pairs22` those within group 2.
  int64_t same = 0;
  int64_t pairs22 = 0;
  int64_t n2 = 0;
  for (int32_t x = 0; x < side; ++x) {
    const int32_t first = columnRuns_[static_cast<std::size_t>(x)];
    const int32_t last = columnRuns_[static_cast<std::size_t>(x) + 1] - 1;
    for (int32_t r = first; r <= last; ++r) {
      const ColumnRun& run = runs_[static_cast<std::size_t>(r)];
      const int32_t inside = run.end - run.begin - 1;  // down links within the run
      same += inside;
      if (run.group == 2) {
        pairs22 += inside;
        n2 += inside + 1;
      }
    }
    // The link from the column's last cell down to its first.
    const ColumnRun& top = runs_[static_cast<std::size_t>(first)];
    if (top.group == runs_[static_cast<std::size_t>(last)].group) {
      ++same;
      pairs22 += top.group == 2;
      if (first != last && clustered(top.group)) Join(parent_, first, last);
    }
    // The links right, where the runs of this column and the next overlap.
    int32_t a = first;
    int32_t b = columnRuns_[static_cast<std::size_t>(x + 1 == side ? 0 : x + 1)];
    while (a <= last) {
      const ColumnRun& left = runs_[static_cast<std::size_t>(a)];
      const ColumnRun& right = runs_[static_cast<std::size_t>(b)];
      if (left.group == right.group) {
        const int32_t overlap = std::min(left.end, right.end) - std::max(left.begin, right.begin);
        same += overlap;
        if (left.group == 2) pairs22 += overlap;
        if (clustered(left.group)) Join(parent_, a, b);
      }
      if (left.end <= right.end) ++a;
      if (right.end <= left.end) ++b;
    }
  }
  const int64_t n = static_cast<int64_t>(cells.size());
  const int64_t links = 2 * n;
  m.likeShare = static_cast<double>(same) / static_cast<double>(links);
  m.interface = links - same;
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    const int32_t size = -parent_[r];
    if (size <= 0) continue;  // not a root
    switch (runs_[r].group) {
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
  run.Start();
  afterRound(0);
  do {
    run.PlayRound();
    afterRound(run.State().Round);
  } while (!run.State().Stop);
  run.Finish();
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
