// The network object that the network model library builds.
#ifndef BNPMML_EXTERNAL_I_BN_ALGORITHM_H_
#define BNPMML_EXTERNAL_I_BN_ALGORITHM_H_

namespace TarnBayesNet {

// A restored network, opaque to everyone but the library that made it.
// Whoever receives it owns it and deletes it.
class IBNAlgorithm {
 public:
  virtual ~IBNAlgorithm() = default;

 protected:
  IBNAlgorithm() = default;
  IBNAlgorithm(const IBNAlgorithm&) = default;
  IBNAlgorithm& operator=(const IBNAlgorithm&) = default;
};

}  // namespace TarnBayesNet

#endif  // BNPMML_EXTERNAL_I_BN_ALGORITHM_H_
