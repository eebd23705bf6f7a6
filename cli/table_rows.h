// The rows a source gave for one table, as the restore keeps them: by key,
// placed rows and the ones kept aside together.
#ifndef BNPMML_CLI_TABLE_ROWS_H_
#define BNPMML_CLI_TABLE_ROWS_H_

#include <vector>

#include "bnpmml/network.h"

namespace bnpmml_cli {

struct KeyedRow {
  std::vector<int> key;
  std::vector<double> values;  // the states' numbers, then totalN
};

// The given rows of variable `v` and its stray rows, in key order.
std::vector<KeyedRow> RowsByKey(const bnpmml::Network& net, int v);

// The rows the source gave over all tables, placed or not.
std::size_t RowCount(const bnpmml::Network& net);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_TABLE_ROWS_H_
