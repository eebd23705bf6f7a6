// A network of the shared folder loaded and compiled for a benchmark's
// registration, and the records they query, shared by the inference
// benchmarks.
#ifndef BNPMML_BENCH_COMPILED_NETWORK_H_
#define BNPMML_BENCH_COMPILED_NETWORK_H_

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bnpmml/inference.h"
#include "bnpmml/load.h"
#include "sampler.h"

namespace bnpmml_bench {

struct CompiledNetwork {
  std::shared_ptr<bnpmml::Network> net;
  std::shared_ptr<const bnpmml::JunctionTree> tree;
};

// DIR/NAME.pmml and its junction tree; empty after a line on standard error
// naming `program` when either fails, so that the network is skipped.
inline CompiledNetwork LoadCompiled(const std::string& dir,
                                    const std::string& name,
                                    const char* program) {
  CompiledNetwork c;
  try {
    c.net = std::make_shared<bnpmml::Network>(
        bnpmml::Load(dir + "/" + name + ".pmml").network);
    c.tree = bnpmml::JunctionTree::Compile(*c.net);
  } catch (const std::exception& e) {
    std::cerr << program << ": " << name << ": " << e.what() << "\n";
    return {};
  }
  return c;
}

// A thousand records as score sees them (forward samples), or with
// `observed` the share of variables observed.
inline std::vector<bnpmml::Evidence> Records(const bnpmml::Network& net,
                                             double observed = 0.7) {
  Sampler sampler(net, 1, observed);
  std::vector<bnpmml::Evidence> records;
  for (int i = 0; i < 1000; ++i) {
    const std::vector<int> x = sampler.Next();
    bnpmml::Evidence e(x.size());
    for (std::size_t v = 0; v < x.size(); ++v)
      if (x[v] >= 0) e.Observe(static_cast<int>(v), x[v]);
    records.push_back(std::move(e));
  }
  return records;
}

}  // namespace bnpmml_bench

#endif  // BNPMML_BENCH_COMPILED_NETWORK_H_
