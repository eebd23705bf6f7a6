// Result of an operation of the network model library.
#ifndef BNPMML_EXTERNAL_TARN_STATUS_H_
#define BNPMML_EXTERNAL_TARN_STATUS_H_

namespace TarnBayesNet {

class TarnStatus {
 public:
  enum Code { OK = 0, FAILED = 1 };
  TarnStatus() = default;
  explicit TarnStatus(Code code) : code_(code) {}
  bool IsOK() const { return code_ == OK; }
  Code GetCode() const { return code_; }

 private:
  Code code_ = OK;
};

}  // namespace TarnBayesNet

#endif  // BNPMML_EXTERNAL_TARN_STATUS_H_
