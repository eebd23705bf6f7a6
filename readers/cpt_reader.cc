// Restores the conditional probability tables of ConditionalTables.
#include "bn_param_container.h"
#include "bnpmml_parser.h"

bool BNPMMLParser::ParseCPT(TarnBayesNet::BNParamContainer& /*params*/) {
  return false;
}
