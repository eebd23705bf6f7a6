// A host of the installed library: restores one PMML document and prints
// each variable with its parents and the size of its table.
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <xercesc/sax/SAXParseException.hpp>

#include "bn_network.h"
#include "bnpmml/bnpmml_parser.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bnpmml_host FILE.pmml\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 2;
  }

  // Construct, initialise once, restore, destroy; the network is ours.
  BNPMMLParser parser;
  if (!parser.InitialXerces()) return 2;
  std::unique_ptr<TarnBayesNet::BNNetwork> net;
  try {
    net = TarnBayesNet::BNNetwork::Adopt(parser.RestoreBNAlgorithmFromXML(in));
  } catch (const xercesc::SAXParseException& e) {
    std::cerr << argv[1] << ':' << e.getLineNumber() << ':'
              << e.getColumnNumber() << ": not well-formed XML\n";
    return 2;
  } catch (const std::invalid_argument& e) {
    // Linked against a network model library other than the bundled one.
    std::cerr << argv[1] << ": " << e.what() << '\n';
    return 1;
  }
  if (!net) {
    std::cerr << argv[1] << ": no network restored\n";
    return 1;
  }

  std::cout << net->GetVariableCount() << " variables, "
            << net->GetArcs().size() << " arcs\n";
  for (int i = 0; i < net->GetVariableCount(); ++i) {
    const TarnBayesNet::BNVariable& v = net->GetVariable(i);
    std::cout << v.info.name << " (" << v.info.categories.size()
              << " categories)";
    const char* sep = " <- ";
    for (int p : v.parents) {
      std::cout << sep << net->GetVariable(p).info.name;
      sep = ", ";
    }
    std::cout << ": " << v.table.size() << " rows\n";
  }
  return 0;
}
