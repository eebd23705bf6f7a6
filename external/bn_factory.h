// Makes network objects.
#ifndef BNPMML_EXTERNAL_BN_FACTORY_H_
#define BNPMML_EXTERNAL_BN_FACTORY_H_

#include "bn_param_container.h"
#include "bn_settings.h"
#include "i_bn_algorithm.h"
#include "tarn_var_list.h"

namespace TarnBayesNet {

class BNFactory {
 public:
  BNFactory() = default;

  // A new network from the three records, never null. The caller owns it; it
  // keeps no reference to its arguments.
  IBNAlgorithm* CreateBNAlgorithm(BNSettings& settings,
                                  TARNMTD_NAMESPACE::TarnVarList& list,
                                  const BNParamContainer& params);
};

}  // namespace TarnBayesNet

#endif  // BNPMML_EXTERNAL_BN_FACTORY_H_
