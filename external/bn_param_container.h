// The conditional probability tables of a network, one per variable.
#ifndef BNPMML_EXTERNAL_BN_PARAM_CONTAINER_H_
#define BNPMML_EXTERNAL_BN_PARAM_CONTAINER_H_

#include <map>
#include <memory>
#include <vector>

#include "bn_dag_container.h"
#include "tarn_var_list.h"

namespace TarnBayesNet {

// Parent category indices -> the variable's numbers followed by totalN.
using CPTable = std::map<std::vector<int>, std::vector<double>>;

class BNFactory;

class BNParamContainer {
 public:
  // A table for each variable of `list`, with the parents `dag` gives it.
  // Neither argument need outlive the container.
  BNParamContainer(const TARNMTD_NAMESPACE::TarnVarList& list,
                   const BNDAGContainer& dag);
  ~BNParamContainer();
  BNParamContainer(const BNParamContainer&) = delete;
  BNParamContainer& operator=(const BNParamContainer&) = delete;

  // The table of variable `index` (0 <= index < the list's variable count).
  CPTable& GetCPTable(int index);
  const CPTable& GetCPTable(int index) const;

 private:
  // The library's factory builds its network from the container's contents.
  friend class BNFactory;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace TarnBayesNet

#endif  // BNPMML_EXTERNAL_BN_PARAM_CONTAINER_H_
