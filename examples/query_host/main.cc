// A host of the installed inference library: loads a network, compiles it
// once, and prints the posterior of every variable without a finding given
// the findings VAR=STATE.
#include <iostream>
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
    bnpmml::Evidence evidence(net);  // its messages name the variables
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
    // The posteriors come in the order of the targets asked for, not by
    // variable index: here every variable without a finding.
    std::vector<int> targets;
    for (std::size_t v = 0; v < net.variables.size(); ++v)
      if (evidence.State(static_cast<int>(v)) < 0)
        targets.push_back(static_cast<int>(v));
    bnpmml::Workspace workspace(tree);
    const bnpmml::QueryResult r = workspace.Query(evidence, targets);
    if (r.impossible) {
      std::cerr << "impossible evidence\n";
      return 1;
    }
    std::cout << "log P(evidence) = " << r.logProbabilityOfEvidence << '\n';
    for (std::size_t k = 0; k < targets.size(); ++k) {
      const bnpmml::Variable& var = net.variables[targets[k]];
      std::cout << var.name << ':';
      for (std::size_t s = 0; s < r.posteriors[k].size(); ++s)
        std::cout << ' ' << var.states[s] << '=' << r.posteriors[k][s];
      std::cout << '\n';
    }
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
