// Placeholder until this format lands.
#include <stdexcept>

#include "bnpmml/formats.h"

namespace bnpmml {

void WriteDot(const Network&, std::ostream&, Dropped*) {
  throw std::runtime_error("dot_writer: not available");
}

}  // namespace bnpmml
