// Placeholder until this format lands.
#include <stdexcept>

#include "bnpmml/formats.h"

namespace bnpmml {

Network ReadBif(const std::string&, const std::string&) {
  throw std::runtime_error("bif_reader: not available");
}

}  // namespace bnpmml
