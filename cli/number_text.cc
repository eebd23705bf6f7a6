/*
 * Turns doubles and counts into text, catching NaN and infinities before std::to_chars, which
 * spells them differently.
 */
#include "number_text.h"

#include <charconv>
#include <cmath>

namespace bnpmml_cli {

std::string NumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

std::string Counted(std::size_t n, const char* noun) {
  // Zero takes the plural: 0 and "row" give "0 rows".
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace bnpmml_cli
