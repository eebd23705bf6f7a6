// Arbitrary bytes through the BIF reader: whatever the input, it gives a
// network or a LoadError with a place; the checks word whatever a network
// holds, and the network written back reads as the same network.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "bnpmml/formats.h"
#include "network_compare.h"

namespace {

// Everything the format carries. A table without a single number reads back
// as no table, and the arcs come back in variable order, so those two are
// compared loosely (the parents hold the arcs' order per variable).
bool SameNetwork(const bnpmml::Network& a, const bnpmml::Network& b) {
  if (a.name != b.name || a.properties != b.properties ||
      a.variables.size() != b.variables.size() ||
      a.arcs.size() != b.arcs.size())
    return false;
  for (std::size_t v = 0; v < a.variables.size(); ++v) {
    const bnpmml::Variable& x = a.variables[v];
    const bnpmml::Variable& y = b.variables[v];
    if (x.name != y.name || x.states != y.states || x.parents != y.parents ||
        x.properties != y.properties)
      return false;
    const bool xNumbers = x.table.present && !x.table.probabilities.empty();
    const bool yNumbers = y.table.present && !y.table.probabilities.empty();
    if (xNumbers != yNumbers) return false;
    if (!xNumbers) continue;
    if (x.table.given != y.table.given ||
        !bnpmml_test::SameNumbers(x.table.probabilities, y.table.probabilities))
      return false;
  }
  return true;
}

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "bif fuzzer: %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bnpmml::Network net;
  try {
    net = bnpmml::ReadBif(text, "fuzz.bif");
  } catch (const bnpmml::LoadError& e) {
    if (e.line() < 1 || e.column() < 1)
      Fault("an error without a place", e.what());
    return 0;
  }
  for (const bnpmml::Problem& problem : bnpmml::Validate(net))
    bnpmml::ProblemText(net, problem);
  std::ostringstream written;
  bnpmml::WriteBif(net, written, nullptr);
  try {
    if (!SameNetwork(net, bnpmml::ReadBif(written.str(), "written.bif")))
      Fault("what was written reads as another network", written.str());
  } catch (const bnpmml::LoadError& e) {
    Fault("what was written does not read back", e.what());
  }
  return 0;
}
