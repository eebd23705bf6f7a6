// Learning a whole network from coded records: a structure search, the
// tables fitted to it, and the settings of the run recorded in the
// network; and the cross-validated figures of that recipe for a target.
#ifndef BNPMML_LEARN_LEARN_H_
#define BNPMML_LEARN_LEARN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bnpmml/columns.h"
#include "bnpmml/counts.h"
#include "bnpmml/em.h"
#include "bnpmml/fit.h"
#include "bnpmml/learn_export.h"
#include "bnpmml/metrics.h"
#include "bnpmml/network.h"
#include "bnpmml/structure.h"

namespace bnpmml::learn {

enum class Structure { kNaiveBayes, kTan, kMarkovBlanket, kHillClimb };

// "naive-bayes", "tan", "markov-blanket", "hill-climb"; throws
// std::invalid_argument for another text.
BNPMML_LEARN_EXPORT Structure ParseStructure(const std::string& text);
// "bic", "loglik", "bdeu" or "bdeu:ESS" (ESS > 0, default 1); throws
// std::invalid_argument.
BNPMML_LEARN_EXPORT Score ParseScore(const std::string& text);
// "g2" or "chi2"; throws std::invalid_argument.
BNPMML_LEARN_EXPORT Test ParseTest(const std::string& text);

struct NamedArc {
  std::string from;
  std::string to;
};

struct LearnOptions {
  Structure structure = Structure::kHillClimb;
  std::string target;  // needed by every structure but hill climbing
  std::string root;    // TAN's root; empty: the first feature
  // Markov blanket.
  Test test = Test::kG2;
  double alpha = 0.01;
  int maxConditioning = 5;
  int maxFields = 0;  // 0: no limit
  // Hill climbing.
  Score score;
  int maxParents = -1;
  int restarts = 0;
  std::uint64_t seed = 0;
  int tabu = 0;
  std::vector<NamedArc> whitelist;
  std::vector<NamedArc> blacklist;
  const Network* start = nullptr;  // its arcs between variables of the data
  // Tables.
  Prior prior;
  Missing missing = Missing::kAvailable;
  // Tables by expectation-maximisation over the records with missing
  // values (the search itself counts each family where it is complete).
  bool em = false;
  EmOptions emOptions;
  int threads = 0;  // 0: every core
};

struct Learned {
  Network network;
  std::size_t tests = 0;  // independence tests run
  std::size_t moves = 0;  // hill-climbing moves made
  double score = 0;       // hill climbing: the learned graph's score
  FitReport fit;
};

// The network learned from `coded` (see CodeColumns): the search, then
// Fit with options.prior over options.missing (or FitEm with options.em). A
// Markov blanket network holds only the target and its blanket. Throws
// std::invalid_argument for a target or root the data lacks, a structure that
// needs a target without one, an arc naming no variable, and what the searches
// throw.
BNPMML_LEARN_EXPORT Learned LearnNetwork(const Coded& coded,
                                         const LearnOptions& options,
                                         const Progress& progress = {});

// K-fold cross-validation of the target's predictions: folds stratified by
// the target (records without its value are only ever trained on), the
// variables, structure and tables learned on each training part, and each
// held-out record's target predicted from its other values. Throws
// std::invalid_argument for folds < 2 or more folds than records with a
// target, and what LearnNetwork throws.
BNPMML_LEARN_EXPORT TargetMetrics
CrossValidate(const std::vector<RawColumn>& columns,
              const VariableOptions& variables, const LearnOptions& options,
              int folds, std::uint64_t seed, const Progress& progress = {});

}  // namespace bnpmml::learn

#endif  // BNPMML_LEARN_LEARN_H_
