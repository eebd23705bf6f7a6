// Placeholder until this format lands.
#include <stdexcept>

#include "bnpmml/formats.h"

namespace bnpmml {

void WritePicture(const Network&, Format, std::ostream&, Dropped*) {
  throw std::runtime_error("picture_writer: not available");
}

}  // namespace bnpmml
