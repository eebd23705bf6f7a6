// A small network and records drawn for it, shared by the learning tests:
// the records are kept as states so that a test can count them its own way.
#ifndef BNPMML_TESTS_LEARN_FIXTURE_H_
#define BNPMML_TESTS_LEARN_FIXTURE_H_

#include <random>
#include <string>
#include <vector>

#include "bnpmml/network.h"

namespace bnpmml_test {

// a (3 states) -> c <- b (2 states), c (2 states); every table uniform.
inline bnpmml::Network Collider() {
  bnpmml::Network net;
  auto variable = [](const char* name, std::vector<std::string> states) {
    bnpmml::Variable v;
    v.name = name;
    v.states = std::move(states);
    return v;
  };
  net.variables = {variable("a", {"x", "y", "z"}), variable("b", {"no", "yes"}),
                   variable("c", {"lo", "hi"})};
  net.variables[2].parents = {0, 1};
  net.arcs = {{0, 2}, {1, 2}};
  for (std::size_t v = 0; v < 3; ++v) {
    bnpmml::Table& t = net.variables[v].table;
    t.rows = v == 2 ? 6 : 1;
    const std::size_t states = net.variables[v].states.size();
    t.probabilities.assign(t.rows * states, 1.0 / static_cast<double>(states));
    t.totalN.assign(t.rows, 0);
    t.given.assign(t.rows, 1);
    t.present = true;
  }
  return net;
}

struct Sample {
  std::vector<std::vector<int>> records;  // states per variable, -1 missing
  std::vector<int> weights;               // small whole numbers
};

// `n` records with about `missingShare` of the cells missing, c depending
// on a and b so that the tables are not uniform.
inline Sample Draw(std::size_t n, double missingShare, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Sample s;
  for (std::size_t i = 0; i < n; ++i) {
    const int a = u(gen) < 0.5 ? 0 : (u(gen) < 0.6 ? 1 : 2);
    const int b = u(gen) < 0.3 ? 1 : 0;
    const int c = u(gen) < 0.2 + 0.25 * a + 0.2 * b ? 1 : 0;
    std::vector<int> r = {a, b, c};
    for (int& x : r)
      if (u(gen) < missingShare) x = -1;
    s.records.push_back(r);
    s.weights.push_back(static_cast<int>(gen() % 3));
  }
  return s;
}

// The sample as CSV: columns b, a, an unrelated one, c, and the weight w;
// a missing cell is empty or NaN.
inline std::string Csv(const bnpmml::Network& net, const Sample& s) {
  std::string csv = "b,a,note,c,w\n";
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const std::vector<int>& r = s.records[i];
    auto cell = [&](int v) -> std::string {
      if (r[v] < 0) return i % 2 ? "" : "NaN";
      return net.variables[v].states[r[v]];
    };
    csv += cell(1) + "," + cell(0) + ",n" + std::to_string(i) + "," + cell(2) +
           "," + std::to_string(s.weights[i]) + "\n";
  }
  return csv;
}

}  // namespace bnpmml_test

#endif  // BNPMML_TESTS_LEARN_FIXTURE_H_
