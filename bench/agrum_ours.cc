// Our side of the peer comparison (bench/agrum.sh).
//
//   bnpmml_agrum_ours gen NET COUNT SEED XMLBIF > QUERIES
//     Writes the network NET, each table row divided by its sum, as XMLBIF
//     to XMLBIF, the file that both sides then load (the peer's BIF reader
//     takes numbers as floats, its XMLBIF reader as doubles), and COUNT
//     queries drawn from it: a forward sample,
//     each variable observed with probability 0.7 and the last one (the
//     target) never; three in ten of the observed variables get a
//     likelihood of random weights in place of their sampled state.
//   bnpmml_agrum_ours run QUERIES ANSWERS [WARMUP]
//     Loads the network, compiles it once, answers the first WARMUP
//     queries (default 20) untimed, then times each query: the target's
//     posterior (Workspace::Query without P(evidence)) and the most
//     probable explanation (Workspace::Mpe). Prints a timing line per
//     question and writes the answers to ANSWERS (agrum_queries.h).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "agrum_queries.h"
#include "bnpmml/formats.h"
#include "bnpmml/inference.h"
#include "bnpmml/load.h"
#include "sampler.h"

namespace {

using Clock = std::chrono::steady_clock;

// Some rows of the shared networks sum to 1 only within 3e-7; our engine
// divides each row by its sum and the peer takes the row as written, so the
// file both load has its rows divided already and the answers can agree to
// far less than that.
void NormaliseRows(bnpmml::Network& net) {
  for (bnpmml::Variable& var : net.variables) {
    const std::size_t k = var.states.size();
    std::vector<double>& p = var.table.probabilities;
    for (std::size_t row = 0; row + k <= p.size(); row += k) {
      double sum = 0;
      for (std::size_t s = 0; s < k; ++s) sum += p[row + s];
      if (sum > 0)
        for (std::size_t s = 0; s < k; ++s) p[row + s] /= sum;
    }
  }
}

int Generate(const std::string& path, long long count, std::uint64_t seed,
             const std::string& xmlbif) {
  bnpmml::Network net = bnpmml::Load(path).network;
  NormaliseRows(net);
  {
    std::ofstream out(xmlbif);
    bnpmml::WriteXmlBif(net, out, nullptr);
    if (!out.flush()) throw std::runtime_error("cannot write " + xmlbif);
  }
  bnpmml_bench::Sampler sampler(net, seed);
  std::mt19937_64 rng(seed ^ 0x5eed);
  std::uniform_real_distribution<double> unit(0, 1);
  bnpmml_bench::QueryFile file;
  file.network = xmlbif;
  file.target = net.variables.back().name;
  for (long long i = 0; i < count; ++i) {
    const std::vector<int> x = sampler.Next();
    std::vector<bnpmml_bench::Finding> query;
    for (std::size_t v = 0; v < x.size(); ++v) {
      if (x[v] < 0) continue;
      const bnpmml::Variable& var = net.variables[v];
      bnpmml_bench::Finding f;
      f.variable = var.name;
      if (unit(rng) < 0.3) {
        for (std::size_t s = 0; s < var.states.size(); ++s)
          f.weights.push_back(0.05 + 0.95 * unit(rng));
      } else {
        f.state = var.states[x[v]];
      }
      query.push_back(std::move(f));
    }
    file.queries.push_back(std::move(query));
  }
  bnpmml_bench::WriteQueries(file, std::cout);
  return 0;
}

// A finding by indices, resolved before any timing.
struct Resolved {
  int variable;
  int state;  // -1 for a likelihood
  std::vector<double> weights;
};

std::vector<std::vector<Resolved>> Resolve(const bnpmml::JunctionTree& tree,
                                           const bnpmml_bench::QueryFile& f) {
  std::vector<std::vector<Resolved>> out;
  for (const auto& query : f.queries) {
    std::vector<Resolved> r;
    for (const bnpmml_bench::Finding& finding : query) {
      const int v = tree.FindVariable(finding.variable);
      if (v < 0) throw std::runtime_error("no variable " + finding.variable);
      int s = -1;
      if (finding.weights.empty()) {
        s = tree.FindState(v, finding.state);
        if (s < 0)
          throw std::runtime_error("no state " + finding.variable + "=" +
                                   finding.state);
      }
      r.push_back({v, s, finding.weights});
    }
    out.push_back(std::move(r));
  }
  return out;
}

void Fill(const std::vector<Resolved>& query, bnpmml::Evidence& e) {
  e.Clear();
  for (const Resolved& f : query) {
    if (f.state >= 0)
      e.Observe(f.variable, f.state);
    else
      e.Likelihood(f.variable, f.weights);
  }
}

double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

int Run(const std::string& queriesPath, const std::string& answersPath,
        std::size_t warmup) {
  const bnpmml_bench::QueryFile file = bnpmml_bench::ReadQueries(queriesPath);
  const bnpmml::Network net = bnpmml::Load(file.network).network;
  const auto tree = bnpmml::JunctionTree::Compile(net);
  const std::vector<std::vector<Resolved>> queries = Resolve(*tree, file);
  const int target = tree->FindVariable(file.target);
  if (target < 0) throw std::runtime_error("no target " + file.target);
  std::ofstream answers(answersPath);
  if (!answers) throw std::runtime_error("cannot write " + answersPath);

  bnpmml::Workspace ws(tree);
  bnpmml::Evidence e(tree->VariableCount());
  bnpmml::QueryResult r;
  const std::vector<int> targets{target};
  std::vector<double> micros;
  char number[32];

  for (std::size_t i = 0; i < warmup && i < queries.size(); ++i) {
    Fill(queries[i], e);
    ws.Query(e, targets, r, false);
  }
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const Clock::time_point start = Clock::now();
    Fill(queries[i], e);
    ws.Query(e, targets, r, false);
    micros.push_back(Micros(start, Clock::now()));
    answers << "posterior " << i;
    for (double p : r.impossible ? std::vector<double>{} : r.posteriors[0]) {
      std::snprintf(number, sizeof number, " %.17g", p);
      answers << number;
    }
    answers << "\n";
  }
  bnpmml_bench::PrintTiming("posterior", queries.size(),
                            bnpmml_bench::Summarise(micros));

  micros.clear();
  for (std::size_t i = 0; i < warmup && i < queries.size(); ++i) {
    Fill(queries[i], e);
    ws.Mpe(e);
  }
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const Clock::time_point start = Clock::now();
    Fill(queries[i], e);
    const bnpmml::Explanation x = ws.Mpe(e);
    micros.push_back(Micros(start, Clock::now()));
    std::snprintf(number, sizeof number, " %.17g", x.logProbability);
    answers << "mpe " << i << number << "\n";
  }
  bnpmml_bench::PrintTiming("mpe", queries.size(),
                            bnpmml_bench::Summarise(micros));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "gen" && argc >= 6)
      return Generate(argv[2], std::atoll(argv[3]),
                      std::strtoull(argv[4], nullptr, 10), argv[5]);
    if (mode == "run" && argc >= 4)
      return Run(argv[2], argv[3],
                 argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 20);
  } catch (const std::exception& ex) {
    std::cerr << "bnpmml_agrum_ours: " << ex.what() << "\n";
    return 1;
  }
  std::cerr << "usage: bnpmml_agrum_ours gen NET COUNT SEED XMLBIF\n"
               "       bnpmml_agrum_ours run QUERIES ANSWERS [WARMUP]\n";
  return 2;
}
