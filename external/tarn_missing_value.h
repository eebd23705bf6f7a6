// The variable list library's marker for a missing number.
#ifndef BNPMML_EXTERNAL_TARN_MISSING_VALUE_H_
#define BNPMML_EXTERNAL_TARN_MISSING_VALUE_H_

namespace TARNMV {

// A quiet NaN. Compare with std::isnan, never with ==.
extern const double gMissingValue;

}  // namespace TARNMV

#endif  // BNPMML_EXTERNAL_TARN_MISSING_VALUE_H_
