// Fills the variable list from DataDictionary, TransformationDictionary and
// BayesNetFields.
#include "bnpmml_parser.h"
#include "tarn_var_list.h"

bool BNPMMLParser::ParseVarList(TARNMTD_NAMESPACE::TarnVarList& /*list*/) {
  return false;
}
