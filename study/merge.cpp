#include "study/merge.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <queue>
#include <sstream>

#include "files/error.h"
#include "files/fields.h"
#include "files/input.h"
#include "files/line_reader.h"
#include "study/limits.h"
#include "study/manifest.h"
#include "study/sweep.h"

namespace trelvane {
namespace {

std::string Where(const std::string& shard, std::size_t line) {
  return Quote(shard) + " line " + std::to_string(line);
}

// The shard's manifest, if it has one.
std::optional<Manifest> ManifestOf(const std::string& shard) {
  const std::string path = shard + ".json";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  std::istringstream none;
  auto manifest = ParseManifest(ReadBounded("merge", path, none, kManifestLimits));
  if (!manifest) {
    throw BadInput("merge: " + Quote(path) +
                   " is not the manifest of a sweep; move it away to "
                   "merge " +
                   Quote(shard) + " by its rows alone");
  }
  return manifest;
}

std::string DesignText(const Manifest& m) {
  std::string columns;
  for (const auto& c : m.columns)
    columns += (columns.empty() ? "" : ",") + c;
  return std::to_string(m.runs) + " runs varying " + (columns.empty() ? "nothing" : columns) +
         (m.designSha256 ? ", design file " + m.designSha256->substr(0, 12) : "") + ", base seed " +
         std::to_string(m.baseSeed);
}

// A row as it travels through the merge: its run id, where it came from, and its text.
struct Row {
  int64_t id = 0;
  std::size_t line = 0;
  std::string text;
};

// The manifests, where the shards have them, must name one sweep: one design, every option's
// values, one base seed, one version. The shards' manifests, and whether every shard has
// one.
struct AgreedDesign {
  std::optional<std::string> firstShard;  // the first shard with a manifest
  bool everyShard = true;
  std::vector<Manifest> manifests;  // in the shards' order
};

std::string Difference(const Manifest& a, const Manifest& b) {
  if (DesignText(a) != DesignText(b)) return DesignText(a) + " against " + DesignText(b);
  if (a.version != b.version) {
    return "made by version " + Quote(a.version) + " against " + Quote(b.version);
  }
  return "the values of their options differ";
}

AgreedDesign AgreeOnDesign(const std::vector<std::string>& shards) {
  AgreedDesign agreed;
  for (const std::string& shard : shards) {
    const auto manifest = ManifestOf(shard);
    agreed.everyShard = agreed.everyShard && manifest.has_value();
    if (!manifest) continue;
    agreed.manifests.push_back(*manifest);
    if (!agreed.firstShard) {
      agreed.firstShard = shard;
      continue;
    }
    const Manifest& first = agreed.manifests.front();
    if (first.runs != manifest->runs || first.columns != manifest->columns ||
        first.designSha256 != manifest->designSha256 ||
        first.valuesSha256 != manifest->valuesSha256 || first.baseSeed != manifest->baseSeed ||
        first.version != manifest->version) {
      throw BadInput("merge: " + Quote(*agreed.firstShard) + " and " + Quote(shard) +
                     " are shards of different sweeps (" + Difference(first, *manifest) +
                     "); nothing was written");
    }
  }
  return agreed;
}

// What every row of every shard must be, checked each time a shard is read, so that the rows
// written are the rows checked: a whole sweep row, of the one base seed, within the design.
class RowCheck {
 public:
  explicit RowCheck(const AgreedDesign& agreed) {
    if (agreed.firstShard) {
      baseSeed_ = agreed.manifests.front().baseSeed;
      seedFrom_ = Quote(*agreed.firstShard) + "'s manifest";
      if (agreed.everyShard) designRuns_ = agreed.manifests.front().runs;
    }
  }
  std::optional<uint64_t> baseSeed() const { return baseSeed_; }
  std::optional<int64_t> designRuns() const { return designRuns_; }

  // The row on the line that `reader` read last of `shard`.
  Row Check(const std::string& shard, const LineReader& reader, std::string_view line) {
    const std::string where = "merge: " + Where(shard, reader.Number());
    const auto row = ParseSweepRow(line);
    if (reader.Cut() || !row) {
      throw BadInput(where + (reader.Cut() ? " is cut off" : " is not a whole sweep row") +
                     " (a torn row); complete the shard with the sweep's --resume, or cut " +
                     "the line away; nothing was written");
    }
    if (!baseSeed_) {
      baseSeed_ = row->baseSeed;
      seedFrom_ = where.substr(7);
    } else if (*baseSeed_ != row->baseSeed) {
      throw BadInput(where + " has base seed " + std::to_string(row->baseSeed) + ", but " +
                     seedFrom_ + " has " + std::to_string(*baseSeed_) +
                     "; the shards of one sweep share one base seed; nothing was written");
    }
    if (designRuns_ && row->runId >= *designRuns_) {
      throw BadInput(where + " holds run " + std::to_string(row->runId) + ", beyond the " +
                     std::to_string(*designRuns_) + " runs of the design its manifest " +
                     "names; nothing was written");
    }
    // Checked arithmetic: the set of runs ends one past the largest id.
    if (int64_t end = 0; __builtin_add_overflow(row->runId, 1, &end)) {
      throw BadInput(where + " holds run " + std::to_string(row->runId) +
                     ", which no sweep has; nothing was written");
    }
    return {row->runId, reader.Number(), std::string(line)};
  }

 private:
  std::optional<uint64_t> baseSeed_;
  std::string seedFrom_;
  std::optional<int64_t> designRuns_;
};

// The shard opened past its header; a shard that does not begin with it is bad input.
LineReader OpenShard(const std::string& shard, std::string_view headerLine) {
  LineReader reader = LineReader::Open("merge", shard);
  const auto first = reader.Next(kMaxRowLine);
  if (!first || *first != headerLine || reader.Cut()) {
    throw BadInput("merge: " + Quote(shard) + " is not the output of a sweep (its first line " +
                   "is not the header); nothing was written");
  }
  return reader;
}

// Reads the shard once to check it: is it in run-id order?
bool CheckShard(const std::string& shard, std::string_view headerLine, RowCheck& check) {
  LineReader reader = OpenShard(shard, headerLine);
  bool sorted = true;
  int64_t last = -1;
  while (const auto line = reader.Next(kMaxRowLine)) {
    const Row row = check.Check(shard, reader, *line);
    sorted = sorted && row.id >= last;
    last = row.id;
  }
  return sorted;
}

// Sorted rows from one shard: the shard itself, checked again as it is read, or a sorted block
// of it spilled to a scratch file as "line<TAB>row".
class Source {
 public:
  // The shard itself.
  Source(std::size_t shard, const std::string& path, std::string_view headerLine, RowCheck* check)
      : shard_(shard), path_(path), reader_(OpenShard(path, headerLine)), check_(check) {}
  // A block spilled.
  Source(std::size_t shard, LineReader spilled) : shard_(shard), reader_(std::move(spilled)) {}
  std::size_t shard() const { return shard_; }
  // The next row; none at the end.
  std::optional<Row> Next() {
    auto line = reader_.Next(kMaxRowLine + 32);
    if (!line) return std::nullopt;
    if (check_ != nullptr) {
      Row row = check_->Check(path_, reader_, *line);
      if (row.id < last_) {
        throw BadInput("merge: " + Where(path_, row.line) + " is out of run-id order: " +
                       Quote(path_) + " changed while it was merged; nothing was written");
      }
      last_ = row.id;
      return row;
    }
    Row row;
    const auto tab = line->find('\t');
    ParseNumber(line->substr(0, tab), row.line);
    line->remove_prefix(tab + 1);
    ParseNumber(line->substr(0, line->find(',')), row.id);
    row.text = *line;
    return row;
  }

 private:
  std::size_t shard_;
  std::string path_;
  LineReader reader_;
  RowCheck* check_ = nullptr;  // for the shard itself
  int64_t last_ = -1;
};

using Sources = std::vector<std::unique_ptr<Source>>;

// The shard as sorted blocks of at most `blockRows` rows on scratch files, checked as they are
// read.
void SpillSorted(std::size_t s, const std::string& shard, std::string_view headerLine,
                 RowCheck& check, int64_t blockRows, Sources& sources) {
  LineReader reader = OpenShard(shard, headerLine);
  std::vector<Row> block;
  auto spill = [&] {
    std::sort(block.begin(), block.end(), [](const Row& a, const Row& b) {
      return a.id != b.id ? a.id < b.id : a.line < b.line;
    });
    SpillFile file = SpillFile::Create();
    std::string text;
    for (const Row& row : block) {
      text += std::to_string(row.line) + '\t' + row.text + '\n';
      if (text.size() >= (std::size_t{1} << 20)) file.Write(text), text.clear();
    }
    file.Write(text);
    sources.push_back(std::make_unique<Source>(s, std::move(file).Read()));
    block.clear();
  };
  while (const auto line = reader.Next(kMaxRowLine)) {
    block.push_back(check.Check(shard, reader, *line));
    if (static_cast<int64_t>(block.size()) >= blockRows) spill();
  }
  if (!block.empty()) spill();
}

// The row without its last column, the run time, which differs every time a run is played.
std::string_view WithoutSeconds(std::string_view row) {
  return row.substr(0, row.rfind(','));
}

// The k-way merge: the smallest run id first; of one run's rows, the first shard's first. Writes
// each run's row once and returns the runs written.
RunSet MergeSources(const std::vector<std::string>& shards, Sources& sources,
                    const std::string& header, const std::function<void(std::string_view)>& write,
                    MergeResult& result) {
  struct Head {
    Row row;
    std::size_t source;
  };
  auto later = [&](const Head& a, const Head& b) {
    if (a.row.id != b.row.id) return a.row.id > b.row.id;
    if (sources[a.source]->shard() != sources[b.source]->shard()) {
      return sources[a.source]->shard() > sources[b.source]->shard();
    }
    return a.row.line > b.row.line;
  };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (auto row = sources[i]->Next()) heads.push({std::move(*row), i});
  }
  RunSet written;
  std::string out = header;
  std::optional<Head> kept;  // the row last written, to hold its run's other rows against
  while (!heads.empty()) {
    Head head = heads.top();
    heads.pop();
    if (auto next = sources[head.source]->Next()) heads.push({std::move(*next), head.source});
    if (kept && kept->row.id == head.row.id) {
      if (WithoutSeconds(kept->row.text) != WithoutSeconds(head.row.text)) {
        throw BadInput("merge: run " + std::to_string(head.row.id) + " has different rows in " +
                       Where(shards[sources[kept->source]->shard()], kept->row.line) + " and " +
                       Where(shards[sources[head.source]->shard()], head.row.line) +
                       "; one sweep gives one row per run; nothing was written");
      }
      ++result.duplicates;
      continue;
    }
    out += head.row.text;
    out += '\n';
    ++result.rows;
    written.Add(head.row.id);
    if (out.size() >= (std::size_t{1} << 20)) write(out), out.clear();
    kept = std::move(head);
  }
  write(out);
  return written;
}

// The manifest of the output merged from shards with `manifests`, holding `rows` runs. Times are
// UTC in ISO 8601, whose text order is their order.
Manifest MergedManifest(const std::vector<Manifest>& manifests, int64_t rows) {
  Manifest merged = manifests.front();
  merged.resumed.clear();
  merged.hosts.clear();
  for (const Manifest& m : manifests) {
    merged.started = std::min(merged.started, m.started);
    merged.resumed.insert(merged.resumed.end(), m.resumed.begin(), m.resumed.end());
    if (!m.ended || !merged.ended) {
      merged.ended.reset();
    } else {
      merged.ended = std::max(*merged.ended, *m.ended);
    }
    for (const std::string& host : m.hosts) {
      if (std::find(merged.hosts.begin(), merged.hosts.end(), host) == merged.hosts.end())
        merged.hosts.push_back(host);
    }
  }
  std::sort(merged.resumed.begin(), merged.resumed.end());
  merged.runsDone = rows;
  return merged;
}

}  // namespace

MergeResult MergeShards(const std::vector<std::string>& shards,
                        const std::function<void(std::string_view)>& write, int64_t blockRows) {
  MergeResult result;
  const std::string header = SweepHeader();
  const std::string_view headerLine = std::string_view(header).substr(0, header.size() - 1);
  const AgreedDesign agreed = AgreeOnDesign(shards);
  RowCheck check(agreed);
  std::vector<bool> sorted;
  for (const std::string& shard : shards)
    sorted.push_back(CheckShard(shard, headerLine, check));
  result.baseSeed = check.baseSeed();
  result.designRuns = check.designRuns();

  // Sorted sources: a sorted shard as it is, an unsorted one as sorted blocks on scratch files.
  Sources sources;
  for (std::size_t s = 0; s < shards.size(); ++s) {
    if (sorted[s]) {
      sources.push_back(std::make_unique<Source>(s, shards[s], headerLine, &check));
    } else {
      ++result.sortedShards;
      SpillSorted(s, shards[s], headerLine, check, blockRows, sources);
    }
  }
  const RunSet written = MergeSources(shards, sources, header, write, result);
  // Without a design's size, the runs below the largest written (ids end one past it).
  const int64_t end = result.designRuns ? *result.designRuns
                      : written.Empty() ? 0
                                        : written.Ranges().back().end;
  result.missing = RunSet::Range(0, end).Minus(written);
  if (agreed.everyShard && !agreed.manifests.empty())
    result.manifest = MergedManifest(agreed.manifests, result.rows);
  return result;
}

}  // namespace trelvane
