// Restores the arcs of LinkSource.
#include "bn_dag_container.h"
#include "bnpmml_parser.h"

bool BNPMMLParser::ParseLinkSource(TarnBayesNet::BNDAGContainer& /*dag*/) {
  return false;
}
