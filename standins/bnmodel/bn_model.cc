// In-memory stand-in for the network model library.
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "bn_dag_container.h"
#include "bn_factory.h"
#include "bn_param_container.h"
#include "bn_settings.h"
#include "i_bn_algorithm.h"
#include "tarn_var_list.h"

namespace TarnBayesNet {
namespace {

class Network final : public IBNAlgorithm {
 public:
  Network(const BNSettings& settings,
          const TARNMTD_NAMESPACE::TarnVarList& list,
          const BNParamContainer& params)
      : settings_(settings),
        listwise_(list.GetListwiseDeletion()),
        weight_(list.GetWeightVar()),
        arcs_(params.GetArcs()) {
    int n = list.GetVariableCount();
    variables_.reserve(n);
    for (int i = 0; i < n; ++i) {
      BNVariable v;
      v.info = list.DescribeVariable(i);
      if (i < params.GetVariableCount()) {
        v.parents = params.GetParents(i);
        v.table = params.GetCPTable(i);
      }
      variables_.push_back(std::move(v));
    }
  }

  const BNSettings& GetSettings() const override { return settings_; }
  bool GetListwiseDeletion() const override { return listwise_; }
  const std::optional<TARNMTD_NAMESPACE::TarnWeightInfo>& GetWeight()
      const override {
    return weight_;
  }
  int GetVariableCount() const override {
    return static_cast<int>(variables_.size());
  }
  const BNVariable& GetVariable(int index) const override {
    return variables_.at(index);
  }
  const std::vector<BNArc>& GetArcs() const override { return arcs_; }

 private:
  BNSettings settings_;
  bool listwise_;
  std::optional<TARNMTD_NAMESPACE::TarnWeightInfo> weight_;
  std::vector<BNVariable> variables_;
  std::vector<BNArc> arcs_;
};

}  // namespace

bool BNSettings::IsValidList(const TARNMTD_NAMESPACE::TarnVarList& list,
                             std::vector<int>& emptyVars,
                             std::vector<int>& /*otherVars*/) {
  int n = list.GetVariableCount();
  bool valid = n > 0;
  for (int i = 0; i < n; ++i) {
    const auto* var = list.GetVarAt(i);
    int type = var->GetVariableType();
    bool categorical =
        type == TARNMTD_NAMESPACE::ITarnVariable::VT_CATEGORICAL_TEXT ||
        type == TARNMTD_NAMESPACE::ITarnVariable::VT_CATEGORICAL_NUMERIC;
    if (categorical && var->GetEncoder()->GetCategoryCount() == 0) {
      emptyVars.push_back(i);
      valid = false;
    }
  }
  return valid;
}

TarnStatus BNDAGContainer::AddArc(
    const std::pair<std::pair<int, int>, ArcOrient>& arc) {
  arcs_.push_back(BNArc{arc.first.first, arc.first.second, arc.second});
  return TarnStatus(TarnStatus::OK);
}

BNParamContainer::BNParamContainer(const TARNMTD_NAMESPACE::TarnVarList& list,
                                   const BNDAGContainer& dag)
    : tables_(list.GetVariableCount()),
      parents_(list.GetVariableCount()),
      arcs_(dag.GetArcs()) {
  // Distinct parents in arrival order; the set keeps a variable with many
  // parents from costing a scan per arc.
  std::set<std::pair<int, int>> seen;
  for (const BNArc& arc : arcs_) {
    if (arc.to < 0 || arc.to >= static_cast<int>(parents_.size())) continue;
    if (seen.emplace(arc.to, arc.from).second)
      parents_[arc.to].push_back(arc.from);
  }
}

BNParamContainer::~BNParamContainer() = default;

IBNAlgorithm* BNFactory::CreateBNAlgorithm(BNSettings& settings,
                                           TARNMTD_NAMESPACE::TarnVarList& list,
                                           const BNParamContainer& params) {
  // The interface hands out a raw pointer; the caller owns it.
  return std::make_unique<Network>(settings, list, params).release();
}

}  // namespace TarnBayesNet
