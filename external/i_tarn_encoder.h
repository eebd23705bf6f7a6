// The categories of one variable.
#ifndef BNPMML_EXTERNAL_I_TARN_ENCODER_H_
#define BNPMML_EXTERNAL_I_TARN_ENCODER_H_

#include <string>
#include <vector>

#include "tarn_defs.h"

namespace TARNMTD_NAMESPACE {

// The virtual operations below are the whole table, in this order; the
// encoder belongs to its list and is never deleted through this interface.
class ITarnEncoder {
 public:
  // 0: text categories; 1: categories are given by their index number
  // (discretised fields); 2: categories carry numbers.
  virtual int GetEncoderType() const = 0;
  virtual int GetCategoryCount() const = 0;
  // Text of category `index` (0 <= index < GetCategoryCount()); empty when out
  // of range.
  virtual std::string GetCategoryText(int index) const = 0;
  // Number of category `index`; meaningful for encoder type 2, else the index.
  virtual double GetCategoryValue(int index) const = 0;
  virtual void SetBinValues(const std::vector<std::string>& binValues) = 0;
  virtual void AddInvalidValue(double value, const std::string& label) = 0;
  virtual void AddInvalidValue(const std::string& value,
                               const std::string& label) = 0;
  virtual void SetInvalidRange(double lower, double upper) = 0;
  // The texts given to SetBinValues (position = category index), or null when
  // none were given. Owned by the encoder.
  virtual const std::vector<std::string>* GetBinValues() const = 0;

 protected:
  ITarnEncoder() = default;
  ITarnEncoder(const ITarnEncoder&) = default;
  ITarnEncoder& operator=(const ITarnEncoder&) = default;
  ~ITarnEncoder() = default;
};

}  // namespace TARNMTD_NAMESPACE

#endif  // BNPMML_EXTERNAL_I_TARN_ENCODER_H_
