#include "files/csv_reader.h"

#include <csv.h>

#include <memory>
#include <new>

#include "files/error.h"

namespace trelvane {
namespace {

// The parser calls back from C code, which no exception may cross: records are collected
// there and handed on once the parser has returned.
struct Reading {
  CsvRecord current;
  std::vector<CsvRecord> ready;
};

void OnField(void* data, std::size_t length, void* reading) {
  auto* r = static_cast<Reading*>(reading);
  r->current.fields.emplace_back(static_cast<const char*>(data), data ? length : 0);
}

void OnRecordEnd(int, void* reading) {
  auto* r = static_cast<Reading*>(reading);
  r->ready.push_back(r->current);
  r->current.fields.clear();
}

}  // namespace

void ReadCsv(std::string_view text, std::string_view source,
             const std::function<void(const CsvRecord&)>& record) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  csv_parser parser{};
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
  const std::unique_ptr<csv_parser, void (*)(csv_parser*)> owned(&parser, csv_free);
  Reading reading;
  auto handOn = [&] {
    for (const CsvRecord& r : reading.ready)
      record(r);
    reading.ready.clear();
  };
  auto fail = [&](std::size_t line) {
    throw BadInput(std::string(source) + " line " + std::to_string(line) +
                   ": a quote must open a field and close it (a quote inside a quoted field is "
                   "written twice)");
  };
  // Line by line, so that each record knows the line it ends on; the parser keeps a quoted
  // field open across lines.
  std::size_t line = 0;
  while (!text.empty()) {
    ++line;
    const auto end = text.find('\n');
    const std::string_view piece = text.substr(0, end == std::string_view::npos ? end : end + 1);
    reading.current.line = line;
    if (csv_parse(&parser, piece.data(), piece.size(), OnField, OnRecordEnd, &reading) !=
        piece.size()) {
      fail(line);
    }
    handOn();
    text.remove_prefix(piece.size());
  }
  reading.current.line = line;
  if (csv_fini(&parser, OnField, OnRecordEnd, &reading) != 0) fail(line);
  handOn();
}

}  // namespace trelvane
