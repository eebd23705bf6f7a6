// Carries BayesNetSettings into the settings record.
#include "bn_settings.h"
#include "bnpmml_parser.h"

bool BNPMMLParser::ParseSetting(TarnBayesNet::BNSettings& /*settings*/) {
  return false;
}
