// The main of the benchmarks over the real networks of the shared folder,
// and what their registrations share.
#ifndef BNPMML_BENCH_NETWORK_BENCH_MAIN_H_
#define BNPMML_BENCH_NETWORK_BENCH_MAIN_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string ReadNetworkFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Registers `body` as benchmark `name` in milliseconds, with `bytes` per
// iteration as its throughput when positive.
template <typename Body>
void AddNetworkBenchmark(const std::string& name, double bytes, Body body) {
  benchmark::RegisterBenchmark(name.c_str(), [body,
                                              bytes](benchmark::State& state) {
    for (auto _ : state) body();
    if (bytes > 0)
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                              static_cast<int64_t>(bytes));
  })->Unit(benchmark::kMillisecond);
}

// Takes --networks=DIR out of the arguments (else $BNPMML_NETWORKS, else
// BNPMML_NETWORKS_DIR, the shared folder beside the source tree), lets
// `add(DIR)` register the benchmarks, and runs them with the other
// arguments.
template <typename Add>
int RunNetworkBenchmarks(int argc, char** argv, Add add) {
  std::string dir = BNPMML_NETWORKS_DIR;
  if (const char* env = std::getenv("BNPMML_NETWORKS")) dir = env;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--networks=", 11) == 0)
      dir = argv[i] + 11;
    else
      rest.push_back(argv[i]);
  }
  add(dir);
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#endif  // BNPMML_BENCH_NETWORK_BENCH_MAIN_H_
