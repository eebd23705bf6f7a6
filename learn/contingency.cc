#include "bnpmml/contingency.h"

#include <stdexcept>

namespace bnpmml::learn {

double CodedData::Total() const {
  if (weights.empty()) return static_cast<double>(Records());
  double total = 0;
  for (double w : weights) total += w;
  return total;
}

CodedData CodedData::Subset(const std::vector<std::size_t>& rows) const {
  CodedData out;
  out.names = names;
  out.stateCounts = stateCounts;
  out.columns.resize(columns.size());
  for (std::size_t v = 0; v < columns.size(); ++v) {
    out.columns[v].reserve(rows.size());
    for (std::size_t r : rows) out.columns[v].push_back(columns[v][r]);
  }
  if (!weights.empty())
    for (std::size_t r : rows) out.weights.push_back(weights[r]);
  return out;
}

DataCounts::DataCounts(const CodedData& data)
    : data_(data), total_(data.Total()) {}

std::vector<double> DataCounts::Count(const std::vector<int>& vars,
                                      std::size_t maxCells) const {
  std::size_t cells = 1;
  std::vector<std::size_t> strides(vars.size());
  for (std::size_t i = vars.size(); i-- > 0;) {
    strides[i] = cells;
    const auto states = static_cast<std::size_t>(data_.stateCounts[vars[i]]);
    if (states != 0 && cells > maxCells / states)
      throw std::length_error("a contingency table of more than " +
                              std::to_string(maxCells) + " cells");
    cells *= states;
  }
  std::vector<double> counts(cells, 0.0);
  const std::size_t n = data_.Records();
  std::vector<const std::int32_t*> cols;
  for (int v : vars) cols.push_back(data_.columns[v].data());
  const double* w = data_.weights.empty() ? nullptr : data_.weights.data();
  for (std::size_t r = 0; r < n; ++r) {
    std::size_t index = 0;
    bool complete = true;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const std::int32_t s = cols[i][r];
      if (s < 0) {
        complete = false;
        break;
      }
      index += static_cast<std::size_t>(s) * strides[i];
    }
    if (complete) counts[index] += w ? w[r] : 1.0;
  }
  return counts;
}

}  // namespace bnpmml::learn
