/*
 * Keeps a set of run ids as a map from each range's first id to its end, which is not itself in
 * the range. Ranges are never empty, never overlap and never touch, and the lookups, counts and
 * set operations depend on that. Add restores this by merging; Minus and TakeFront work through
 * the ranges in rising order and so can append their results directly.
 */
#include "study/run_set.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>

#include "files/error.h"
#include "files/fields.h"

namespace trelvane {

RunSet RunSet::Range(int64_t first, int64_t end) {
  RunSet set;
  set.Add(first, end);
  return set;
}

void RunSet::Add(int64_t first, int64_t end) {
  if (end <= first) return;
  // The common case: ids coming in rising order.
  if (!ranges_.empty()) {
    auto last = std::prev(ranges_.end());
    // Stretching the last range cannot reach another one, as none follows it. With 0:5 stored,
    // adding 5:8 gives 0:8.
    if (last->first <= first && first <= last->second) {
      last->second = std::max(last->second, end);
      return;
    }
  }
  // The first range beginning after `end`; the ranges before it that end at or after `first`
  // (touching counts) merge with the new one.
  auto to = ranges_.upper_bound(end);
  auto from = to;
  while (from != ranges_.begin() && std::prev(from)->second >= first)
    --from;
  // Adding 3:5 to 0:3, 5:8, 10:12 puts `to` at 10:12 and walks `from` back to 0:3, so both
  // touching ranges go and 0:8 takes their place. Only the last merged range can have the largest
  // end, because stored ranges are disjoint.
  if (from != to) {
    first = std::min(first, from->first);
    end = std::max(end, std::prev(to)->second);
    ranges_.erase(from, to);
  }
  ranges_.emplace_hint(to, first, end);
}

void RunSet::Add(const RunSet& other) {
  for (const auto& [first, end] : other.ranges_)
    Add(first, end);
}

bool RunSet::Contains(int64_t id) const {
  // The range before the first one starting after `id` is the only one that could hold it. Its end
  // is excluded, so 3:6 holds 5 but not 6.
  const auto at = ranges_.upper_bound(id);
  return at != ranges_.begin() && id < std::prev(at)->second;
}

int64_t RunSet::Count() const {
  int64_t count = 0;
  for (const auto& [first, end] : ranges_)
    count += end - first;
  return count;
}

std::vector<RunRange> RunSet::Ranges() const {
  std::vector<RunRange> ranges;
  ranges.reserve(ranges_.size());
  for (const auto& [first, end] : ranges_)
    ranges.push_back({first, end});
  return ranges;
}

RunSet RunSet::Minus(const RunSet& other) const {
  RunSet rest;
  auto cut = other.ranges_.begin();
  for (const auto& [from, end] : ranges_) {
    int64_t first = from;
    // Cuts ending at or before this range cannot matter to later ranges either, so `cut` only
    // moves forward. The inner loop uses its own iterator because one cut may reach into the next
    // range: 0:10 and 11:15 minus 2:4 and 8:12 leaves 0:2, 4:8 and 12:15.
    while (cut != other.ranges_.end() && cut->second <= first)
      ++cut;
    for (auto c = cut; c != other.ranges_.end() && c->first < end; ++c) {
      if (c->first > first) rest.ranges_.emplace_hint(rest.ranges_.end(), first, c->first);
      first = std::max(first, c->second);
    }
    if (first < end) rest.ranges_.emplace_hint(rest.ranges_.end(), first, end);
  }
  return rest;
}

RunSet RunSet::Intersect(const RunSet& other) const {
  // What remains after removing the ids not in `other`: for 0:10 and 5:20 the inner difference is
  // 0:5, and the outer one gives 5:10.
  return Minus(Minus(other));
}

// Moves the smallest ids out of this set, fewer than `count` if it runs out. Taking 5 from 0:3,
// 10:20 returns 0:3, 10:12 and leaves 12:20.
RunSet RunSet::TakeFront(int64_t count) {
  RunSet taken;
  while (count > 0 && !ranges_.empty()) {
    auto front = ranges_.begin();
    const int64_t take = std::min(count, front->second - front->first);
    taken.ranges_.emplace_hint(taken.ranges_.end(), front->first, front->first + take);
    count -= take;
    if (front->first + take == front->second) {
      ranges_.erase(front);
    } else {
      // A map key cannot be changed in place, so the node is taken out, given its new start and
      // put back. The start stays below the range's end, so it is still the first.
      auto node = ranges_.extract(front);
      node.key() += take;
      ranges_.insert(ranges_.begin(), std::move(node));
    }
  }
  return taken;
}

// ParseRunSet can read this form back, given a size no smaller than the last end, except for the
// empty set: its text is empty, which ParseRunSet refuses.
std::string RunSet::Text() const {
  std::string text;
  for (const auto& [first, end] : ranges_) {
    if (!text.empty()) text += ',';
    text += std::to_string(first) + ':' + std::to_string(end);
  }
  return text;
}

namespace {

// A whole decimal number of at least 0, or `fallback` for nothing.
std::optional<int64_t> Bound(std::string_view part, int64_t fallback) {
  part = Trim(part, " \t");
  if (part.empty()) return fallback;
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || ptr != part.data() + part.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

RunSet ParseRunSet(std::string_view text, int64_t size) {
  RunSet set;
  std::string_view rest = text;
  bool ok = !Trim(text, " \t").empty();
  while (ok) {
    const auto comma = rest.find(',');
    const std::string_view part = rest.substr(0, comma);
    const auto colon = part.find(':');
    std::optional<int64_t> first;
    std::optional<int64_t> end;
    if (colon != std::string_view::npos) {
      first = Bound(part.substr(0, colon), 0);
      end = Bound(part.substr(colon + 1), size);
    }
    // With size 100, ":10,90:" gives 0:10 and 90:100. A part without a colon, such as the empty
    // one after a closing comma, leaves both bounds unset and fails. 5:5 is accepted and adds
    // nothing.
    ok = first && end && *first <= *end && *end <= size;
    if (ok) set.Add(*first, *end);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!ok) {
    throw BadValue("rows",
                   Quote(text) +
                       " is not a set of run ids; use I:J for the ids I to J-1, or several such "
                       "ranges separated by commas, each within 0:" +
                       std::to_string(size) + " (either side may be left out)");
  }
  return set;
}

}  // namespace trelvane
