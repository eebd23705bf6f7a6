// The checks of `check`: is a restored network one that a consumer can rely
// on?
#ifndef BNPMML_CLI_SOUNDNESS_H_
#define BNPMML_CLI_SOUNDNESS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "bn_network.h"

namespace bnpmml_cli {

struct Problem {
  std::string variable;  // the variable the problem belongs to
  std::string where;     // parent categories, "A=x, B=y"; empty when none
  std::string what;
};

struct Soundness {
  int variables = 0;
  std::size_t arcs = 0;
  // Free parameters: over all variables, (categories - 1) times the number
  // of parent-category combinations. Saturates instead of wrapping.
  std::uint64_t parameters = 0;
  std::size_t rows = 0;  // table rows over all variables
  std::vector<Problem> problems;
};

// Probabilities of a row may miss a sum of 1 by this much.
constexpr double kSumTolerance = 1e-6;
// Missing rows listed one by one for a variable; the rest are counted.
constexpr int kMissingRowsListed = 5;

// Checks that every variable has categories and a table; that every key has
// one position per parent, each naming a category of that parent, and that
// every parent-category combination has a row; that every row holds one
// number per category and totalN, with probabilities in [0, 1] summing to 1;
// and that the arcs hold no self-arc, no duplicate and no cycle.
Soundness CheckNetwork(const TarnBayesNet::BNNetwork& net);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_SOUNDNESS_H_
