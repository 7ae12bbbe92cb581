/*
 * Joins the output files of a sweep's shards into one file with a manifest beside it, then reports
 * on the error stream what was merged, dropped and still missing. The paths are entered in one
 * plan first; then the shards are locked, both outputs are opened, and rows go straight from the
 * merge into the output. The commits come only after the merge has returned, so an exception on
 * the way leaves both outputs uncommitted.
 */
#include <ostream>

#include "cli/commands.h"
#include "cli/wording.h"
#include "files/file_plan.h"
#include "files/output.h"
#include "files/row_output.h"
#include "study/manifest.h"
#include "study/merge.h"

namespace trelvane {

void MergeCommand(const MergeRequest& request, const Streams& streams) {
  FilePlan files;
  for (const std::string& shard : request.shards) {
    files.AddInput("a shard", shard);
    files.AddInput("the manifest of a shard", ManifestPath(shard));
  }
  files.AddOutput("--out", request.out);
  files.AddOutput("the manifest of --out", ManifestPath(request.out));
  if (ResolveOutput("--out", request.out).kind != OutputKind::Replace) {
    throw BadInput("--out: " + Quote(request.out) +
                   " is not a regular file; merge writes a file, which appears whole when every "
                   "shard has been checked and merged");
  }
  // No sweep writes a shard while it is merged: one being written is refused.
  std::vector<ReadLock> held;
  // The locks stay in this vector until the command returns, so they also cover both commits.
  for (const std::string& shard : request.shards)
    held.push_back(ReadLock::Take("merge", shard));
  OutputFile out = OutputFile::Open("--out", request.out, streams.out);
  OutputFile manifest = OutputFile::Open("--out", ManifestPath(request.out), streams.out);
  MergeResult result = MergeShards(request.shards, [&](std::string_view text) { out.Write(text); });
  if (result.manifest) {
    // The shards' sweep, merged by this command: the command that made this file.
    result.manifest->command = request.commandLine;
    manifest.Write(ManifestJson(*result.manifest));
  }
  // Rows first, then the manifest that describes them. A result without a manifest leaves the
  // second output opened but uncommitted.
  out.Commit();
  if (result.manifest) manifest.Commit();
  streams.err << "trelvane-cli: merged " << Counted(result.rows, "run") << " from "
              << Counted(static_cast<int64_t>(request.shards.size()), "shard") << " into "
              << Quote(request.out);
  if (result.duplicates > 0)
    streams.err << "; dropped " << Counted(result.duplicates, "repeated row");
  if (result.sortedShards > 0) {
    streams.err << "; sorted " << Counted(result.sortedShards, "shard") << " not in run-id order";
  }
  streams.err << '\n';
  // Without a design size, runs past the largest id seen cannot be known to be missing, so the
  // report says how far it looked.
  const std::string of = result.designRuns
                             ? " of the design's " + std::to_string(*result.designRuns)
                             : " below the largest run id (no manifests give the design's size)";
  if (result.missing.Empty()) {
    streams.err << "trelvane-cli: no run is missing" << of << '\n';
  } else {
    const int64_t missing = result.missing.Count();
    streams.err << "trelvane-cli: " << Counted(missing, "run") << (missing == 1 ? " is" : " are")
                << " missing" << of << ": --rows " << result.missing.Text() << '\n';
  }
}

}  // namespace trelvane
