// Powers of two and the impossible answer, shared by the engine's methods
// (the junction tree, the pruned one-target method, the exact path).
#ifndef BNPMML_INFERENCE_POWERS_OF_TWO_H_
#define BNPMML_INFERENCE_POWERS_OF_TWO_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "bnpmml/inference.h"

namespace bnpmml::detail {

constexpr double kLn2 = 0.69314718055994530942;

// floor(log2 x) for a positive finite x: from the bits where x is normal.
inline int Exponent(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  return biased != 0 ? biased - 1023 : std::ilogb(x);
}

// Multiplies n entries by 2^e; in two steps where 2^e alone is not a
// double.
inline void ScaleByPowerOfTwo(double* m, std::size_t n, int e) {
  if (e == 0) return;
  const int first = std::clamp(e, -1000, 1000);
  const double f = std::ldexp(1.0, first);
  if (first == e) {
    for (std::size_t i = 0; i < n; ++i) m[i] *= f;
    return;
  }
  const double g = std::ldexp(1.0, e - first);
  for (std::size_t i = 0; i < n; ++i) m[i] = m[i] * f * g;
}

inline void SetImpossible(QueryResult& result) {
  result.impossible = true;
  result.logProbabilityOfEvidence = -std::numeric_limits<double>::infinity();
  result.probabilityOfEvidence = 0;
  result.posteriors.clear();
}

}  // namespace bnpmml::detail

#endif  // BNPMML_INFERENCE_POWERS_OF_TWO_H_
