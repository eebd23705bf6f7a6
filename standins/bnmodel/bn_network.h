// The network object of the in-memory network model library, and how a host
// of this library reads it. The outside declaration, IBNAlgorithm, is opaque;
// everything readable about a restored network is this library's own.
#ifndef BNPMML_STANDINS_BN_NETWORK_H_
#define BNPMML_STANDINS_BN_NETWORK_H_

#include <memory>
#include <optional>
#include <vector>

#include "bn_param_container.h"
#include "bn_settings.h"
#include "i_bn_algorithm.h"
#include "tarn_var_list.h"

namespace TarnBayesNet {

struct BNArc {
  int from = 0;
  int to = 0;
  int orient = 0;
};

struct BNVariable {
  TARNMTD_NAMESPACE::TarnVariableInfo info;
  std::vector<int> parents;  // distinct, in the order their arcs arrived
  const CPTable& table;      // owned by the network
};

// What BNFactory::CreateBNAlgorithm returns. It lives independently of the
// records it was made from.
class BNNetwork final : public IBNAlgorithm {
 public:
  // The network behind `algorithm`. Throws std::invalid_argument when the
  // object was made by another library.
  static const BNNetwork& From(const IBNAlgorithm& algorithm);
  // Takes ownership of what a restore returned: null stays null, and an
  // object of another library is deleted and refused as From refuses it.
  static std::unique_ptr<BNNetwork> Adopt(IBNAlgorithm* algorithm);

  ~BNNetwork() override;
  BNNetwork(const BNNetwork&) = delete;
  BNNetwork& operator=(const BNNetwork&) = delete;

  const BNSettings& GetSettings() const { return settings_; }
  bool GetListwiseDeletion() const { return listwise_; }
  const std::optional<TARNMTD_NAMESPACE::TarnWeightInfo>& GetWeight() const {
    return weight_;
  }
  int GetVariableCount() const { return static_cast<int>(variables_.size()); }
  // Precondition: 0 <= index < GetVariableCount().
  const BNVariable& GetVariable(int index) const {
    return variables_.at(index);
  }
  // In the order the arc container received them, duplicates kept.
  const std::vector<BNArc>& GetArcs() const { return arcs_; }

 private:
  friend class BNFactory;
  BNNetwork(const BNSettings& settings,
            const TARNMTD_NAMESPACE::TarnVarList& list,
            std::shared_ptr<const std::vector<CPTable>> tables,
            const std::vector<std::vector<int>>& parents,
            std::vector<BNArc> arcs);

  BNSettings settings_;
  bool listwise_;
  std::optional<TARNMTD_NAMESPACE::TarnWeightInfo> weight_;
  // Shared with the container it came from until that one changes a table.
  std::shared_ptr<const std::vector<CPTable>> tables_;
  std::vector<BNVariable> variables_;
  std::vector<BNArc> arcs_;
};

}  // namespace TarnBayesNet

#endif  // BNPMML_STANDINS_BN_NETWORK_H_
