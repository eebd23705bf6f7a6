// Records drawn from a network the way the scoring figures are measured:
// a forward sample, each variable observed with a probability, the last
// variable of the file (the target) never observed; or, for learning,
// whole forward samples.
#ifndef BNPMML_BENCH_SAMPLER_H_
#define BNPMML_BENCH_SAMPLER_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bnpmml/network.h"

namespace bnpmml_bench {

class Sampler {
 public:
  Sampler(const bnpmml::Network& net, std::uint64_t seed, double observed = 0.7,
          bool hideLast = true);
  // A state per variable, -1 where unobserved.
  std::vector<int> Next();

 private:
  const bnpmml::Network& net_;
  std::vector<int> order_;  // parents first
  std::mt19937_64 rng_;
  double observed_;
  bool hideLast_;
};

// The CSV header naming every variable, and one record's line under it (an
// empty cell where unobserved), each with its line break.
std::string CsvHeader(const bnpmml::Network& net);
void AppendCsvRecord(const bnpmml::Network& net, const std::vector<int>& x,
                     std::string* out);

}  // namespace bnpmml_bench

#endif  // BNPMML_BENCH_SAMPLER_H_
