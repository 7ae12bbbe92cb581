#include "study/run_set.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "files/error.h"

namespace trelvane {

RunSet RunSet::Range(int64_t first, int64_t end) {
  RunSet set;
  set.Add(first, end);
  return set;
}

void RunSet::Add(int64_t first, int64_t end) {
  if (end <= first) return;
  // The common case: ids coming in rising order.
  if (ranges_.empty() || ranges_.back().end < first) {
    ranges_.push_back({first, end});
    return;
  }
  if (ranges_.back().first <= first) {
    ranges_.back().end = std::max(ranges_.back().end, end);
    return;
  }
  // The first range that ends at or after `first` (touching counts), and the first that begins
  // after `end`: everything between merges with the new one.
  auto from = std::lower_bound(ranges_.begin(), ranges_.end(), first,
                               [](const RunRange& r, int64_t id) { return r.end < id; });
  auto to = std::upper_bound(from, ranges_.end(), end,
                             [](int64_t id, const RunRange& r) { return id < r.first; });
  if (from == to) {
    ranges_.insert(from, {first, end});
    return;
  }
  from->first = std::min(from->first, first);
  from->end = std::max((to - 1)->end, end);
  ranges_.erase(from + 1, to);
}

void RunSet::Add(const RunSet& other) {
  for (const RunRange& r : other.ranges_)
    Add(r.first, r.end);
}

bool RunSet::Contains(int64_t id) const {
  const auto at = std::upper_bound(ranges_.begin(), ranges_.end(), id,
                                   [](int64_t i, const RunRange& r) { return i < r.first; });
  return at != ranges_.begin() && id < (at - 1)->end;
}

int64_t RunSet::Count() const {
  int64_t count = 0;
  for (const RunRange& r : ranges_)
    count += r.end - r.first;
  return count;
}

RunSet RunSet::Minus(const RunSet& other) const {
  RunSet rest;
  auto cut = other.ranges_.begin();
  for (RunRange r : ranges_) {
    while (cut != other.ranges_.end() && cut->end <= r.first)
      ++cut;
    for (auto c = cut; c != other.ranges_.end() && c->first < r.end; ++c) {
      if (c->first > r.first) rest.ranges_.push_back({r.first, c->first});
      r.first = std::max(r.first, c->end);
    }
    if (r.first < r.end) rest.ranges_.push_back(r);
  }
  return rest;
}

RunSet RunSet::Intersect(const RunSet& other) const {
  return Minus(Minus(other));
}

RunSet RunSet::TakeFront(int64_t count) {
  RunSet taken;
  while (count > 0 && !ranges_.empty()) {
    RunRange& r = ranges_.front();
    const int64_t take = std::min(count, r.end - r.first);
    taken.ranges_.push_back({r.first, r.first + take});
    r.first += take;
    count -= take;
    if (r.first == r.end) ranges_.pop_front();
  }
  return taken;
}

std::string RunSet::Text() const {
  std::string text;
  for (const RunRange& r : ranges_) {
    if (!text.empty()) text += ',';
    text += std::to_string(r.first) + ':' + std::to_string(r.end);
  }
  return text;
}

namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole decimal number of at least 0, or `fallback` for nothing.
std::optional<int64_t> Bound(std::string_view part, int64_t fallback) {
  part = Trim(part);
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
  bool ok = !Trim(text).empty();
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
    ok = first && end && *first <= *end && *end <= size;
    if (ok) set.Add(*first, *end);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!ok) {
    throw BadInput("--rows: " + Quote(text) +
                   " is not a set of run ids; use I:J for the ids I to J-1, or several such "
                   "ranges separated by commas, each within 0:" +
                   std::to_string(size) + " (either side may be left out)");
  }
  return set;
}

}  // namespace trelvane
