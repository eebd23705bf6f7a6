// bnpmml_records NET COUNT [SEED] [complete|observed:P]: COUNT records drawn
// from the network as CSV with a header of every variable, for `bnpmml
// score`: a forward sample, each variable observed with probability 0.7,
// the last variable never; with `complete`, whole samples, for `bnpmml
// learn`; with `observed:P` every variable observed with probability P, for
// EM.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "bnpmml/load.h"
#include "sampler.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr
        << "usage: bnpmml_records NET COUNT [SEED] [complete|observed:P]\n";
    return 2;
  }
  const bnpmml::Network net = bnpmml::Load(argv[1]).network;
  const long long count = std::atoll(argv[2]);
  const std::string mode = argc > 4 ? argv[4] : "";
  const bool complete = mode == "complete";
  const bool share = mode.rfind("observed:", 0) == 0;
  const double observed = complete ? 1.0
                          : share  ? std::atof(mode.c_str() + 9)
                                   : 0.7;
  bnpmml_bench::Sampler sampler(net, argc > 3 ? std::atoll(argv[3]) : 1,
                                observed, !complete && !share);
  std::string line = bnpmml_bench::CsvHeader(net);
  std::fwrite(line.data(), 1, line.size(), stdout);
  for (long long i = 0; i < count; ++i) {
    line.clear();
    bnpmml_bench::AppendCsvRecord(net, sampler.Next(), &line);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}
