// Placeholder until this format lands.
#include <stdexcept>

#include "bnpmml/formats.h"

namespace bnpmml {

Network ReadJson(const std::string&, const std::string&) {
  throw std::runtime_error("json_reader: not available");
}

}  // namespace bnpmml
