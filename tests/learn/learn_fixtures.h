// Data for the learning tests, and the answers computed straight from the
// records (never through the counts the library keeps).
#ifndef BNPMML_TESTS_LEARN_FIXTURES_H_
#define BNPMML_TESTS_LEARN_FIXTURES_H_

#include <random>
#include <vector>

#include "bnpmml/contingency.h"
#include "bnpmml/network.h"

namespace bnpmml_test {

// `records` records drawn from `net`, as coded data.
bnpmml::learn::CodedData SampleData(const bnpmml::Network& net,
                                    std::size_t records, std::mt19937_64& rng);

// I(X; Y | Z) in nats by the sum over the records' empirical joint.
double DirectMutualInformation(const bnpmml::learn::CodedData& data, int x,
                               int y, const std::vector<int>& z);

// The log-likelihood of the records under the maximum-likelihood tables
// of `parents`, summed record by record.
double DirectLogLikelihood(const bnpmml::learn::CodedData& data,
                           const std::vector<std::vector<int>>& parents);

// BDeu by the chain rule: the product over the records, in order, of each
// one's predictive probability given the records before it.
double SequentialBdeu(const bnpmml::learn::CodedData& data,
                      const std::vector<std::vector<int>>& parents, double ess);

}  // namespace bnpmml_test

#endif  // BNPMML_TESTS_LEARN_FIXTURES_H_
