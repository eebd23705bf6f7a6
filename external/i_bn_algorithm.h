// The network object that the network model library builds.
#ifndef BNPMML_EXTERNAL_I_BN_ALGORITHM_H_
#define BNPMML_EXTERNAL_I_BN_ALGORITHM_H_

#include <optional>
#include <vector>

#include "bn_dag_container.h"
#include "bn_param_container.h"
#include "bn_settings.h"
#include "tarn_var_list.h"

namespace TarnBayesNet {

struct BNVariable {
  TARNMTD_NAMESPACE::TarnVariableInfo info;
  std::vector<int> parents;  // distinct, in the order their arcs arrived
  CPTable table;
};

// A restored network. It owns a copy of everything it was built from and
// lives independently of the records it came from; whoever receives it owns
// it and deletes it.
class IBNAlgorithm {
 public:
  virtual ~IBNAlgorithm() = default;

  virtual const BNSettings& GetSettings() const = 0;
  virtual bool GetListwiseDeletion() const = 0;
  virtual const std::optional<TARNMTD_NAMESPACE::TarnWeightInfo>& GetWeight()
      const = 0;
  virtual int GetVariableCount() const = 0;
  // Precondition: 0 <= index < GetVariableCount().
  virtual const BNVariable& GetVariable(int index) const = 0;
  // In the order the arc container received them, duplicates kept.
  virtual const std::vector<BNArc>& GetArcs() const = 0;
};

}  // namespace TarnBayesNet

#endif  // BNPMML_EXTERNAL_I_BN_ALGORITHM_H_
