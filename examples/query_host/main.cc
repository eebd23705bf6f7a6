// A host of the installed inference library: loads a network, compiles it
// once, and prints the posterior of every variable given findings
// VAR=STATE.
#include <iostream>
#include <numeric>
#include <string>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/load.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bnpmml_query_host FILE [VAR=STATE]...\n";
    return 2;
  }
  try {
    const bnpmml::Network net = bnpmml::Load(argv[1]).network;
    const auto tree = bnpmml::JunctionTree::Compile(net);
    bnpmml::Evidence evidence(net.variables.size());
    for (int i = 2; i < argc; ++i) {
      const std::string finding = argv[i];
      const std::size_t at = finding.find('=');
      const int v = net.FindVariable(finding.substr(0, at));
      const int s = v < 0 || at == std::string::npos
                        ? -1
                        : net.FindState(v, finding.substr(at + 1));
      if (s < 0) {
        std::cerr << finding << ": no such variable or state\n";
        return 2;
      }
      evidence.Observe(v, s);
    }
    std::vector<int> all(net.variables.size());
    std::iota(all.begin(), all.end(), 0);
    bnpmml::Workspace workspace(tree);
    const bnpmml::QueryResult r = workspace.Query(evidence, all);
    if (r.impossible) {
      std::cerr << "impossible evidence\n";
      return 1;
    }
    std::cout << "log P(evidence) = " << r.logProbabilityOfEvidence << '\n';
    for (int v : all) {
      std::cout << net.variables[v].name << ':';
      for (std::size_t s = 0; s < r.posteriors[v].size(); ++s)
        std::cout << ' ' << net.variables[v].states[s] << '='
                  << r.posteriors[v][s];
      std::cout << '\n';
    }
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
