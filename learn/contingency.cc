/*
 * Tallies coded records into contingency tables in two layouts: a dense one with a cell for each
 * combination of states, and a compact one that stores a stratum only when its configuration of z
 * occurs. Both scan the records against the column data, where a negative code is a missing value
 * and drops the record from that one count. An empty weights vector means that each record weighs
 * 1. Codes serve as offsets without a check, so they must lie below their variable's state count.
 */
#include "bnpmml/contingency.h"

#include <limits>
#include <stdexcept>
#include <unordered_map>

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
    // A row listed twice is copied twice, so resampling with replacement works, and the order of
    // rows is kept.
    for (std::size_t r : rows) out.columns[v].push_back(columns[v][r]);
  }
  // An unweighted set stays unweighted, which keeps Total() equal to the number of rows.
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
  // Going backwards makes the last variable vary fastest: state counts 2, 3, 4 give strides 12, 4,
  // 1 and 24 cells.
  for (std::size_t i = vars.size(); i-- > 0;) {
    strides[i] = cells;
    const auto states = static_cast<std::size_t>(data_.stateCounts[vars[i]]);
    // Dividing the limit instead of multiplying the cells keeps the test itself from overflowing.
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

std::vector<double> DataCounts::CountObserved(int x, int y,
                                              const std::vector<int>& z,
                                              std::size_t maxCells,
                                              std::size_t& strata) const {
  std::uint64_t configurations = 1;
  for (int v : z) {
    const auto states = static_cast<std::uint64_t>(data_.stateCounts[v]);
    if (states != 0 &&
        configurations >
            (std::numeric_limits<std::uint64_t>::max() >> 1) / states)
      throw std::length_error("more than 2^63 configurations");
    configurations *= states;
  }
  const std::size_t rx = static_cast<std::size_t>(data_.stateCounts[x]);
  const std::size_t ry = static_cast<std::size_t>(data_.stateCounts[y]);
  const std::size_t cells = rx * ry;
  // Strata are numbered in the order their configurations first appear, so a stratum's number
  // follows record order, not the states of z.
  std::unordered_map<std::uint64_t, std::size_t> ids;
  std::vector<double> counts;
  const std::int32_t* cx = data_.columns[x].data();
  const std::int32_t* cy = data_.columns[y].data();
  const double* w = data_.weights.empty() ? nullptr : data_.weights.data();
  for (std::size_t r = 0; r < data_.Records(); ++r) {
    if (cx[r] < 0 || cy[r] < 0) continue;
    std::uint64_t key = 0;
    bool complete = true;
    for (int v : z) {
      const std::int32_t s = data_.columns[v][r];
      if (s < 0) {
        complete = false;
        break;
      }
      // A mixed-radix key: states 2 and 1 of variables with 3 and 4 states give 2 * 4 + 1 = 9. The
      // bound checked above keeps it from wrapping, so different configurations have different
      // keys.
      key = key * static_cast<std::uint64_t>(data_.stateCounts[v]) +
            static_cast<std::uint64_t>(s);
    }
    if (!complete) continue;
    const auto [at, added] = ids.try_emplace(key, ids.size());
    if (added) {
      // The limit applies to strata actually met, so a huge but sparse z can still be counted.
      if (counts.size() + cells > maxCells)
        throw std::length_error("a contingency table of more than " +
                                std::to_string(maxCells) + " cells");
      counts.resize(counts.size() + cells, 0.0);
    }
    // Stratum, then x, then y fastest: with rx 2 and ry 3, stratum 1 with x 1 and y 2 is cell 6 +
    // 3 + 2 = 11.
    counts[at->second * cells + static_cast<std::size_t>(cx[r]) * ry +
           static_cast<std::size_t>(cy[r])] += w ? w[r] : 1.0;
  }
  strata = ids.size();
  return counts;
}

}  // namespace bnpmml::learn
