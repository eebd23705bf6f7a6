// Exact inference on a Network: compile it once into a junction tree, then
// answer any number of queries, each in its own workspace.
//
//   auto tree = bnpmml::JunctionTree::Compile(net);   // throws, see below
//   bnpmml::Workspace ws(tree);                        // one per thread
//   bnpmml::Evidence e(*tree);
//   e.Observe("XRAY", "yes");                  // std::invalid_argument on a
//   e.Likelihood("DYSP", {{"yes", 0.8}, {"no", 0.3}});  // wrong name
//   bnpmml::QueryResult r = ws.Query(e, tree->Indices({"LUNG"}));
//   double p = r.Posterior("LUNG")[0];
//
// The tree is immutable: threads share one through the shared_ptr without
// locks. The values are those of the network whose every table row is
// divided by its sum.
#ifndef BNPMML_INFERENCE_INFERENCE_H_
#define BNPMML_INFERENCE_INFERENCE_H_

#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bnpmml/inference_export.h"
#include "bnpmml/network.h"

namespace bnpmml {

// Why a network cannot be compiled.
class BNPMML_INFERENCE_EXPORT InferenceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Validate found problems (or the network has no variables); what() is the
// first problem's text, problems() all of them.
class BNPMML_INFERENCE_EXPORT UnsoundNetworkError : public InferenceError {
 public:
  UnsoundNetworkError(std::string what, std::vector<Problem> problems);
  const std::vector<Problem>& problems() const { return problems_; }

 private:
  std::vector<Problem> problems_;
};

// The compiled tree would need more memory than allowed. Thrown before
// anything large is allocated. what() names the largest clique's variables
// and its number of cells.
class BNPMML_INFERENCE_EXPORT TreeTooLargeError : public InferenceError {
 public:
  TreeTooLargeError(std::string what, std::vector<int> largestClique,
                    double largestCells, double bytes, std::size_t limit);
  const std::vector<int>& largestClique() const { return largestClique_; }
  double largestCells() const { return largestCells_; }  // may pass 2^64
  double bytes() const { return bytes_; }
  std::size_t limit() const { return limit_; }

 private:
  std::vector<int> largestClique_;
  double largestCells_;
  double bytes_;
  std::size_t limit_;
};

struct CompileOptions {
  // Bound on the compiled tree and one workspace, in bytes.
  std::size_t maxMemory = std::size_t{1} << 30;
};

// The size of a compiled tree.
struct TreeStats {
  std::size_t cliques = 0;
  std::size_t totalCells = 0;    // sum of the clique tables
  std::size_t largestCells = 0;  // the largest clique table
  std::vector<int> largestClique;
  // What the tree holds: its tables and messages, and a copy of the
  // network's tables for queries of one target.
  std::size_t bytes = 0;
  std::size_t workspaceBytes = 0;  // what each workspace adds at most
};

class JunctionTree;

// Findings: at most one per variable, either hard (the variable is in one
// state) or a likelihood (a non-negative weight per state multiplied into
// the joint, so that P(evidence) includes the weights; a negative finding
// is a weight of 0 for its state and 1 for the others, a set of states 1
// for each of them and 0 for the rest).
class BNPMML_INFERENCE_EXPORT Evidence {
 public:
  Evidence() = default;
  explicit Evidence(std::size_t variables);
  // Findings by name and states checked at once, and messages that name the
  // variable; `tree` must outlive the evidence.
  explicit Evidence(const JunctionTree& tree);
  // The same from the network a tree is compiled from; `network` must
  // outlive the evidence.
  explicit Evidence(const Network& network);

  // Variable `v` is in `state`. Throws std::invalid_argument naming the
  // variable for an index or state out of range (a state beyond the count
  // is caught here when built from a tree or network, else by the query) or a
  // second finding for the variable (Forget it first).
  void Observe(int v, int state);
  // Likewise by names; also throws for a name the tree does not know, or
  // when the evidence was not built from a tree or network.
  void Observe(const std::string& variable, const std::string& state);
  // A weight per state. Throws std::invalid_argument as Observe does, and
  // for a weight that is negative or not finite or weights that are all 0
  // (a count of weights other than the state count is caught here when
  // built from a tree or network, else by the query).
  void Likelihood(int v, std::vector<double> weights);
  // By names: the states not named weigh 0.
  void Likelihood(const std::string& variable,
                  const std::map<std::string, double>& weights);
  // Weight 0 for `state`, 1 for the others; 1 for each of `states`, 0 for
  // the others. Throw as Likelihood does.
  void Not(int v, int state);
  void OneOf(int v, const std::vector<int>& states);

  void Forget(int v);
  // Forgets every finding, in time proportional to their number.
  void Clear();
  int State(int v) const { return states_[v]; }  // -1 unless hard
  const int* States() const { return states_.data(); }
  // The weights of a likelihood finding; empty for none.
  const std::vector<double>& Weights(int v) const;
  bool HasFinding(int v) const;
  std::size_t VariableCount() const { return states_.size(); }
  // The variables with a hard finding, in the order first observed.
  const std::vector<int>& Observed() const { return observed_; }
  // The variables with a likelihood, likewise.
  const std::vector<int>& Weighted() const { return weighted_; }
  bool Empty() const { return observed_.empty() && weighted_.empty(); }

 private:
  void CheckNew(int v) const;
  int VariableNamed(const std::string& name) const;
  // What the tree or network tells of a variable; Knows() first.
  bool Knows() const { return tree_ || network_; }
  std::size_t KnownStates(int v) const;
  int KnownState(int v, const std::string& state) const;
  // "variable 'HR'", or "variable 12" without a tree or network.
  std::string Named(int v) const;

  const JunctionTree* tree_ = nullptr;
  const Network* network_ = nullptr;
  std::vector<int> states_;
  std::vector<int> observed_;
  std::vector<int> weighted_;
  std::vector<std::vector<double>> weights_;  // per variable, empty: none
};

struct BNPMML_INFERENCE_EXPORT QueryResult {
  // P(evidence) is exactly zero (its log is -infinity); posteriors are
  // then empty. Tiny numbers are scaled within a clique as between
  // cliques, so evidence far below the smallest double is not impossible.
  bool impossible = false;
  // Natural log; exactly 0 without evidence. Finite whenever !impossible,
  // even where probabilityOfEvidence underflows to 0.
  double logProbabilityOfEvidence = 0;
  double probabilityOfEvidence = 1;
  // One per target, in target order: the state probabilities. An observed
  // target has probability 1 on its state.
  std::vector<std::vector<double>> posteriors;
  std::vector<int> targets;  // as queried

  // The posterior of a target by variable index or name; throws
  // std::invalid_argument naming it when it was not a target.
  const std::vector<double>& Posterior(int v) const;
  const std::vector<double>& Posterior(const std::string& name) const;

  // The tree's variable names, for Posterior by name.
  std::shared_ptr<const std::vector<std::string>> names;
};

// The most probable explanation: a state for every variable (an observed
// one keeps its own), the one maximising P(states, evidence), likelihoods
// included.
struct Explanation {
  // P(evidence) is exactly zero; nothing else is set.
  bool impossible = false;
  std::vector<int> states;  // per variable
  double probability = 0;   // P(states, evidence); may underflow to 0
  double logProbability = -std::numeric_limits<double>::infinity();
  double posteriorProbability = 0;  // P(states | evidence)
};

// The joint posterior of a few variables given the evidence.
struct JointResult {
  bool impossible = false;  // P(evidence) is exactly zero; table empty
  std::vector<int> variables;
  // One cell per combination of their states, the first variable slowest.
  std::vector<double> table;
  double probabilityOfEvidence = 1;
  double logProbabilityOfEvidence = 0;
};

// The joint posteriors of several sets of variables from one propagation.
struct JointsResult {
  bool impossible = false;  // P(evidence) is exactly zero; tables empty
  // As in QueryResult.
  double logProbabilityOfEvidence = 0;
  double probabilityOfEvidence = 1;
  // One per set, in set order: a cell per combination of its variables'
  // states, the first variable slowest; a cell against a hard finding is 0.
  std::vector<std::vector<double>> tables;
};

// A variable and the mutual information (bits) it shares with a target.
struct Informative {
  int variable = -1;
  double bits = 0;
};

class BNPMML_INFERENCE_EXPORT JunctionTree {
 public:
  // Throws UnsoundNetworkError when Validate finds problems or there are no
  // variables; TreeTooLargeError when the tree and one workspace would
  // pass options.maxMemory, or when the network is too large to
  // triangulate within it (its graph is held as a bit matrix). The tree copies
  // what it needs: `net` need not outlive it.
  static std::shared_ptr<const JunctionTree> Compile(
      const Network& net, const CompileOptions& options = {});

  ~JunctionTree();
  JunctionTree(const JunctionTree&) = delete;
  JunctionTree& operator=(const JunctionTree&) = delete;

  std::size_t VariableCount() const;
  std::size_t StateCount(int v) const;
  // By name: the variable's index, a state's index; -1 when there is none.
  int FindVariable(const std::string& name) const;
  int FindState(int v, const std::string& state) const;
  const std::string& VariableName(int v) const;
  const std::string& StateName(int v, int state) const;
  // The index of each name; throws std::invalid_argument naming one that
  // is not a variable.
  std::vector<int> Indices(const std::vector<std::string>& names) const;
  TreeStats Stats() const;
  // The variables of each clique, by index.
  std::vector<std::vector<int>> Cliques() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit JunctionTree(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Per-query state for one thread; reusable for any number of queries on its
// tree, allocating nothing once warmed up on queries of the same shape.
class BNPMML_INFERENCE_EXPORT Workspace {
 public:
  explicit Workspace(std::shared_ptr<const JunctionTree> tree);
  ~Workspace();
  Workspace(Workspace&&) noexcept;
  Workspace& operator=(Workspace&&) noexcept;

  // P(evidence) and the posterior of each target given the evidence.
  // Throws std::invalid_argument (and nothing else) for an evidence of
  // another size, a state, a count of weights or a target out of range,
  // naming it.
  void Query(const Evidence& evidence, const std::vector<int>& targets,
             QueryResult& result);
  QueryResult Query(const Evidence& evidence, const std::vector<int>& targets);
  // The same; without `probabilityOfEvidence` P(evidence) and its log are
  // not computed (NaN when there is evidence), which spares a log per
  // message. Impossible evidence is still told.
  void Query(const Evidence& evidence, const std::vector<int>& targets,
             QueryResult& result, bool probabilityOfEvidence);

  // The most probable explanation by max-product on the same tree. Among
  // explanations of equal probability the one returned takes, clique by
  // clique outwards from the tree's first clique, the first combination
  // of states in state order (earlier variables slowest). Throws
  // std::invalid_argument as Query does.
  Explanation Mpe(const Evidence& evidence);
  // The k most probable explanations, best first (fewer when fewer are
  // possible; empty for impossible evidence), by splitting the space of
  // explanations around each one found (one Mpe per free variable of each).
  // Throws std::invalid_argument as Query does.
  std::vector<Explanation> TopMpe(const Evidence& evidence, std::size_t k);

  // The joint posterior of `variables` (distinct), by the chain rule: one
  // query per combination of all but the last one's states. Throws
  // std::invalid_argument as Query does, for a variable named twice, none,
  // or a table of more than maxCells cells.
  JointResult Joint(const Evidence& evidence, const std::vector<int>& variables,
                    std::size_t maxCells = std::size_t{1} << 22);

  // The joint posterior of each set of variables (distinct within a set)
  // that lies in one clique, as a family (a variable with its parents)
  // always does, from one propagation: the belief of the smallest clique
  // holding the set, summed onto it and divided by its sum. A call with
  // the same sets as the last one reuses their cliques. Throws
  // std::invalid_argument as Query does, and for a set that is empty,
  // names a variable out of range or twice, or lies in no clique (Cliques()
  // tells which sets do), naming it.
  void Joints(const Evidence& evidence,
              const std::vector<std::vector<int>>& sets, JointsResult& result);

  // The most probable assignment of `variables` with the others summed
  // out (maximum a posteriori): the largest cell of their joint posterior,
  // the first in its order on ties. states holds -1 for the other
  // variables. Throws std::invalid_argument as Joint does.
  Explanation Map(const Evidence& evidence, const std::vector<int>& variables,
                  std::size_t maxCells = std::size_t{1} << 22);

  // The mutual information of a and b given the evidence, in bits (a == b
  // gives the entropy of a); -1 when the evidence is impossible. Throws
  // std::invalid_argument as Joint does.
  double MutualInformation(const Evidence& evidence, int a, int b);

  // Every variable without a hard finding but the target, with the mutual
  // information it shares with the target given the evidence (the expected
  // fall in the target's entropy on observing it), most first, ties in
  // variable order; empty when the evidence is impossible. One query per
  // state of the target. Throws std::invalid_argument as Query does.
  std::vector<Informative> MostInformative(const Evidence& evidence,
                                           int target);

  const JunctionTree& tree() const { return *tree_; }

  struct State;

 private:
  void Prime(const Evidence& evidence);

  std::shared_ptr<const JunctionTree> tree_;
  std::unique_ptr<State> state_;
};

}  // namespace bnpmml

#endif  // BNPMML_INFERENCE_INFERENCE_H_
