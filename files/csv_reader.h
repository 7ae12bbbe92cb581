// CSV as RFC 4180 writes it, read with libcsv: fields in double quotes with doubled quotes
// inside, lines ended by LF or CRLF, an optional UTF-8 byte-order mark, blank lines skipped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {

struct CsvRecord {
  std::size_t line = 0;  // where the record ends, from 1
  std::vector<std::string> fields;
};

// Hands each record of `text` to `record` in order. Malformed quoting is bad input, named
// `source` and the line ("--design: 'd.csv' line 3: ...").
void ReadCsv(std::string_view text, std::string_view source,
             const std::function<void(const CsvRecord&)>& record);

}  // namespace trelvane
