// Independent answers for the inference tests: enumeration of the whole
// joint distribution for small networks, and variable elimination over the
// ancestors of the query for larger ones. Both read the tables with every
// row divided by its sum, as the engine promises to.
#ifndef BNPMML_TESTS_INFERENCE_REFERENCE_H_
#define BNPMML_TESTS_INFERENCE_REFERENCE_H_

#include <cstdint>
#include <random>
#include <vector>

#include "bnpmml/network.h"

namespace bnpmml_test {

struct Answer {
  double probabilityOfEvidence = 0;
  double logProbabilityOfEvidence = 0;
  // Per variable (every variable for Enumerate, the targets for Eliminate),
  // empty when the evidence is impossible.
  std::vector<std::vector<double>> posteriors;
};

// `evidence[v]` is a state or -1.
Answer Enumerate(const bnpmml::Network& net, const std::vector<int>& evidence);

// Enumeration in logs, so that P(evidence) far below the smallest double
// keeps its value: `weights[v]` is empty (no finding) or one non-negative
// weight per state multiplied into the joint (a hard finding is one 1 among
// 0s). probabilityOfEvidence is exp of the log, possibly 0.
Answer EnumerateWeighted(const bnpmml::Network& net,
                         const std::vector<std::vector<double>>& weights);

// The log of P(states, evidence) for one assignment of every variable,
// with the same weights as EnumerateWeighted; and the largest such log over
// all assignments (-infinity when every one is impossible).
double LogJoint(const bnpmml::Network& net,
                const std::vector<std::vector<double>>& weights,
                const std::vector<int>& states);
double LargestLogJoint(const bnpmml::Network& net,
                       const std::vector<std::vector<double>>& weights);

// The joint posterior of `vars` given the weighted findings, first
// variable slowest, by summing every assignment (scaled by the largest, so
// tiny evidence keeps its answer); empty when P(evidence) is 0.
std::vector<double> EnumerateJoint(
    const bnpmml::Network& net, const std::vector<std::vector<double>>& weights,
    const std::vector<int>& vars);

// The posterior of each target, and P(evidence).
Answer Eliminate(const bnpmml::Network& net, const std::vector<int>& evidence,
                 const std::vector<int>& targets);

// A network of `n` variables with 2 to `maxStates` states and up to
// `maxParents` parents each among the earlier ones; about `zeroShare` of the
// probabilities are zero (a row keeps at least one positive number).
bnpmml::Network RandomNetwork(std::mt19937_64& rng, int n, int maxStates,
                              int maxParents, double zeroShare);

// A state of each variable drawn from the network (ancestral sampling).
std::vector<int> Sample(const bnpmml::Network& net, std::mt19937_64& rng);

// Every entry of a row but its largest becomes 10^low to 10^high (zeros
// stay), so that evidence on a few variables falls far below the doubles.
void MakeTiny(bnpmml::Network& net, std::mt19937_64& rng, double low,
              double high);

// The weights of EnumerateWeighted for hard findings: `states[v]` is a state
// or -1.
std::vector<std::vector<double>> HardWeights(const bnpmml::Network& net,
                                             const std::vector<int>& states);

// Sets the dense table of `v` from rows of probabilities, parents first
// slowest; marks every row given.
void SetTable(bnpmml::Network& net, int v,
              const std::vector<std::vector<double>>& rows);

// Adds a text categorical variable with the given states and parents.
int AddVariable(bnpmml::Network& net, const std::string& name,
                std::vector<std::string> states,
                const std::vector<int>& parents);

}  // namespace bnpmml_test

#endif  // BNPMML_TESTS_INFERENCE_REFERENCE_H_
