// What `fit` and `update` share: their options, and the run from a network
// and a CSV file to the written network and its one-line summary.
#ifndef BNPMML_CLI_TRAINING_H_
#define BNPMML_CLI_TRAINING_H_

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace bnpmml_cli {

struct TrainingOptions {
  bool update = false;  // update: add to the network's counts
  std::string net;
  std::string data = "-";
  std::string out;
  std::string to;
  std::string prior = "none";
  std::string missing;  // empty: the network's setting
  std::string weight;
  bool ignoreUnknown = false;
  int threads = 0;
  char delimiter = 0;
  double tolerance = 1e-8;
  int maxIterations = 100;
  bool verbose = false;
  std::size_t maxMemory = 0;
};

// Adds the operands and options both commands take to `command`.
void AddTrainingOptions(CLI::App& command, TrainingOptions& o);

// Runs `fit` or `update` (o.update); returns the exit status.
int RunTraining(const TrainingOptions& o);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_TRAINING_H_
