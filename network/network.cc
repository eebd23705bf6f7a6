#include "bnpmml/network.h"

namespace bnpmml {

int Network::FindVariable(std::string_view name) const {
  for (std::size_t i = 0; i < variables.size(); ++i)
    if (variables[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace bnpmml
