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
#include "study/manifest.h"
#include "study/sweep.h"

namespace trelvane {
namespace {

constexpr std::size_t kMaxLine = 4096;

std::string Where(const std::string& shard, std::size_t line) {
  return Quote(shard) + " line " + std::to_string(line);
}

// The shard's manifest, if it has one.
std::optional<Manifest> ManifestOf(const std::string& shard) {
  const std::string path = shard + ".json";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  std::istringstream none;
  auto manifest = ParseManifest(ReadBounded("merge", path, none, {1 << 20, 1 << 20}));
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

// Sorted rows from one shard: the shard itself, or a sorted block of it spilled to a scratch
// file as "line<TAB>row".
class Source {
 public:
  Source(std::size_t shard, LineReader reader, bool spilled)
      : shard_(shard), reader_(std::move(reader)), spilled_(spilled) {}
  std::size_t shard() const { return shard_; }
  // The next row; none at the end.
  std::optional<Row> Next() {
    auto line = reader_.Next(kMaxLine + 32);
    if (!spilled_ && line && reader_.Number() == 1) line = reader_.Next(kMaxLine);  // the header
    if (!line) return std::nullopt;
    Row row;
    if (spilled_) {
      const auto tab = line->find('\t');
      ParseNumber(line->substr(0, tab), row.line);
      line->remove_prefix(tab + 1);
    } else {
      row.line = reader_.Number();
    }
    ParseNumber(line->substr(0, line->find(',')), row.id);
    row.text = *line;
    return row;
  }

 private:
  std::size_t shard_;
  LineReader reader_;
  bool spilled_;
};

// The row without its last column, the run time, which differs every time a run is played.
std::string_view WithoutSeconds(std::string_view row) {
  return row.substr(0, row.rfind(','));
}

}  // namespace

MergeResult MergeShards(const std::vector<std::string>& shards,
                        const std::function<void(std::string_view)>& write, int64_t blockRows) {
  MergeResult result;
  const std::string header = SweepHeader();
  const std::string_view headerLine = std::string_view(header).substr(0, header.size() - 1);

  // The manifests, where the shards have them: one design and one base seed.
  std::optional<std::pair<std::string, Manifest>> design;
  bool everyManifest = true;
  for (const std::string& shard : shards) {
    const auto manifest = ManifestOf(shard);
    everyManifest = everyManifest && manifest.has_value();
    if (!manifest) continue;
    if (!design) {
      design.emplace(shard, *manifest);
      continue;
    }
    const Manifest& first = design->second;
    if (first.runs != manifest->runs || first.columns != manifest->columns ||
        first.designSha256 != manifest->designSha256 || first.baseSeed != manifest->baseSeed) {
      throw BadInput("merge: " + Quote(design->first) + " and " + Quote(shard) +
                     " are shards of different sweeps (" + DesignText(first) + " against " +
                     DesignText(*manifest) + "); nothing was written");
    }
  }
  if (design) result.baseSeed = design->second.baseSeed;
  if (design && everyManifest) result.designRuns = design->second.runs;

  // Each shard read once: whole rows of one base seed; is it in run-id order?
  RunSet present;
  std::vector<bool> sorted(shards.size(), true);
  std::optional<std::string> seedFrom;
  int64_t largest = -1;
  for (std::size_t s = 0; s < shards.size(); ++s) {
    const std::string& shard = shards[s];
    LineReader reader = LineReader::Open("merge", shard);
    const auto first = reader.Next(kMaxLine);
    if (!first || *first != headerLine || reader.Cut()) {
      throw BadInput("merge: " + Quote(shard) + " is not the output of a sweep (its first line " +
                     "is not the header); nothing was written");
    }
    int64_t last = -1;
    while (const auto line = reader.Next(kMaxLine)) {
      const std::string where = "merge: " + Where(shard, reader.Number());
      const auto row = ParseSweepRow(*line);
      if (reader.Cut() || !row) {
        throw BadInput(where + (reader.Cut() ? " is cut off" : " is not a whole sweep row") +
                       " (a torn row); complete the shard with the sweep's --resume, or cut " +
                       "the line away; nothing was written");
      }
      if (!result.baseSeed) {
        result.baseSeed = row->baseSeed;
        seedFrom = where;
      } else if (*result.baseSeed != row->baseSeed) {
        throw BadInput(where + " has base seed " + std::to_string(row->baseSeed) + ", but " +
                       (seedFrom ? seedFrom->substr(7) : Quote(design->first) + "'s manifest") +
                       " has " + std::to_string(*result.baseSeed) +
                       "; the shards of one sweep share one base seed; nothing was written");
      }
      if (result.designRuns && row->runId >= *result.designRuns) {
        throw BadInput(where + " holds run " + std::to_string(row->runId) + ", beyond the " +
                       std::to_string(*result.designRuns) + " runs of the design its manifest " +
                       "names; nothing was written");
      }
      sorted[s] = sorted[s] && row->runId >= last;
      last = row->runId;
      largest = std::max(largest, row->runId);
      present.Add(row->runId);
    }
  }

  // Sorted sources: a sorted shard as it is, an unsorted one as sorted blocks on scratch files.
  std::vector<std::unique_ptr<Source>> sources;
  for (std::size_t s = 0; s < shards.size(); ++s) {
    if (sorted[s]) {
      sources.push_back(std::make_unique<Source>(s, LineReader::Open("merge", shards[s]), false));
      continue;
    }
    ++result.sortedShards;
    LineReader reader = LineReader::Open("merge", shards[s]);
    reader.Next(kMaxLine);  // the header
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
      sources.push_back(std::make_unique<Source>(s, std::move(file).Read(), true));
      block.clear();
    };
    while (const auto line = reader.Next(kMaxLine)) {
      Row row{0, reader.Number(), std::string(*line)};
      ParseNumber(line->substr(0, line->find(',')), row.id);
      block.push_back(std::move(row));
      if (static_cast<int64_t>(block.size()) >= blockRows) spill();
    }
    if (!block.empty()) spill();
  }

  // The k-way merge: the smallest run id first; of one run's rows, the first shard's first.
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
    if (out.size() >= (std::size_t{1} << 20)) write(out), out.clear();
    kept = std::move(head);
  }
  write(out);
  result.missing = RunSet::Range(0, result.designRuns.value_or(largest + 1)).Minus(present);
  return result;
}

}  // namespace trelvane
