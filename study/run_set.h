// Sets of run ids kept as sorted, disjoint intervals: the runs a sweep is to play, the runs an
// output already holds, the share handed to a rank. Memory grows with the number of intervals,
// not of runs, so a billion runs in one slice take a few bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {

// The run ids first .. end - 1.
struct RunRange {
  int64_t first = 0;
  int64_t end = 0;
  bool operator==(const RunRange&) const = default;
};

class RunSet {
 public:
  RunSet() = default;
  // The ids first .. end - 1 (none when end <= first).
  static RunSet Range(int64_t first, int64_t end);

  // Adds the ids first .. end - 1, in time logarithmic in the number of intervals (constant
  // at the end of the set, where ids in rising order go).
  void Add(int64_t first, int64_t end);
  void Add(int64_t id) { Add(id, id + 1); }
  void Add(const RunSet& other);

  bool Contains(int64_t id) const;
  int64_t Count() const;
  bool Empty() const { return ranges_.empty(); }
  // The smallest id; the set must not be empty.
  int64_t Front() const { return ranges_.begin()->first; }
  std::vector<RunRange> Ranges() const;
  std::size_t RangeCount() const { return ranges_.size(); }

  RunSet Minus(const RunSet& other) const;
  RunSet Intersect(const RunSet& other) const;
  // Removes and returns the `count` smallest ids (all of them when fewer are left).
  RunSet TakeFront(int64_t count);

  // "0:10,12:13", as --rows takes it; "" for the empty set.
  std::string Text() const;

  bool operator==(const RunSet&) const = default;

 private:
  std::map<int64_t, int64_t> ranges_;  // first -> end: disjoint, never touching
};

// "I:J" or several separated by commas ("0:100,500:600"): the run ids I to J - 1 of each, where
// either side may be left out; within 0..size. Anything else is bad input naming --rows.
RunSet ParseRunSet(std::string_view text, int64_t size);

}  // namespace trelvane
