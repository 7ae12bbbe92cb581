// One complete run, as the Start button performs it: initialise, then rounds in which every cell
// is visited once in a fresh random order and adopts the group with the highest score, until a
// stop rule fires; then the end reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/display.h"
#include "model/model.h"

namespace trelvane {

// The stop rules; a run may end by several at once.
enum StopRule : uint8_t {
  RoundLimit = 1,  // the selected number of rounds was reached
  NoChange = 2,    // the last five rounds (fewer at the start) changed no cell
  Unanimity = 4,   // one class holds every cell
};

struct RoundRecord {
  int32_t round = 0;  // 0 for the starting configuration
  int32_t changes = 0;
  double entropy = 0.0;
  std::array<int32_t, 4> freq{};  // TypeFreq[1..4] after the round's recount

  bool operator==(const RoundRecord&) const = default;
};

struct RunSettings {
  Engine engine = Engine::Fast;
  std::string decimalSeparator = ".";
  int32_t roundCap = 0;  // > 0: end after this many rounds at the latest (short runs)
};

// Where a run stands, as Run::State reports it.
struct RunState {
  int32_t Round = 0;    // rounds played; 0 before the first
  int32_t Changes = 0;  // cells changed in the round, so far
  bool Stop = false;    // a stop rule has fired
  int32_t CellNo = 0;   // the cell number last visited
};

class Run {
 public:
  // Grids of more cells than this fetch the cells of later visits ahead of time.
  static constexpr int32_t kPrefetchCells = 40'000;

  Run(Model& model, Display& display, RunSettings settings = {});

  // One complete run; the model keeps its end state afterwards: Start, PlayRound until a stop
  // rule fires, Finish.
  void Execute();
  // The run up to its first round: the round limit, the starting configuration and its line.
  void Start();
  // The end reports, once a stop rule has fired.
  void Finish();

  RunState State() const { return {round_, changes_, stop_, cellNo_}; }
  // The round's visiting order: [1..N²] the cell numbers ([0] unused).
  std::span<const int32_t> Order() const { return order_; }
  uint8_t StoppedBy() const { return stoppedBy_; }
  const std::vector<RoundRecord>& History() const { return history_; }
  const CellGrid& InitialGrid() const { return initialGrid_; }
  int64_t TotalChanges() const { return totalChanges_; }
  // The last round in which any cell changed; 0 when none did.
  int32_t LastChange() const { return lastChange_; }

  // How many visits the fast engine had to settle by the literal walk.
  int64_t LiteralFallbacks() const { return literalFallbacks_; }

  // One round: the visits in a fresh order, the recount, the chart column, the log line and the
  // stop rules.
  void PlayRound();

  // The steps of a run, public so that a caller can drive or time them one by one.
  void SetRounds();
  void InitRun();
  void NewRound();
  void Shuffle();
  void UpdateCell(int x, int y);
  void EndRound();
  void CheckStop();
  void FlipReport();
  void DistanceReport();

 private:
  // The fast engine, where it is in use and fits the model's groups.
  const FastScorer* FastEngine();
  // Makes cell number `cellNo` the one visited, and gives its place.
  CellPos Enter(int32_t cellNo) {
    cellNo_ = cellNo;
    return model_.Locate(cellNo);
  }
  // The visits of a round in its order, with or without showing each.
  template <bool kShowVisits>
  void VisitAll();
  // One visit. Most visits of a settled run keep their group for certain, and end at once.
  void Step(const FastScorer* fast, bool typeView, int x, int y) {
    if (fast == nullptr || !fast->KeepsGroup(x, y, typeView)) Visit(fast, x, y);
  }
  // The decision of one visit, by `fast` where it is in use, and its change.
  void Visit(const FastScorer* fast, int x, int y);
  // The group with the highest score; ties drawn at random among the top groups.
  int ChooseGroup(const OneBased<double, 1, 10>& score);
  // Sizes the visiting order to the grid (before the rounds, which allocate nothing).
  void SizeOrder();
  void Log(std::string_view line) { display_.AppendLog(line); }
  void Record();

  Model& model_;
  Display& display_;
  RunSettings settings_;
  int32_t maxRounds_ = 0;
  int32_t round_ = 0;
  int32_t changes_ = 0;  // in the current round
  bool stop_ = false;
  int32_t cellNo_ = 0;
  double entropy_ = 0.0;                                 // after the last round
  std::vector<int32_t, LargeAllocator<int32_t>> order_;  // see Order
  OneBased<int32_t, 1, 5> changeHistory_;  // changes of the last five rounds, [1] last
  Divisor cellDivisor_{1};                 // the shuffle's draws of a cell
  uint8_t stoppedBy_ = 0;
  std::vector<RoundRecord> history_;
  CellGrid initialGrid_;
  int64_t totalChanges_ = 0;
  int32_t lastChange_ = 0;  // see LastChange
  int64_t literalFallbacks_ = 0;
  int64_t visits_ = 0;  // visits that were not certain to keep their group
  // After a round in which every visit kept its group for certain, the model's edits then: while
  // they stay, every visit of a round would do the same again.
  std::optional<uint64_t> settledEdits_;
};

}  // namespace trelvane
