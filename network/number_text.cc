/*
 * Turns doubles into the shortest decimal text that reads back exactly, with NaN and the
 * infinities as words.
 */
#include "bnpmml/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace bnpmml {

// Needs room for kShortestSize chars at `buf`; no terminator is written, so only the returned end
// marks the length.
char* WriteShortest(char* buf, double value) {
  if (std::isnan(value)) return std::copy_n("NaN", 3, buf);
  if (std::isinf(value))
    return value > 0 ? std::copy_n("Infinity", 8, buf)
                     : std::copy_n("-Infinity", 9, buf);
  return std::to_chars(buf, buf + kShortestSize, value).ptr;
}

void AppendShortest(std::string& out, double value) {
  char buf[kShortestSize];
  out.append(buf, WriteShortest(buf, value));
}

std::string ShortestText(double value) {
  std::string text;
  AppendShortest(text, value);
  return text;
}

}  // namespace bnpmml
