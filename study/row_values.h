// The runs' own values of one column of a sweep's rows, per cell of some options: what a
// histogram, an ECDF or a violin shows. Memory grows with the runs read (8 bytes each).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "study/row_filter.h"

namespace trelvane {

struct CellValues {
  std::vector<std::string> values;  // each grouping option's value, as rows write it
  std::vector<double> samples;      // one per run, in the rows' order
};

// The column of the rows at `path` ("-": `standardInput`) that `column` names, per cell of the
// options `by` (command-line names), cells in the order of their first row. `column` is any
// numeric column of the rows, or "share2", the end share of group 2. An unknown or non-numeric
// column is bad input for `option`, naming the columns that can be used. Runs whose options
// `filter` leaves out are passed over.
std::vector<CellValues> ReadCellValues(std::string_view option, const std::string& path,
                                       std::istream& standardInput, const std::string& column,
                                       const std::vector<std::string>& by,
                                       const RowFilter& filter = {});

// The numeric columns of a sweep's rows, and "share2": what ReadCellValues accepts.
std::vector<std::string> ValueColumns();

}  // namespace trelvane
