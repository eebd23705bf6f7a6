// Placeholder until this format lands.
#include <stdexcept>

#include "bnpmml/formats.h"

namespace bnpmml {

void WriteJson(const Network&, std::ostream&, Dropped*) {
  throw std::runtime_error("json_writer: not available");
}

}  // namespace bnpmml
