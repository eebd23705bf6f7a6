// One variable of a variable list.
#ifndef BNPMML_EXTERNAL_I_TARN_VARIABLE_H_
#define BNPMML_EXTERNAL_I_TARN_VARIABLE_H_

#include "i_tarn_encoder.h"
#include "tarn_defs.h"

namespace TARNMTD_NAMESPACE {

class ITarnVariable {
 public:
  enum VariableRole {
    VR_NONE = 0,
    VR_TARGET = 2,
    VR_WEIGHT = 3,
    VR_PREDICTOR = 4,
  };
  enum WRoundingOption {
    WR_NONE = 0,
    WR_FLOOR = 1,
    WR_ROUND = 2,
  };
  // Values of GetVariableType.
  enum VariableType {
    VT_DISCRETISED = 1,
    VT_CATEGORICAL_TEXT = 2,
    VT_CATEGORICAL_NUMERIC = 3,
  };

  // The virtual operations below are the whole table, in this order; the
  // variable belongs to its list and is never deleted through this interface.
  // 1: discretised continuous; 2 and 3: categorical (text, numeric).
  virtual int GetVariableType() const = 0;
  // The variable's encoder, owned by the variable; null when it has none.
  virtual ITarnEncoder* GetEncoder() const = 0;

 protected:
  ITarnVariable() = default;
  ITarnVariable(const ITarnVariable&) = default;
  ITarnVariable& operator=(const ITarnVariable&) = default;
  ~ITarnVariable() = default;
};

}  // namespace TARNMTD_NAMESPACE

#endif  // BNPMML_EXTERNAL_I_TARN_VARIABLE_H_
