// Arbitrary bytes through the reader of the PMML standard's models: whatever
// the input, it gives a network or a LoadError, and a network it gives is
// written as a BayesianNetworkModel that reads back as the same network,
// unless the writer named a loss.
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

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "pmml model fuzzer: %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bnpmml::Network net;
  try {
    net = bnpmml::ReadPmmlModel(text, "fuzz.pmml", bnpmml::Format::kDetect)
              .network;
  } catch (const bnpmml::LoadError&) {
    return 0;
  }
  std::ostringstream written;
  bnpmml::Dropped dropped;
  try {
    bnpmml::WritePmmlBn(net, written, &dropped);
  } catch (const std::runtime_error& e) {
    Fault("a network that was read cannot be written", e.what());
  }
  if (!dropped.empty()) return 0;
  try {
    const bnpmml::Network back =
        bnpmml::ReadPmmlModel(written.str(), "written.pmml",
                              bnpmml::Format::kPmmlBn)
            .network;
    const std::vector<std::string> differences =
        bnpmml_test::Differences(net, back);
    if (!differences.empty())
      Fault("what was written reads as another network",
            differences.front() + "\n" + written.str());
  } catch (const bnpmml::LoadError& e) {
    Fault("what was written does not read back", e.what());
  }
  return 0;
}
