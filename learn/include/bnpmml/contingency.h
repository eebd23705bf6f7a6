// Records coded as state indices, and the contingency counts that the
// structure searches and their statistics read.
#ifndef BNPMML_LEARN_CONTINGENCY_H_
#define BNPMML_LEARN_CONTINGENCY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bnpmml/learn_export.h"

namespace bnpmml::learn {

// One column per variable, one state index per record; kMissing where the
// record has no value.
struct BNPMML_LEARN_EXPORT CodedData {
  static constexpr std::int32_t kMissing = -1;
  std::vector<std::string> names;
  std::vector<int> stateCounts;
  std::vector<std::vector<std::int32_t>> columns;
  std::vector<double> weights;  // one per record; empty: every record 1

  std::size_t Records() const {
    return columns.empty() ? 0 : columns.front().size();
  }
  int Variables() const { return static_cast<int>(columns.size()); }
  // The sum of the weights (the record count when unweighted).
  double Total() const;
  // The records at `rows`, in that order, with their weights.
  CodedData Subset(const std::vector<std::size_t>& rows) const;
};

// The weighted counts of the joint states of some variables, dense and
// row-major (the first variable slowest). A record missing any of them is
// left out.
class BNPMML_LEARN_EXPORT ContingencyCounts {
 public:
  virtual ~ContingencyCounts() = default;
  virtual int Variables() const = 0;
  virtual int States(int v) const = 0;
  virtual double Total() const = 0;
  // Throws std::length_error when the table would pass `maxCells` cells.
  virtual std::vector<double> Count(const std::vector<int>& vars,
                                    std::size_t maxCells) const = 0;
  // The counts of (x, y) in each configuration of `z` that some record
  // has, laid out [stratum][x][y], and the number of such strata: what a
  // test over many conditioning variables needs, whose dense table would
  // be mostly empty. Throws std::length_error when the strata would pass
  // `maxCells` cells or the configurations of `z` 2^63.
  virtual std::vector<double> CountObserved(int x, int y,
                                            const std::vector<int>& z,
                                            std::size_t maxCells,
                                            std::size_t& strata) const = 0;
};

// Counts straight from coded records; safe to call from several threads.
class BNPMML_LEARN_EXPORT DataCounts final : public ContingencyCounts {
 public:
  // `data` must outlive this object.
  explicit DataCounts(const CodedData& data);
  int Variables() const override { return data_.Variables(); }
  int States(int v) const override { return data_.stateCounts[v]; }
  double Total() const override { return total_; }
  std::vector<double> Count(const std::vector<int>& vars,
                            std::size_t maxCells) const override;
  std::vector<double> CountObserved(int x, int y, const std::vector<int>& z,
                                    std::size_t maxCells,
                                    std::size_t& strata) const override;

 private:
  const CodedData& data_;
  double total_ = 0;
};

}  // namespace bnpmml::learn

#endif  // BNPMML_LEARN_CONTINGENCY_H_
