// Placeholder until this format lands.
#include <stdexcept>

#include "bnpmml/formats.h"

namespace bnpmml {

void WriteBif(const Network&, std::ostream&, Dropped*) {
  throw std::runtime_error("bif_writer: not available");
}

}  // namespace bnpmml
