// What a run asks a display to show. The run depends on none of these calls, so it behaves the
// same whether they draw or not; this base class draws nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace trelvane {

class Display {
 public:
  virtual ~Display() = default;

  virtual void ShowRound(int32_t /*round*/) {}
  virtual void ShowIteration(int32_t /*position*/) {}
  // Whether ShowIteration and DrawCell show anything: a display that follows no single visit
  // spares a round two calls per cell.
  virtual bool FollowsVisits() const { return false; }
  virtual void StrategyMap() {}  // clear the map
  virtual void DrawMap() {}      // draw every cell
  virtual void DrawCell(int /*x*/, int /*y*/) {}
  virtual void ProcessFrame() {}  // the empty evolution chart
  virtual void DrawProcess(int32_t /*iRound*/) {}
  virtual void AppendLog(std::string_view /*line*/) {}
};

// A display that shows only the log, as text: each line with its newline, handed to `write` as
// the run appends it (the command line prints it, the Python module keeps it).
class LogText final : public Display {
 public:
  explicit LogText(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
  void AppendLog(std::string_view line) override {
    std::string text(line);
    text += '\n';
    write_(text);
  }

 private:
  std::function<void(std::string_view)> write_;
};

}  // namespace trelvane
