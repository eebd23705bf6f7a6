// A minimal host: restores one PMML document and prints what it holds.
#include <fstream>
#include <iostream>
#include <memory>

#include "bnpmml_parser.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: restore_network FILE.pmml\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 2;
  }
  // Declared before net, so the network is destroyed first, while the parser still exists.
  BNPMMLParser parser;
  if (!parser.InitialXerces()) return 1;
  std::unique_ptr<TarnBayesNet::IBNAlgorithm> net;
  try {
    // The raw pointer goes straight into net, which then deletes it on every return path.
    net.reset(parser.RestoreBNAlgorithmFromXML(in));
  } catch (...) {
    // A throw ends with status 2; a null result passes on to the check below and ends with status
    // 1.
    std::cerr << argv[1] << ": not a well-formed XML document\n";
    return 2;
  }
  if (!net) {
    std::cerr << argv[1] << ": not a PMML document\n";
    return 1;
  }
  // Reached only with a network in hand, so net can be dereferenced from here on.
  std::cout << net->GetVariableCount() << " variables, "
            << net->GetArcs().size() << " arcs\n";
  for (int i = 0; i < net->GetVariableCount(); ++i) {
    const TarnBayesNet::BNVariable& v = net->GetVariable(i);
    std::cout << v.info.name << ": " << v.info.categories.size()
              << " categories, " << v.parents.size() << " parents, "
              << v.table.size() << " rows\n";
  }
  return 0;
}
