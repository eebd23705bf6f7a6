// The `inspect` form of a network: a report for people.
#ifndef BNPMML_CLI_INSPECT_REPORT_H_
#define BNPMML_CLI_INSPECT_REPORT_H_

#include <ostream>
#include <string>
#include <vector>

#include "bnpmml/network.h"

namespace bnpmml_cli {

struct ReportOptions {
  // Every table row; otherwise a long table shows its first rows and a count.
  bool full = false;
  // Only these variables (indexes), without the settings; empty for all.
  std::vector<int> variables;
  // Names, states and parents only: no settings, no tables.
  bool graph = false;
  // Numbers to this many significant digits; 0 for every digit.
  int digits = 0;
};

// A table with more rows than this is cut to kRowsShownWhenCut rows.
constexpr int kMaxRowsUncut = 12;
constexpr int kRowsShownWhenCut = 8;

// Writes the report of `net`, restored from `file`: a summary line, the
// settings, then one block per variable with its table as a grid, or, when
// the grid would pass 80 columns, one block per row. Rows that are not sound
// are marked where they stand.
void WriteInspectReport(std::ostream& out, const std::string& file,
                        const bnpmml::Network& net,
                        const ReportOptions& options);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_INSPECT_REPORT_H_
