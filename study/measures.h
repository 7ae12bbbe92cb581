// The spatial measures of a grid's two groups (the current group of each cell, Opinion[1]) on the
// torus with the 4 neighbours at distance 1: how alike neighbours are, how long the boundary
// between the groups is, how many clusters each group forms and how large the largest is, and
// Moran's I of being in group 2. Formulas in docs/reference/outputs.md ("Spatial measures").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/cell_grid.h"
#include "model/run.h"

namespace trelvane {

struct Measures {
  double likeShare = 0.0;  // of the 4 N (cell, neighbour) pairs, those in one group
  int64_t interface = 0;   // neighbour pairs (right and down links) in different groups
  int32_t clusters1 = 0;   // 4-connected clusters of group 1 cells, wrapping around the edges
  int32_t clusters2 = 0;
  int32_t largest1 = 0;  // cells of the largest cluster of group 1; 0 when the group is empty
  int32_t largest2 = 0;
  std::optional<double> moran;  // none when every cell is in one group

  bool operator==(const Measures&) const = default;
};

// Measures grids, keeping its working memory from one grid to the next: one linear pass over
// the cells that finds the runs of one group down each column, and a union-find of the runs that
// touch (clusters); no recursion, whatever the grid's size.
class MeasureGrid {
 public:
  Measures operator()(const CellGrid& grid);

 private:
  struct ColumnRun {
    int32_t begin;  // rows begin..end - 1 of one column, 0-based
    int32_t end;
    uint8_t group;
  };
  std::vector<uint8_t> groups_;
  std::vector<ColumnRun> runs_;      // column by column, top to bottom
  std::vector<int32_t> columnRuns_;  // the first run of each column, and the end
  std::vector<int32_t> parent_;      // of each run; a cluster's root holds minus its cells
};

// The measures of one grid.
Measures MeasuresOf(const CellGrid& grid);

// One measure as a column: its name, and its value written as text (an absent Moran's I as an
// empty field) and read back.
struct MeasureColumn {
  std::string_view name;
  void (*write)(const Measures& measures, std::string& line);
  bool (*read)(std::string_view text, Measures& measures);
};

inline constexpr std::size_t kMeasureCount = 7;

// The measures as columns, in their order: like_share, interface, clusters1, clusters2,
// largest1, largest2, moran. Every table that shows measures follows it.
std::span<const MeasureColumn> MeasureColumns();

// ",like_share,...,moran" (prefixed `prefix` each), for the end of a header line.
std::string MeasureHeader(std::string_view prefix = "");
// ",<value>,..." for the end of a line.
void AppendMeasures(const Measures& measures, std::string& line);

// Plays `run` as Run::Execute does, calling `afterRound` with the round's number when the start
// is set up (round 0) and after every round, while the model holds that round's grid.
void ExecuteWatched(Run& run, const std::function<void(int32_t round)>& afterRound);

// Appends the measures of the round that `run` has just recorded (the last of its history) to
// `rounds`: a round after the start that changed no cell repeats the measures of the one before,
// without measuring again.
void MeasureRound(MeasureGrid& measure, const Run& run, const Model& model,
                  std::vector<Measures>& rounds);

}  // namespace trelvane
