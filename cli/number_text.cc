/*
 * Turns numbers and counts into text; the number format itself comes from bnpmml::ShortestText.
 */
#include "number_text.h"

#include "bnpmml/number_text.h"

namespace bnpmml_cli {

std::string NumberText(double value) { return bnpmml::ShortestText(value); }

std::string Counted(std::size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace bnpmml_cli
