// The arcs of a network.
#ifndef BNPMML_EXTERNAL_BN_DAG_CONTAINER_H_
#define BNPMML_EXTERNAL_BN_DAG_CONTAINER_H_

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "tarn_status.h"

namespace TarnBayesNet {

class BNParamContainer;

class BNDAGContainer {
 public:
  enum ArcOrient { AO_DIRECTED = 0 };

  // No arcs.
  BNDAGContainer();
  // Releases the map, then the set (the reverse of the members' order).
  ~BNDAGContainer();

  // An arc (first, second) runs from the first variable to the second.
  TarnStatus AddArc(const std::pair<std::pair<int, int>, ArcOrient>& arc);

 private:
  // The library's parameter container reads the arcs from here.
  friend class BNParamContainer;

  // An 8-byte plain entry; what its two halves hold is the library's.
  struct Entry {
    std::int32_t first;
    std::int32_t second;
  };

  std::set<std::int32_t> set_;
  std::map<std::int32_t, std::vector<Entry>> map_;
};

}  // namespace TarnBayesNet

#endif  // BNPMML_EXTERNAL_BN_DAG_CONTAINER_H_
