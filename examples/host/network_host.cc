// A host of the installed network library: loads one network in any format
// read (PMML, XMLBIF, BIF, JSON; - for standard input), and prints each
// variable with its parents by name and whether the network is sound.
#include <iostream>

#include "bnpmml/load.h"
#include "bnpmml/network.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bnpmml_network_host FILE\n";
    return 2;
  }
  bnpmml::Loaded loaded;
  try {
    loaded = bnpmml::Load(argv[1]);
  } catch (const bnpmml::LoadError& e) {
    std::cerr << e.what() << '\n';
    return e.kind() == bnpmml::LoadError::Kind::kUnreadable ? 2 : 1;
  }
  const bnpmml::Network& net = loaded.network;
  std::cout << bnpmml::FormatName(loaded.format) << ": " << net.variables.size()
            << " variables, " << net.arcs.size() << " arcs\n";
  for (const bnpmml::Variable& v : net.variables) {
    std::cout << v.name << " (" << v.states.size() << " states)";
    for (std::size_t d = 0; d < v.parents.size(); ++d)
      std::cout << (d ? ", " : " <- ") << net.variables[v.parents[d]].name;
    std::cout << ": " << v.table.rows << " rows\n";
  }
  const std::vector<bnpmml::Problem> problems = bnpmml::Validate(net);
  for (const bnpmml::Problem& p : problems)
    std::cout << bnpmml::ProblemText(net, p) << '\n';
  std::cout << (problems.empty() ? "sound\n" : "not sound\n");
  return problems.empty() ? 0 : 1;
}
