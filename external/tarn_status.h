// Result of an operation of the network model library.
#ifndef BNPMML_EXTERNAL_TARN_STATUS_H_
#define BNPMML_EXTERNAL_TARN_STATUS_H_

namespace TarnBayesNet {

// A plain value: copying and assignment copy it whole. What it holds is the
// library's, so its operations are the library's too.
class TarnStatus {
 public:
  enum Code { OK = 0, FAILED = 1 };
  TarnStatus();
  explicit TarnStatus(Code code);
  bool IsOK() const;
  Code GetCode() const;

 private:
  Code code_;
};

}  // namespace TarnBayesNet

#endif  // BNPMML_EXTERNAL_TARN_STATUS_H_
