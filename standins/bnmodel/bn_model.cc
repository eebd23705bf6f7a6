// In-memory stand-in for the network model library.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

// The settings hold members the stand-in never reads; clang would call them
// unused here, where every member function of the class is defined.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wunused-private-field"
#endif

#include "bn_dag_container.h"
#include "bn_factory.h"
#include "bn_network.h"
#include "bn_param_container.h"
#include "bn_settings.h"
#include "tarn_status.h"
#include "tarn_var_list.h"

namespace TarnBayesNet {

// Settings: each setter writes one member of the given layout; the rest keep
// their defaults.
BNSettings::BNSettings()
    : int0_(PL_MAX_LIKELIHOOD),
      int1_(IT_LIKELIHOOD_RATIO),
      int2_(ST_TAN),
      int3_(BM_LEARN),
      flag0_(false),
      int4_(10),
      int5_(5),
      flag1_(false),
      int6_(0),
      int7_(0),
      real0_(0.05),
      int8_(0),
      int9_(0) {}

void BNSettings::SetContinueTrainingFlag(bool on) { flag0_ = on; }
bool BNSettings::IsToContinueTraining() const { return flag0_; }
void BNSettings::SetParamLearnMethod(ParamLearnMethod m) { int0_ = m; }
BNSettings::ParamLearnMethod BNSettings::GetParamLearnMethod() const {
  return static_cast<ParamLearnMethod>(int0_);
}
void BNSettings::SetIndTestMethod(IndTestMethod m) { int1_ = m; }
BNSettings::IndTestMethod BNSettings::GetIndTestMethod() const {
  return static_cast<IndTestMethod>(int1_);
}
void BNSettings::SetStructType(StructType t) { int2_ = t; }
BNSettings::StructType BNSettings::GetStructType() const {
  return static_cast<StructType>(int2_);
}
void BNSettings::SetSigLevel(double level) { real0_ = level; }
double BNSettings::GetSigLevel() const { return real0_; }
void BNSettings::SetMaxNumFields(int n) { int4_ = n; }
int BNSettings::GetMaxNumFields() const { return int4_; }
void BNSettings::SetMaxCondSetSize(int n) { int5_ = n; }
int BNSettings::GetMaxCondSetSize() const { return int5_; }
void BNSettings::SetBuildMode(ModelBuildMode mode) { int3_ = mode; }
BNSettings::ModelBuildMode BNSettings::GetBuildMode() const {
  return static_cast<ModelBuildMode>(int3_);
}

bool BNSettings::IsValidList(const TARNMTD_NAMESPACE::TarnVarList& list,
                             std::vector<int>& emptyVars,
                             std::vector<int>& /*otherVars*/) {
  // Valid when the list holds a variable and every categorical variable has
  // a category; the indices of those without are appended to `emptyVars`.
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

TarnStatus::TarnStatus() : code_(OK) {}
TarnStatus::TarnStatus(Code code) : code_(code) {}
bool TarnStatus::IsOK() const { return code_ == OK; }
TarnStatus::Code TarnStatus::GetCode() const { return code_; }

// Arcs: the set holds every variable an arc names; the map takes each arc's
// arrival number to its entry (from, to), so that arcs come back in the order
// they arrived at the cost of one look-up each.
BNDAGContainer::BNDAGContainer() = default;
BNDAGContainer::~BNDAGContainer() = default;

TarnStatus BNDAGContainer::AddArc(
    const std::pair<std::pair<int, int>, ArcOrient>& arc) {
  // Only directed arcs exist here; an entry has no room for another kind.
  if (arc.second != AO_DIRECTED) return TarnStatus(TarnStatus::FAILED);
  set_.insert(arc.first.first);
  set_.insert(arc.first.second);
  const auto arrival = static_cast<std::int32_t>(map_.size());
  map_.emplace_hint(
      map_.end(), arrival,
      std::vector<Entry>{Entry{arc.first.first, arc.first.second}});
  return TarnStatus(TarnStatus::OK);
}

struct BNParamContainer::Impl {
  // Copied on write once a network shares them, so that the network never
  // sees a later change and a restore never copies them.
  std::shared_ptr<std::vector<CPTable>> tables;
  std::vector<std::vector<int>> parents;
  std::vector<BNArc> arcs;
};

BNParamContainer::BNParamContainer(const TARNMTD_NAMESPACE::TarnVarList& list,
                                   const BNDAGContainer& dag)
    : impl_(std::make_unique<Impl>()) {
  const int n = list.GetVariableCount();
  impl_->tables = std::make_shared<std::vector<CPTable>>(n);
  impl_->parents.resize(n);
  impl_->arcs.reserve(dag.map_.size());
  for (const auto& [arrival, entries] : dag.map_)
    for (const BNDAGContainer::Entry& e : entries)
      impl_->arcs.push_back(
          BNArc{e.first, e.second, BNDAGContainer::AO_DIRECTED});
  // Distinct parents in arrival order. The arcs sorted by child, parent and
  // arrival show each pair's first arrival: no scan per arc for a variable
  // with many parents, and no tree node per pair.
  struct Pair {
    int child;
    int parent;
    std::size_t arrival;
    bool operator<(const Pair& o) const {
      return std::tie(child, parent, arrival) <
             std::tie(o.child, o.parent, o.arrival);
    }
  };
  std::vector<Pair> pairs;
  pairs.reserve(impl_->arcs.size());
  for (std::size_t k = 0; k < impl_->arcs.size(); ++k) {
    const BNArc& arc = impl_->arcs[k];
    if (arc.to >= 0 && arc.to < n) pairs.push_back(Pair{arc.to, arc.from, k});
  }
  std::sort(pairs.begin(), pairs.end());
  std::vector<bool> first(impl_->arcs.size(), false);
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (i == 0 || pairs[i].child != pairs[i - 1].child ||
        pairs[i].parent != pairs[i - 1].parent)
      first[pairs[i].arrival] = true;
  for (std::size_t k = 0; k < impl_->arcs.size(); ++k)
    if (first[k])
      impl_->parents[impl_->arcs[k].to].push_back(impl_->arcs[k].from);
}

BNParamContainer::~BNParamContainer() = default;

CPTable& BNParamContainer::GetCPTable(int index) {
  if (impl_->tables.use_count() > 1)
    impl_->tables = std::make_shared<std::vector<CPTable>>(*impl_->tables);
  return impl_->tables->at(index);
}

const CPTable& BNParamContainer::GetCPTable(int index) const {
  return impl_->tables->at(index);
}

BNNetwork::BNNetwork(const BNSettings& settings,
                     const TARNMTD_NAMESPACE::TarnVarList& list,
                     std::shared_ptr<const std::vector<CPTable>> tables,
                     const std::vector<std::vector<int>>& parents,
                     std::vector<BNArc> arcs)
    : settings_(settings),
      listwise_(list.GetListwiseDeletion()),
      weight_(list.GetWeightVar()),
      tables_(std::move(tables)),
      arcs_(std::move(arcs)) {
  // A variable added to the list after the container was made has no table.
  static const CPTable kNoTable;
  const int n = list.GetVariableCount();
  const int withTables = static_cast<int>(tables_->size());
  variables_.reserve(n);
  for (int i = 0; i < n; ++i) {
    if (i < withTables)
      variables_.push_back(
          BNVariable{list.DescribeVariable(i), parents[i], (*tables_)[i]});
    else
      variables_.push_back(BNVariable{list.DescribeVariable(i), {}, kNoTable});
  }
}

BNNetwork::~BNNetwork() = default;

namespace {

[[noreturn]] void RefuseForeign() {
  throw std::invalid_argument(
      "the network object was not made by the in-memory network model "
      "library, so it cannot be read");
}

}  // namespace

const BNNetwork& BNNetwork::From(const IBNAlgorithm& algorithm) {
  const auto* network = dynamic_cast<const BNNetwork*>(&algorithm);
  if (!network) RefuseForeign();
  return *network;
}

std::unique_ptr<BNNetwork> BNNetwork::Adopt(IBNAlgorithm* algorithm) {
  // Owned from here on, so that a refused object is deleted too.
  std::unique_ptr<IBNAlgorithm> owned(algorithm);
  if (!owned) return nullptr;
  auto* network = dynamic_cast<BNNetwork*>(owned.get());
  if (!network) RefuseForeign();
  owned.release();
  return std::unique_ptr<BNNetwork>(network);
}

IBNAlgorithm* BNFactory::CreateBNAlgorithm(BNSettings& settings,
                                           TARNMTD_NAMESPACE::TarnVarList& list,
                                           const BNParamContainer& params) {
  // The interface hands out a raw pointer; the caller owns it.
  // The network shares the container's tables instead of copying them.
  const BNParamContainer::Impl& p = *params.impl_;
  return std::unique_ptr<IBNAlgorithm>(
             new BNNetwork(settings, list, p.tables, p.parents, p.arcs))
      .release();
}

}  // namespace TarnBayesNet
