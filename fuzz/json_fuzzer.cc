// Arbitrary bytes through the JSON reader: whatever the input, it gives a
// network or a LoadError; the checks word whatever a network holds; the
// network written back as JSON reads as the same network; and written as
// PMML, it restores, and restores as itself when the writer named no loss.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "bnpmml/formats.h"
#include "network_compare.h"

namespace {

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "json fuzzer: %s: %s\n", what, detail.c_str());
  std::abort();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bnpmml::Network net;
  try {
    net = bnpmml::ReadJson(text, "fuzz.json");
  } catch (const bnpmml::LoadError&) {
    return 0;
  }
  for (const bnpmml::Problem& problem : bnpmml::Validate(net))
    bnpmml::ProblemText(net, problem);

  std::ostringstream json;
  bnpmml::Dropped dropped;
  bnpmml::WriteJson(net, json, &dropped);
  try {
    const auto back = bnpmml::ReadJson(json.str(), "written.json");
    // Bytes that are not UTF-8 come back replaced, and say so.
    if (dropped.empty()) {
      const auto differences = bnpmml_test::Differences(net, back);
      if (!differences.empty())
        Fault("the JSON written reads as another network", Joined(differences));
    }
  } catch (const bnpmml::LoadError& e) {
    Fault("the JSON written does not read back", e.what());
  }

  std::ostringstream pmml;
  dropped.clear();
  bnpmml::WritePmml(net, pmml, &dropped);
  try {
    const auto back =
        bnpmml::LoadBytes(pmml.str(), "written.pmml", bnpmml::Format::kPmml);
    if (dropped.empty()) {
      // The build mode is not stored but derived: arcs make it 1.
      bnpmml::Network expected = net;
      if (expected.settings.buildMode == 0 && !expected.arcs.empty())
        expected.settings.buildMode = 1;
      const auto differences = bnpmml_test::Differences(expected, back.network);
      if (!differences.empty())
        Fault("the PMML written restores as another network, unannounced",
              Joined(differences) + pmml.str());
    }
  } catch (const bnpmml::LoadError& e) {
    Fault("the PMML written does not restore", e.what() + ("\n" + pmml.str()));
  }
  return 0;
}
