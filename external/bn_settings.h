// Build settings of a network.
#ifndef BNPMML_EXTERNAL_BN_SETTINGS_H_
#define BNPMML_EXTERNAL_BN_SETTINGS_H_

#include <vector>

#include "tarn_var_list.h"

namespace TarnBayesNet {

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

  // Defaults: no continued training, method 0, test 0, significance 0.05,
  // 10 fields, conditioning sets of 5, type 0, build mode 0.
  BNSettings() = default;

  void SetContinueTrainingFlag(bool on) { continueTraining_ = on; }
  bool IsToContinueTraining() const { return continueTraining_; }
  void SetParamLearnMethod(ParamLearnMethod m) { paramLearnMethod_ = m; }
  ParamLearnMethod GetParamLearnMethod() const { return paramLearnMethod_; }
  void SetIndTestMethod(IndTestMethod m) { indTestMethod_ = m; }
  IndTestMethod GetIndTestMethod() const { return indTestMethod_; }
  void SetStructType(StructType t) { structType_ = t; }
  StructType GetStructType() const { return structType_; }
  void SetSigLevel(double level) { sigLevel_ = level; }
  double GetSigLevel() const { return sigLevel_; }
  void SetMaxNumFields(int n) { maxNumFields_ = n; }
  int GetMaxNumFields() const { return maxNumFields_; }
  void SetMaxCondSetSize(int n) { maxCondSetSize_ = n; }
  int GetMaxCondSetSize() const { return maxCondSetSize_; }
  void SetBuildMode(ModelBuildMode mode) { buildMode_ = mode; }
  ModelBuildMode GetBuildMode() const { return buildMode_; }

  // True when `list` can make a network: it holds a variable and every
  // categorical variable has a category. The indices of categorical variables
  // without categories are appended to `emptyVars`; `otherVars` is left as
  // it is.
  static bool IsValidList(const TARNMTD_NAMESPACE::TarnVarList& list,
                          std::vector<int>& emptyVars,
                          std::vector<int>& otherVars);

 private:
  bool continueTraining_ = false;
  ParamLearnMethod paramLearnMethod_ = PL_MAX_LIKELIHOOD;
  IndTestMethod indTestMethod_ = IT_LIKELIHOOD_RATIO;
  StructType structType_ = ST_TAN;
  double sigLevel_ = 0.05;
  int maxNumFields_ = 10;
  int maxCondSetSize_ = 5;
  ModelBuildMode buildMode_ = BM_LEARN;
};

}  // namespace TarnBayesNet

#endif  // BNPMML_EXTERNAL_BN_SETTINGS_H_
