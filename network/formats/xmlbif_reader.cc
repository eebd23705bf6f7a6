// Placeholder until this format lands.
#include <stdexcept>

#include "bnpmml/formats.h"

namespace bnpmml {

Network ReadXmlBif(const std::string&, const std::string&) {
  throw std::runtime_error("xmlbif_reader: not available");
}

}  // namespace bnpmml
