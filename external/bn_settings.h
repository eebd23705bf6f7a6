// Build settings of a network.
#ifndef BNPMML_EXTERNAL_BN_SETTINGS_H_
#define BNPMML_EXTERNAL_BN_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tarn_var_list.h"

namespace TarnBayesNet {

// A plain record without virtual operations, copied member by member. Which
// member each setting lives in is the library's own business, so every
// operation is defined by the library and the members carry no meaning here.
class BNSettings {
 public:
  enum IndTestMethod { IT_LIKELIHOOD_RATIO = 0, IT_PEARSON = 1 };
  enum StructType { ST_TAN = 0, ST_MARKOV_BLANKET = 1 };
  enum ParamLearnMethod {
    PL_MAX_LIKELIHOOD = 0,
    PL_ADJUSTED_BAYES = 1,
    PL_BAYES = 2
  };
  enum ModelBuildMode { BM_LEARN = 0, BM_FROM_STRUCTURE = 1 };

  // The library's defaults for every setting.
  BNSettings();

  void SetContinueTrainingFlag(bool on);
  bool IsToContinueTraining() const;
  void SetParamLearnMethod(ParamLearnMethod m);
  ParamLearnMethod GetParamLearnMethod() const;
  void SetIndTestMethod(IndTestMethod m);
  IndTestMethod GetIndTestMethod() const;
  void SetStructType(StructType t);
  StructType GetStructType() const;
  void SetSigLevel(double level);
  double GetSigLevel() const;
  void SetMaxNumFields(int n);
  int GetMaxNumFields() const;
  void SetMaxCondSetSize(int n);
  int GetMaxCondSetSize() const;
  void SetBuildMode(ModelBuildMode mode);
  ModelBuildMode GetBuildMode() const;

  // True when `list` can make a network.
  static bool IsValidList(const TARNMTD_NAMESPACE::TarnVarList& list,
                          std::vector<int>& emptyVars,
                          std::vector<int>& otherVars);

 private:
  std::int32_t int0_;
  std::int32_t int1_;
  std::int32_t int2_;
  std::int32_t int3_;
  bool flag0_;
  std::int32_t int4_;
  std::int32_t int5_;
  bool flag1_;
  std::int32_t int6_;
  std::int32_t int7_;
  double real0_;
  std::int32_t int8_;
  std::int32_t int9_;
  std::vector<std::int32_t> list0_;
  std::string text0_;
};

}  // namespace TarnBayesNet

#endif  // BNPMML_EXTERNAL_BN_SETTINGS_H_
