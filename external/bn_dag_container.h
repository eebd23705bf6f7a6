// The arcs of a network.
#ifndef BNPMML_EXTERNAL_BN_DAG_CONTAINER_H_
#define BNPMML_EXTERNAL_BN_DAG_CONTAINER_H_

#include <utility>
#include <vector>

#include "tarn_status.h"

namespace TarnBayesNet {

struct BNArc {
  int from = 0;
  int to = 0;
  int orient = 0;
};

class BNDAGContainer {
 public:
  enum ArcOrient { AO_DIRECTED = 0 };

  BNDAGContainer() = default;

  // An arc (first, second) runs from the first variable to the second. Every
  // arc is kept, in the order given, duplicates included.
  TarnStatus AddArc(const std::pair<std::pair<int, int>, ArcOrient>& arc);

  const std::vector<BNArc>& GetArcs() const { return arcs_; }

 private:
  std::vector<BNArc> arcs_;
};

}  // namespace TarnBayesNet

#endif  // BNPMML_EXTERNAL_BN_DAG_CONTAINER_H_
