// A network of the shared folder loaded and compiled for a benchmark's
// registration, shared by the inference benchmarks.
#ifndef BNPMML_BENCH_COMPILED_NETWORK_H_
#define BNPMML_BENCH_COMPILED_NETWORK_H_

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "bnpmml/inference.h"
#include "bnpmml/load.h"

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

}  // namespace bnpmml_bench

#endif  // BNPMML_BENCH_COMPILED_NETWORK_H_
