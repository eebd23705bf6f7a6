// Structure searches over contingency counts: naive Bayes, tree-augmented
// naive Bayes, a target's Markov blanket by independence tests, and hill
// climbing on a score.
#ifndef BNPMML_LEARN_STRUCTURE_H_
#define BNPMML_LEARN_STRUCTURE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bnpmml/contingency.h"
#include "bnpmml/learn_export.h"
#include "bnpmml/learn_statistics.h"

namespace bnpmml::learn {

// The parents of each variable, in the order a table lists them.
struct Graph {
  std::vector<std::vector<int>> parents;
};

// Reports long work: the phase, the steps done in it (tests, moves) and,
// where there is one, the current score. Called on the searching thread.
using Progress = std::function<void(const std::string& phase, std::size_t done,
                                    double score)>;

// The largest contingency table a search counts (cells).
constexpr std::size_t kMaxCells = std::size_t{1} << 24;

// `target` the only parent of every other variable.
BNPMML_LEARN_EXPORT Graph NaiveBayes(int variables, int target);

// The parent of each vertex in the maximum-weight spanning tree of the
// complete graph on `weights` (n x n, symmetric, row-major), directed away
// from `root` (whose entry is -1). Ties go to the lower vertex.
BNPMML_LEARN_EXPORT std::vector<int> MaximumSpanningTree(
    const std::vector<double>& weights, int n, int root);

// Tree-augmented naive Bayes: the maximum spanning tree over the variables
// other than `target`, weighted by I(X; Y | target) and rooted at `root`,
// and `target` a parent of every other variable (listed first). Throws
// std::invalid_argument when root is the target or out of range.
BNPMML_LEARN_EXPORT Graph Tan(const ContingencyCounts& counts, int target,
                              int root, const Progress& progress = {});

struct MarkovBlanketOptions {
  int target = 0;
  Test test = Test::kG2;
  double alpha = 0.01;
  int maxConditioning = 5;  // of the constraint-based structure's tests
  int maxFields = 0;        // at most this many predictors; 0: no limit
};

struct MarkovBlanketResult {
  std::vector<int> blanket;  // in variable order
  Graph graph;               // over every variable; others have no arc
  std::size_t tests = 0;
};

// The blanket by incremental association (grow: the most associated
// variable given the blanket so far, while dependent; shrink: each one
// independent given the rest), cut to maxFields by mutual information with
// the target; then the structure among the target and the blanket by the
// PC-stable skeleton, v-structures and Meek's rules, an edge left
// undirected oriented from the earlier variable to the later.
BNPMML_LEARN_EXPORT MarkovBlanketResult MarkovBlanket(
    const ContingencyCounts& counts, const MarkovBlanketOptions& options,
    const Progress& progress = {});

struct ArcPair {
  int from = 0;
  int to = 0;
};

struct HillClimbOptions {
  Score score;
  int maxParents = -1;  // -1: no limit
  int restarts = 0;     // further climbs from random changes of the best
  std::uint64_t seed = 0;
  int tabu = 0;  // >0: tabu search remembering this many graphs, ending
                 // after as many moves without a better graph
  std::vector<ArcPair> whitelist;  // always present
  std::vector<ArcPair> blacklist;  // never present
  Graph start;                     // empty parents: the empty graph
};

struct HillClimbResult {
  Graph graph;
  double score = 0;
  std::size_t moves = 0;
};

// Greedy search over arc additions, deletions and reversals; the moves of
// each step are scored in parallel from cached family scores. Throws
// std::invalid_argument for a start graph with a cycle or a whitelisted
// arc that is also blacklisted.
BNPMML_LEARN_EXPORT HillClimbResult HillClimb(const ContingencyCounts& counts,
                                              const HillClimbOptions& options,
                                              const Progress& progress = {});

// The score of `graph`: the sum of its families' scores.
BNPMML_LEARN_EXPORT double GraphScore(const ContingencyCounts& counts,
                                      const Graph& graph, const Score& score);
// One family's score; minus infinity for a family whose table would pass
// kMaxCells cells or 16 per record (2^20 at least).
BNPMML_LEARN_EXPORT double NodeScore(const ContingencyCounts& counts, int v,
                                     const std::vector<int>& parents,
                                     const Score& score);

// True when `graph` has no directed cycle.
BNPMML_LEARN_EXPORT bool IsAcyclic(const Graph& graph);

}  // namespace bnpmml::learn

#endif  // BNPMML_LEARN_STRUCTURE_H_
