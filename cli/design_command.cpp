#include <new>
#include <ostream>

#include "cli/commands.h"
#include "files/file_plan.h"
#include "files/output.h"
#include "study/sampling.h"
#include "version/version.h"

namespace trelvane {

namespace {

void WriteDesign(const DesignCommandRequest& request, const Streams& streams) {
  const DesignRequest& design = request.design;
  const int64_t rows = DesignRows(design);
  // Both files are resolved and opened before the work, so that a bad path or two roles on one
  // file fail early and leave nothing.
  FilePlan files;
  files.AddOutput("--out", request.out);
  if (request.out != "-") files.AddOutput("the record of --out", request.out + ".json");
  OutputFile out = OutputFile::Open("--out", request.out, streams.out, ProblemKind::BadInput);
  std::optional<OutputFile> record;
  if (request.out != "-") {
    record.emplace(
        OutputFile::Open("--out", request.out + ".json", streams.out, ProblemKind::BadInput));
  }
  const UnitDesign unit = DrawDesign(design);
  // A file is written to a temporary one and appears whole; a stream gets the design only once
  // every row has been checked.
  std::string held;
  const bool hold = out.kind() != OutputKind::Replace;
  WriteDesignCsv(design, unit, [&](std::string_view block) {
    if (hold) {
      held += block;
    } else {
      out.Write(block);
    }
  });
  if (hold) out.Write(held);
  if (record) {
    record->Write(DesignRecordJson({design, rows, std::string(Version()), request.commandLine}));
  }
  out.Commit();
  if (record) record->Commit();
}

}  // namespace

void DesignCommand(const DesignCommandRequest& request, const Streams& streams) {
  try {
    WriteDesign(request, streams);
  } catch (const std::bad_alloc&) {
    throw Exhausted("not enough memory for the design; ask for fewer samples or factors");
  }
}

}  // namespace trelvane
