// Arbitrary bytes through the XMLBIF reader: whatever the input, it gives a
// network or a LoadError, and a network it gives is written back to a
// document that reads as the same network.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bnpmml/formats.h"
#include "network_compare.h"

namespace {

// Everything the format carries.
bool SameNetwork(const bnpmml::Network& a, const bnpmml::Network& b) {
  if (a.name != b.name || a.properties != b.properties ||
      a.variables.size() != b.variables.size() ||
      a.arcs.size() != b.arcs.size())
    return false;
  for (std::size_t i = 0; i < a.arcs.size(); ++i)
    if (a.arcs[i].from != b.arcs[i].from || a.arcs[i].to != b.arcs[i].to)
      return false;
  for (std::size_t i = 0; i < a.variables.size(); ++i) {
    const bnpmml::Variable& x = a.variables[i];
    const bnpmml::Variable& y = b.variables[i];
    if (x.name != y.name || x.states != y.states ||
        x.properties != y.properties || x.parents != y.parents ||
        x.table.present != y.table.present || x.table.rows != y.table.rows ||
        x.table.given != y.table.given ||
        !bnpmml_test::SameNumbers(x.table.probabilities, y.table.probabilities))
      return false;
  }
  return true;
}

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "xmlbif fuzzer: %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bnpmml::Network net;
  try {
    net = bnpmml::ReadXmlBif(text, "fuzz.xml");
  } catch (const bnpmml::LoadError&) {
    return 0;
  }
  std::ostringstream written;
  try {
    bnpmml::WriteXmlBif(net, written, nullptr);
  } catch (const std::runtime_error&) {
    return 0;  // a character XML 1.0 cannot carry, read from XML 1.1
  }
  try {
    if (!SameNetwork(net, bnpmml::ReadXmlBif(written.str(), "written.xml")))
      Fault("what was written reads as another network", written.str());
  } catch (const bnpmml::LoadError& e) {
    Fault("what was written does not read back", e.what());
  }
  return 0;
}
