// The peer's side of the comparison (bench/agrum.sh): the same queries as
// bnpmml_agrum_ours, answered by aGrUM's LazyPropagation in one process.
//
//   agrum_compare QUERIES ANSWERS [WARMUP [THREADS]]
//
// Loads the network from the same file, XMLBIF (BIFXMLBNReader) or BIF
// (BIFReader, which reads numbers as floats), and creates
// each engine once; every query then replaces the findings (eraseAllEvidence,
// addEvidence with a state or a likelihood vector), infers and reads the
// answer, as a user of the library does. Questions, each timed per query
// after WARMUP (default 20) untimed queries:
//   posterior      the target's posterior, the target declared (addTarget),
//                  default relevance reasoning (d-separation, barren nodes)
//   posterior_all  the same on an engine left with every variable a target
//   posterior_01   as posterior, the hard findings given as likelihoods of
//                  0 and 1 (see Fill)
//   mpe            mpe() on an engine that finds every tensor relevant, the
//                  setting mpe() itself needs (otherwise it rebuilds the
//                  join tree at every call), on a junction tree in place of
//                  the default binary join tree: on the latter, 3.1.1's mpe()
//                  throws "Empty tensor" when a clique holds no variable
//                  that the cliques before it have not set (alarm without
//                  evidence, every time)
// THREADS (default 1, as our side's queries) is aGrUM's number of threads,
// which it uses on large join trees; 0 leaves its default, every core.
// Prints "QUESTION N MEDIAN MEAN" (microseconds) per question and writes the
// answers in the format of agrum_queries.h; the MPE line is the natural log
// of P(explanation, findings), the tables and likelihoods multiplied along
// the instantiation that mpe() returns.
#include <agrum/BN/BayesNet.h>
#include <agrum/BN/inference/lazyPropagation.h>
#include <agrum/BN/io/BIF/BIFReader.h>
#include <agrum/BN/io/BIFXML/BIFXMLBNReader.h>
#include <agrum/base/core/threads/threads.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "agrum_queries.h"

namespace {

using Clock = std::chrono::steady_clock;
using Engine = gum::LazyPropagation<double>;

struct Resolved {
  gum::NodeId node;
  gum::Idx state;  // for a hard finding
  std::vector<double> weights;
};

std::vector<std::vector<Resolved>> Resolve(const gum::BayesNet<double>& bn,
                                           const bnpmml_bench::QueryFile& f) {
  std::vector<std::vector<Resolved>> out;
  for (const auto& query : f.queries) {
    std::vector<Resolved> r;
    for (const bnpmml_bench::Finding& finding : query) {
      const gum::NodeId id = bn.idFromName(finding.variable);
      const gum::DiscreteVariable& var = bn.variable(id);
      if (!finding.weights.empty() &&
          finding.weights.size() != var.domainSize())
        throw std::runtime_error("weights of " + finding.variable);
      const gum::Idx state =
          finding.weights.empty() ? var.index(finding.state) : 0;
      r.push_back({id, state, finding.weights});
    }
    out.push_back(std::move(r));
  }
  return out;
}

// With `indicators`, a hard finding goes in as a likelihood of 1 for its
// state and 0 for the others: the same answer, but the variable stays in
// the join tree, which is then not rebuilt when the observed set changes.
void Fill(const std::vector<Resolved>& query, Engine& engine,
          bool indicators = false) {
  engine.eraseAllEvidence();
  for (const Resolved& f : query) {
    if (!f.weights.empty()) {
      engine.addEvidence(f.node, f.weights);
    } else if (indicators) {
      std::vector<double> w(engine.BN().variable(f.node).domainSize(), 0.0);
      w[f.state] = 1;
      engine.addEvidence(f.node, w);
    } else {
      engine.addEvidence(f.node, f.state);
    }
  }
}

void Load(const std::string& path, gum::BayesNet<double>& bn) {
  const bool bif =
      path.size() > 4 && path.compare(path.size() - 4, 4, ".bif") == 0;
  if (bif) {
    gum::BIFReader<double> reader(&bn, path);
    if (reader.proceed() == 0) return;
    reader.showElegantErrorsAndWarnings();
  } else {
    gum::BIFXMLBNReader<double> reader(&bn, path);
    if (reader.proceed() == 0) return;
  }
  throw std::runtime_error("cannot read " + path);
}

double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

std::vector<double> Values(const gum::Tensor<double>& t) {
  std::vector<double> out;
  gum::Instantiation i(t);
  for (i.setFirst(); !i.end(); i.inc()) out.push_back(t.get(i));
  return out;
}

// The log of the joint of the network's tables and the likelihoods at `x`.
double LogJoint(const gum::BayesNet<double>& bn,
                const std::vector<Resolved>& query,
                const gum::Instantiation& x) {
  double log = 0;
  for (const gum::NodeId node : bn.nodes()) log += std::log(bn.cpt(node)[x]);
  for (const Resolved& f : query)
    if (!f.weights.empty())
      log += std::log(f.weights[x.val(bn.variable(f.node))]);
  return log;
}

// Times `ask` over the queries; `keep` writes each answer after its timing.
template <typename Ask, typename Keep>
void Time(const std::string& question,
          const std::vector<std::vector<Resolved>>& queries, std::size_t warmup,
          Ask ask, Keep keep) {
  for (std::size_t i = 0; i < warmup && i < queries.size(); ++i)
    ask(queries[i]);
  std::vector<double> micros;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const Clock::time_point start = Clock::now();
    auto answer = ask(queries[i]);
    micros.push_back(Micros(start, Clock::now()));
    keep(i, answer);
  }
  bnpmml_bench::PrintTiming(question, queries.size(),
                            bnpmml_bench::Summarise(micros));
}

int Run(const std::string& queriesPath, const std::string& answersPath,
        std::size_t warmup) {
  const bnpmml_bench::QueryFile file = bnpmml_bench::ReadQueries(queriesPath);
  gum::BayesNet<double> bn;
  Load(file.network, bn);
  const std::vector<std::vector<Resolved>> queries = Resolve(bn, file);
  const gum::NodeId target = bn.idFromName(file.target);
  std::ofstream answers(answersPath);
  if (!answers) throw std::runtime_error("cannot write " + answersPath);
  char number[32];
  auto keepPosterior = [&](const std::string& tag) {
    return
        [&answers, &number, tag](std::size_t i, const std::vector<double>& p) {
          answers << tag << " " << i;
          for (double x : p) {
            std::snprintf(number, sizeof number, " %.17g", x);
            answers << number;
          }
          answers << "\n";
        };
  };

  Engine targeted(&bn);
  targeted.addTarget(target);
  Time(
      "posterior", queries, warmup,
      [&](const std::vector<Resolved>& q) {
        Fill(q, targeted);
        targeted.makeInference();
        return Values(targeted.posterior(target));
      },
      keepPosterior("posterior"));

  Engine every(&bn);
  Time(
      "posterior_all", queries, warmup,
      [&](const std::vector<Resolved>& q) {
        Fill(q, every);
        every.makeInference();
        return Values(every.posterior(target));
      },
      keepPosterior("posterior_all"));

  Engine indicator(&bn);
  indicator.addTarget(target);
  Time(
      "posterior_01", queries, warmup,
      [&](const std::vector<Resolved>& q) {
        Fill(q, indicator, true);
        indicator.makeInference();
        return Values(indicator.posterior(target));
      },
      keepPosterior("posterior_01"));

  Engine mpe(&bn, gum::RelevantTensorsFinderType::FIND_ALL,
             gum::FindBarrenNodesType::FIND_NO_BARREN_NODES, false);
  Time(
      "mpe", queries, warmup,
      [&](const std::vector<Resolved>& q) {
        Fill(q, mpe);
        return mpe.mpe();
      },
      [&](std::size_t i, const gum::Instantiation& x) {
        std::snprintf(number, sizeof number, " %.17g",
                      LogJoint(bn, queries[i], x));
        answers << "mpe " << i << number << "\n";
      });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: agrum_compare QUERIES ANSWERS [WARMUP [THREADS]]\n";
    return 2;
  }
  try {
    const unsigned long long threads =
        argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
    if (threads) gum::setNumberOfThreads(static_cast<unsigned>(threads));
    return Run(argv[1], argv[2],
               argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20);
  } catch (const std::exception& e) {
    std::cerr << "agrum_compare: " << e.what() << "\n";
    return 1;
  }
}
