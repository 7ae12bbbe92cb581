#include "model/run.h"

#include <algorithm>

#include "model/runlog.h"

namespace trelvane {

Run::Run(Model& model, Display& display, RunSettings settings)
    : model_(model), display_(display), settings_(std::move(settings)) {
  model_.UseEngine(settings_.engine);
}

void Run::Execute() {
  Start();
  do {
    PlayRound();
  } while (!stop_);
  Finish();
}

void Run::Start() {
  SetRounds();
  InitRun();
}

void Run::Finish() {
  FlipReport();
  DistanceReport();
}

void Run::PlayRound() {
  NewRound();
  if (display_.FollowsVisits()) {
    VisitAll<true>();
  } else {
    VisitAll<false>();
  }
  EndRound();
  CheckStop();
}

template <bool kShowVisits>
void Run::VisitAll() {
  const int32_t cells = model_.Cells();
  const FastScorer* fast = FastEngine();
  const int32_t* order = order_.data();
  if constexpr (!kShowVisits) {
    // Nothing that the last round's visits read has changed since, and none of them changed a
    // cell or drew a value; neither would this round's, in any order. Only the last visit's
    // place is kept.
    if (settledEdits_ == model_.Edits() && fast != nullptr) {
      Enter(order[cells]);
      return;
    }
  }
  const int64_t visitsBefore = visits_;
  // On grids whose state outgrows the caches, the cells of the visits a few steps ahead are
  // fetched while the current one is decided; the visits themselves are the same.
  constexpr int32_t kAhead = 8;
  const int32_t prefetchUntil = cells > kPrefetchCells ? cells - kAhead : 0;
  const bool typeView = model_.TypeView();
  for (int32_t p = 1; p <= cells; ++p) {
    if (p <= prefetchUntil) model_.Prefetch(order[p + kAhead]);
    if constexpr (kShowVisits) display_.ShowIteration(p);
    const CellPos pos = Enter(order[p]);
    Step(fast, typeView, pos.x, pos.y);
    if constexpr (kShowVisits) display_.DrawCell(pos.x, pos.y);  // redrawn, changed or not
  }
  if (fast != nullptr && visits_ == visitsBefore) {
    settledEdits_ = model_.Edits();
  } else {
    settledEdits_.reset();
  }
}

void Run::SetRounds() {
  model_.Reseed();
  maxRounds_ = model_.Params().rounds;
  if (settings_.roundCap > 0 && settings_.roundCap < maxRounds_) maxRounds_ = settings_.roundCap;
}

void Run::InitRun() {
  model_.DefaultValues();
  display_.StrategyMap();
  display_.DrawMap();
  display_.ProcessFrame();
  changeHistory_.fill(0);
  stop_ = false;
  round_ = 0;
  changes_ = 0;
  entropy_ = model_.Entropy();
  Log(StartLine(entropy_, settings_.decimalSeparator).view());
  model_.CountTypes();

  stoppedBy_ = 0;
  totalChanges_ = 0;
  lastChange_ = 0;
  literalFallbacks_ = 0;
  settledEdits_.reset();
  initialGrid_ = model_.Grid();
  SizeOrder();
  history_.clear();
  history_.reserve(static_cast<std::size_t>(std::min<int32_t>(maxRounds_, 1024)) + 1);
  Record();
}

void Run::NewRound() {
  round_ += 1;
  display_.ShowRound(round_);
  Shuffle();
  changes_ = 0;
}

void Run::Shuffle() {
  const int32_t cells = model_.Cells();
  SizeOrder();
  int32_t* order = order_.data();
  for (int32_t k = 1; k <= cells; ++k)
    order[k] = k;
  // 10 passes of N² swaps; in each, i is drawn before j.
  const auto swaps = 10 * static_cast<std::size_t>(cells);
  const auto swap = [order](uint64_t i, uint64_t j) { std::swap(order[i + 1], order[j + 1]); };
  if (cells > kPrefetchCells) {
    // The order outgrows the caches: the places of later swaps are fetched ahead.
    model_.Generator().UniformPairs(cellDivisor_, swaps, swap, [order](uint64_t i, uint64_t j) {
      __builtin_prefetch(&order[i + 1], 1);
      __builtin_prefetch(&order[j + 1], 1);
    });
  } else {
    model_.Generator().UniformPairs(cellDivisor_, swaps, swap);
  }
}

void Run::SizeOrder() {
  const int32_t cells = model_.Cells();
  if (order_.size() == static_cast<std::size_t>(cells) + 1) return;
  order_.assign(static_cast<std::size_t>(cells) + 1, 0);
  cellDivisor_ = Divisor(static_cast<uint64_t>(cells));
}

int Run::ChooseGroup(const OneBased<double, 1, 10>& score) {
  // Only a strictly greater score moves a group ahead of a lower-numbered one.
  int top = 1;
  for (int c = 2; c <= model_.GroupCount(); ++c) {
    if (score[c] > score[top]) top = c;
  }
  int tied = 0;
  for (int c = 1; c <= model_.GroupCount(); ++c)
    tied += score[c] >= score[top] ? 1 : 0;
  if (tied == 1) return top;
  // Tied groups rank by group number; draw one of them with equal chances.
  auto pick = static_cast<int>(model_.Generator().UniformInt(static_cast<uint64_t>(tied)));
  for (int c = 1; c <= model_.GroupCount(); ++c) {
    if (score[c] >= score[top] && pick-- == 0) return c;
  }
  return top;
}

const FastScorer* Run::FastEngine() {
  const bool fits = model_.GroupCount() == 2 && model_.DimCount() == 1;
  return settings_.engine == Engine::Fast && fits ? model_.RefreshScorer() : nullptr;
}

void Run::UpdateCell(int x, int y) {
  Step(FastEngine(), model_.TypeView(), x, y);
}

void Run::Visit(const FastScorer* scorer, int x, int y) {
  ++visits_;
  int chosen = 0;
  if (scorer != nullptr) {
    switch (scorer->Decide(x, y)) {
      case FastScorer::Call::GroupOne:
        chosen = 1;
        break;
      case FastScorer::Call::GroupTwo:
        chosen = 2;
        break;
      case FastScorer::Call::TooClose:
        ++literalFallbacks_;
        break;
    }
    // The cell's group as the view reads it: its Opinion[1] in the type view, and in the
    // group-code view code 2 for Opinion[1] = 1. A visit that keeps it changes nothing.
    const int current = scorer->InGroupOne(x, y) == model_.TypeView() ? 1 : 2;
    if (chosen == current) return;
  }
  TCell cell = model_.Grid(x, y);
  if (chosen == 0) {
    OneBased<double, 1, 10> score;
    for (int c = 1; c <= model_.GroupCount(); ++c)
      score[c] = model_.Influence(x, y, c);
    chosen = ChooseGroup(score);
  }

  if (model_.TypeView()) {
    if (chosen == cell.Opinion[1]) return;
    cell.Opinion[1] = static_cast<uint8_t>(chosen);
    cell.Flips = static_cast<uint8_t>(cell.Flips + 1);
  } else {
    if (chosen == model_.GroupCode(x, y)) return;
    // Stored so that the cell reads back as the chosen code and stays in a group: code 2 is
    // group 1, code 1 is group 2. The starting group is kept; Flips count only in the type view.
    cell.Opinion[1] = chosen == 2 ? 1 : 2;
  }
  changes_ += 1;
  ++totalChanges_;
  model_.SetCell(x, y, cell);
}

void Run::EndRound() {
  if (changes_ > 0) lastChange_ = round_;
  model_.CountTypes();
  display_.DrawProcess(round_);
}

void Run::CheckStop() {
  if (round_ >= maxRounds_) {
    stop_ = true;
    stoppedBy_ |= RoundLimit;
  }
  entropy_ = model_.Entropy();
  Log(RoundLine(round_, changes_, entropy_, settings_.decimalSeparator).view());
  Record();

  auto& history = changeHistory_;
  for (int k = 5; k >= 2; --k)
    history[k] = history[k - 1];
  history[1] = changes_;
  if (history[1] + history[2] + history[3] + history[4] + history[5] == 0) {
    stop_ = true;
    stoppedBy_ |= NoChange;
  }
  for (int k = 1; k <= 16; ++k) {
    if (model_.TypeFreq()[k] == model_.Cells()) {
      stop_ = true;
      stoppedBy_ |= Unanimity;
    }
  }
}

void Run::FlipReport() {
  AppendFlipReport(model_, settings_.decimalSeparator, display_);
}

void Run::DistanceReport() {
  AppendDistanceReport(model_, settings_.decimalSeparator, display_);
}

void Run::Record() {
  RoundRecord record{round_, changes_, entropy_, {}};
  for (int t = 1; t <= 4; ++t)
    record.freq[static_cast<std::size_t>(t - 1)] = model_.TypeFreq()[t];
  history_.push_back(record);
}

}  // namespace trelvane
