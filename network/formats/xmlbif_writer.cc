// Placeholder until this format lands.
#include <stdexcept>

#include "bnpmml/formats.h"

namespace bnpmml {

void WriteXmlBif(const Network&, std::ostream&, Dropped*) {
  throw std::runtime_error("xmlbif_writer: not available");
}

}  // namespace bnpmml
