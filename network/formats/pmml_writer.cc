// Placeholder until this format lands.
#include <stdexcept>

#include "bnpmml/formats.h"

namespace bnpmml {

void WritePmml(const Network&, std::ostream&, Dropped*) {
  throw std::runtime_error("pmml_writer: not available");
}

}  // namespace bnpmml
