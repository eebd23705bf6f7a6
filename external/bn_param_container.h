// The conditional probability tables of a network, one per variable.
#ifndef BNPMML_EXTERNAL_BN_PARAM_CONTAINER_H_
#define BNPMML_EXTERNAL_BN_PARAM_CONTAINER_H_

#include <map>
#include <vector>

#include "bn_dag_container.h"
#include "tarn_var_list.h"

namespace TarnBayesNet {

// Parent category indices -> the variable's numbers followed by totalN.
using CPTable = std::map<std::vector<int>, std::vector<double>>;

class BNParamContainer {
 public:
  // One empty table for each variable of `list`; the parents of each variable
  // from `dag` (distinct, in the order their arcs arrived). Neither argument
  // need outlive the container.
  BNParamContainer(const TARNMTD_NAMESPACE::TarnVarList& list,
                   const BNDAGContainer& dag);
  ~BNParamContainer();

  int GetVariableCount() const { return static_cast<int>(tables_.size()); }
  // Precondition: 0 <= index < GetVariableCount().
  CPTable& GetCPTable(int index) { return tables_.at(index); }
  const CPTable& GetCPTable(int index) const { return tables_.at(index); }
  const std::vector<int>& GetParents(int index) const {
    return parents_.at(index);
  }
  // The arcs of `dag`, copied at construction.
  const std::vector<BNArc>& GetArcs() const { return arcs_; }

 private:
  std::vector<CPTable> tables_;
  std::vector<std::vector<int>> parents_;
  std::vector<BNArc> arcs_;
};

}  // namespace TarnBayesNet

#endif  // BNPMML_EXTERNAL_BN_PARAM_CONTAINER_H_
