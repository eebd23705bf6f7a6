/*
 * Turns option texts into settings, learns a network from coded records, and scores that whole
 * recipe by cross-validation. LearnNetwork sets the thread limit and hands over to LearnOnThreads,
 * which checks the options, gets a graph over the data's columns from SearchGraph, rebuilds it
 * over the variables that stay, and fits the tables by counting or by expectation-maximisation.
 * CrossValidate repeats the coding and LearnNetwork for each fold, then queries a junction tree
 * for the held-out records. Variables are matched by name wherever two networks meet, since their
 * indices can differ.
 */
#include "bnpmml/learn.h"

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <charconv>
#include <numeric>
#include <random>
#include <stdexcept>

#include "bnpmml/inference.h"

namespace bnpmml::learn {
namespace {

// A name not found becomes an exception, so callers can use the result as an index unchecked.
// `what` opens the message, as in "the root 'age' is no column of the data".
int Find(const Network& net, const std::string& name, const char* what) {
  const int v = net.FindVariable(name);
  if (v < 0)
    throw std::invalid_argument(std::string(what) + " '" + name +
                                "' is no column of the data");
  return v;
}

std::vector<ArcPair> Arcs(const Network& net, const std::vector<NamedArc>& arcs,
                          const char* what) {
  std::vector<ArcPair> out;
  for (const NamedArc& a : arcs)
    out.push_back({Find(net, a.from, what), Find(net, a.to, what)});
  return out;
}

// Returns parents in the data's column indices. `kept` receives, in ascending order, the columns
// the final network will hold: all of them unless the Markov blanket case narrows the list.
Graph SearchGraph(const Coded& coded, const LearnOptions& o, int target,
                  const Progress& progress, Learned& learned,
                  std::vector<int>& kept) {
  const DataCounts counts(coded.data);
  const Network& net = coded.network;
  const int n = coded.data.Variables();
  kept.resize(n);
  std::iota(kept.begin(), kept.end(), 0);
  switch (o.structure) {
    case Structure::kNaiveBayes:
      return NaiveBayes(n, target);
    case Structure::kTan: {
      int root = -1;
      if (!o.root.empty()) {
        root = Find(net, o.root, "the root");
      } else {
        // The first column that is not the target: 1 when the target is 0, otherwise 0. With a
        // single column 1 would be out of range, so the size check has to come before Tan.
        root = target == 0 ? 1 : 0;
      }
      if (n < 2)
        throw std::invalid_argument(
            "a tree needs a feature besides the target");
      return Tan(counts, target, root, progress);
    }
    case Structure::kMarkovBlanket: {
      MarkovBlanketOptions mb;
      mb.target = target;
      mb.test = o.test;
      mb.alpha = o.alpha;
      mb.maxConditioning = o.maxConditioning;
      mb.maxFields = o.maxFields;
      MarkovBlanketResult result = MarkovBlanket(counts, mb, progress);
      learned.tests = result.tests;
      kept = result.blanket;
      // The target is added to the predictors, and the sort puts it at its column position:
      // blanket {1, 4} with target 2 gives {1, 2, 4}.
      kept.push_back(target);
      std::sort(kept.begin(), kept.end());
      return result.graph;
    }
    case Structure::kHillClimb: {
      HillClimbOptions hc;
      hc.score = o.score;
      hc.maxParents = o.maxParents;
      hc.restarts = o.restarts;
      hc.seed = o.seed;
      hc.tabu = o.tabu;
      hc.whitelist = Arcs(net, o.whitelist, "the whitelisted arc's end");
      hc.blacklist = Arcs(net, o.blacklist, "the blacklisted arc's end");
      // The starting network has its own numbering, so its arcs are carried over by variable name,
      // and an arc with an end the data lacks is dropped. The resize comes first because arcs
      // index the parent lists by column.
      if (o.start) {
        hc.start.parents.resize(n);
        for (const Arc& a : o.start->arcs) {
          const int from = net.FindVariable(o.start->variables[a.from].name);
          const int to = net.FindVariable(o.start->variables[a.to].name);
          if (from >= 0 && to >= 0) hc.start.parents[to].push_back(from);
        }
      }
      HillClimbResult result = HillClimb(counts, hc, progress);
      learned.moves = result.moves;
      learned.score = result.score;
      return result.graph;
    }
  }
  return {};
}

// The test, level and conditioning size are written even for a structure that does not use them.
// `predictors` counts the kept variables without the target and replaces an unlimited maxFields: 0
// with five predictors is stored as 5.
Settings RunSettings(const LearnOptions& o, std::size_t predictors) {
  Settings s;
  s.structType = o.structure == Structure::kMarkovBlanket ? 1 : 0;
  s.indTestMethod = o.test == Test::kChi2 ? 1 : 0;
  s.sigLevel = o.alpha;
  s.maxCondSetSize = o.maxConditioning;
  s.maxNumFields = o.maxFields > 0 ? o.maxFields : static_cast<int>(predictors);
  s.buildMode = 1;  // the document carries the structure it was given
  switch (o.prior.kind) {
    case Prior::Kind::kNone:
      s.paramLearnMethod = 0;
      break;
    case Prior::Kind::kLaplace:
      s.paramLearnMethod = 1;
      break;
    // Dirichlet and BDeu priors share this code, so the setting alone does not tell them apart.
    default:
      s.paramLearnMethod = 2;
  }
  return s;
}

}  // namespace

Structure ParseStructure(const std::string& text) {
  if (text == "naive-bayes") return Structure::kNaiveBayes;
  if (text == "tan") return Structure::kTan;
  if (text == "markov-blanket") return Structure::kMarkovBlanket;
  if (text == "hill-climb") return Structure::kHillClimb;
  throw std::invalid_argument("'" + text +
                              "' is no structure: naive-bayes, tan, "
                              "markov-blanket or hill-climb");
}

Score ParseScore(const std::string& text) {
  if (text == "bic") return {ScoreType::kBic, 1};
  if (text == "loglik") return {ScoreType::kLogLik, 1};
  if (text == "bdeu") return {ScoreType::kBdeu, 1};
  if (text.rfind("bdeu:", 0) == 0) {
    const std::string n = text.substr(5);
    double ess = 0;
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), ess);
    // The whole text after the colon must be consumed: "10" passes, "10x" and an empty text fail.
    // NaN fails the comparison with 0 and infinity fails the upper bound.
    if (ec == std::errc() && end == n.data() + n.size() && ess > 0 &&
        ess < 1e300)
      return {ScoreType::kBdeu, ess};
    throw std::invalid_argument(
        "bdeu's equivalent sample size must be a "
        "positive number, not '" +
        n + "'");
  }
  throw std::invalid_argument("'" + text +
                              "' is no score: bic, bdeu, bdeu:ESS or loglik");
}

Test ParseTest(const std::string& text) {
  if (text == "g2") return Test::kG2;
  if (text == "chi2") return Test::kChi2;
  throw std::invalid_argument("'" + text + "' is no test: g2 or chi2");
}

namespace {
// Declared ahead so that LearnNetwork can call it; the unnamed namespace blocks of one source file
// are the same namespace.
Learned LearnOnThreads(const Coded& coded, const LearnOptions& options,
                       const Progress& progress);
}  // namespace

Learned LearnNetwork(const Coded& coded, const LearnOptions& options,
                     const Progress& progress) {
  if (options.threads <= 0) return LearnOnThreads(coded, options, progress);
  // The arena caps the TBB parallelism of the work run inside it at the requested count. Without a
  // request the work runs in the caller's arena, so a limit set there still holds.
  tbb::task_arena arena(options.threads);
  Learned learned;
  arena.execute([&] { learned = LearnOnThreads(coded, options, progress); });
  return learned;
}

namespace {
Learned LearnOnThreads(const Coded& coded, const LearnOptions& options,
                       const Progress& progress) {
  const Network& vars = coded.network;
  int target = -1;
  if (!options.target.empty())
    target = Find(vars, options.target, "the target");
  if (target < 0 && options.structure != Structure::kHillClimb)
    throw std::invalid_argument("this structure needs a target (--target)");
  // Written as a negated range so that NaN is rejected too. It applies to every structure, even
  // one that runs no tests.
  if (!(options.alpha > 0 && options.alpha < 1))
    throw std::invalid_argument("the significance level must lie in (0, 1)");

  Learned learned;
  std::vector<int> kept;
  const Graph graph =
      SearchGraph(coded, options, target, progress, learned, kept);

  // The network over the kept variables, with the search's parents.
  std::vector<int> index(vars.variables.size(), -1);
  Network& net = learned.network;
  std::vector<const std::int32_t*> columns;
  // `index` must be complete before the arcs are translated, since a parent may come after its
  // child in column order. With kept {1, 2, 4}, column 4 becomes variable 2 and column 0 stays at
  // -1. The column pointers borrow from `coded`.
  for (int v : kept) {
    index[v] = static_cast<int>(net.variables.size());
    net.variables.push_back(vars.variables[v]);
    columns.push_back(coded.data.columns[v].data());
  }
  for (int v : kept)
    for (int p : graph.parents[v]) {
      if (index[p] < 0) continue;
      net.variables[index[v]].parents.push_back(index[p]);
      net.arcs.push_back({index[p], index[v]});
    }
  net.settings = RunSettings(options, kept.size() - (target >= 0 ? 1 : 0));

  if (progress) progress("fitting tables", 0, 0);
  if (options.em) {
    // States are laid out record by record: with 3 kept variables, variable 1 of record 2 is at 2
    // * 3 + 1 = 7. Empty weights mean 1 per record and are written out here.
    StateRecords records;
    records.variables = kept.size();
    const std::size_t n = coded.data.Records();
    records.states.resize(n * kept.size());
    for (std::size_t r = 0; r < n; ++r)
      for (std::size_t k = 0; k < kept.size(); ++k)
        records.states[r * kept.size() + k] = columns[k][r];
    records.weights = coded.data.weights;
    if (records.weights.empty()) records.weights.assign(n, 1.0);
    // `net` refers to learned.network, which is replaced only once FitEm has returned.
    learned.network =
        FitEm(net, records, options.prior, options.emOptions, &learned.fit)
            .network;
    return learned;
  }
  const Counts counts = CountColumns(
      net, columns,
      coded.data.weights.empty() ? nullptr : coded.data.weights.data(),
      coded.data.Records(), options.missing,
      options.threads > 0 ? options.threads : tbb::info::default_concurrency());
  learned.network = Fit(net, counts, options.prior, &learned.fit);
  return learned;
}
}  // namespace

// Each labelled record is predicted once, by the network that did not train on it. All folds feed
// one accumulator, so the figures are computed over the pooled predictions, not averaged per fold.
TargetMetrics CrossValidate(const std::vector<RawColumn>& columns,
                            const VariableOptions& variables,
                            const LearnOptions& options, int folds,
                            std::uint64_t seed, const Progress& progress) {
  const int target = variables.target;
  if (target < 0)
    throw std::invalid_argument("cross-validation needs a target (--target)");
  const RawColumn& truth = columns[target];
  // Stratified: each class's records shuffled, then dealt round the folds.
  std::vector<std::vector<std::size_t>> byClass(truth.texts.size());
  for (std::size_t r = 0; r < truth.codes.size(); ++r)
    if (truth.codes[r] >= 0) byClass[truth.codes[r]].push_back(r);
  std::size_t labelled = 0;
  for (const auto& c : byClass) labelled += c.size();
  if (folds < 2 || static_cast<std::size_t>(folds) > labelled)
    throw std::invalid_argument("cross-validation needs 2 to " +
                                std::to_string(labelled) + " folds");
  std::mt19937_64 rng(seed);
  // Records without a target value keep -1, which equals no fold number, so they land in every
  // training part.
  std::vector<int> foldOf(truth.codes.size(), -1);
  // Not reset between classes, which keeps the fold sizes within one of each other. Classes of 4
  // and 2 over 3 folds deal 0, 1, 2, 0 and then 1, 2, two records each; restarting at 0 would give
  // 3, 2 and 1.
  int next = 0;
  for (auto& c : byClass) {
    std::shuffle(c.begin(), c.end(), rng);
    for (std::size_t r : c) {
      foldOf[r] = next;
      next = (next + 1) % folds;
    }
  }

  MetricsAccumulator metrics(truth.texts.size());
  for (int k = 0; k < folds; ++k) {
    std::vector<std::size_t> train, test;
    for (std::size_t r = 0; r < foldOf.size(); ++r)
      (foldOf[r] == k ? test : train).push_back(r);
    // `all` holds codes for the held-out records as well, in the coding made from the training
    // part; only the subset goes into learning.
    const Coded all = CodeColumns(columns, variables, &train);
    Coded part{all.network, all.data.Subset(train)};
    const Learned learned = LearnNetwork(part, options, progress);
    const Network& net = learned.network;
    // The states of the target come from the training part: held-out
    // records are scored against the full list of texts.
    const int t = net.FindVariable(truth.name);
    // The learned network may hold fewer variables than the data, so each one is mapped to its
    // data column by name.
    std::vector<int> dataOf(net.variables.size());
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      dataOf[v] = all.network.FindVariable(net.variables[v].name);
    const auto tree = JunctionTree::Compile(net);
    Workspace ws(tree);
    Evidence evidence(net.variables.size());
    QueryResult result;
    std::vector<double> full(truth.texts.size());
    for (std::size_t r : test) {
      evidence.Clear();
      for (std::size_t v = 0; v < net.variables.size(); ++v) {
        if (static_cast<int>(v) == t) continue;
        // A negative code is left unobserved, and the query sums over that variable.
        const std::int32_t s = all.data.columns[dataOf[v]][r];
        if (s >= 0) evidence.Observe(static_cast<int>(v), s);
      }
      ws.Query(evidence, {t}, result, false);
      std::fill(full.begin(), full.end(), 0.0);
      // Evidence the network gives probability zero has no posterior; such a record still counts,
      // with zeros for every class.
      if (!result.impossible) {
        const auto& states = net.variables[t].states;
        // Posteriors are placed by the state's text. With texts {a, b, c} and training states {a,
        // c}, posteriors 0.7 and 0.3 become {0.7, 0, 0.3}.
        for (std::size_t s = 0; s < states.size(); ++s) {
          const auto at =
              std::find(truth.texts.begin(), truth.texts.end(), states[s]);
          full[at - truth.texts.begin()] = result.posteriors[0][s];
        }
      }
      metrics.Add(truth.codes[r], full);
    }
    if (progress) progress("cross-validation folds", k + 1, 0);
  }
  return metrics.Compute();
}

}  // namespace bnpmml::learn
