// Restoring the network of one file, as every subcommand does it.
#ifndef BNPMML_CLI_LOAD_NETWORK_H_
#define BNPMML_CLI_LOAD_NETWORK_H_

#include <memory>
#include <string>

#include "bn_network.h"
#include "bnpmml_parser.h"

namespace bnpmml_cli {

// Exit statuses of the tool. A larger one is the worse outcome, so a run over
// several files ends with the largest it met.
enum ExitStatus {
  kExitOk = 0,
  // The library returned no network, or `check` found a problem.
  kExitNotRestored = 1,
  // Usage error, unopenable file, or a document that is not well-formed XML.
  kExitUnreadable = 2,
};

// Restores the document at `path` with `parser`, whose engine is initialised.
// While the library runs, its one message on standard output goes to
// standard error instead. When no network comes back, one line on standard
// error says why. Returns kExitOk exactly when `net` was set.
ExitStatus LoadNetwork(BNPMMLParser& parser, const std::string& path,
                       std::unique_ptr<TarnBayesNet::BNNetwork>& net);

// Keeps `net` alive until the process ends instead of freeing it: the tool
// exits right after the last network it shows, and freeing a network of a
// million rows entry by entry is a few percent of the whole run. A network
// kept earlier is freed now. Still reachable at exit, so leak checkers
// report nothing.
void KeepUntilExit(std::unique_ptr<TarnBayesNet::BNNetwork> net);

// One parser for a command's whole run: the engine is initialised once, on
// the first load.
class Session {
 public:
  // As LoadNetwork; kExitUnreadable when the engine cannot be initialised
  // (the library has said why on standard error).
  ExitStatus Load(const std::string& path,
                  std::unique_ptr<TarnBayesNet::BNNetwork>& net);

 private:
  BNPMMLParser parser_;
  bool ready_ = false;
};

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_LOAD_NETWORK_H_
