// Reading the network of one input, as every subcommand does it.
#ifndef BNPMML_CLI_LOAD_NETWORK_H_
#define BNPMML_CLI_LOAD_NETWORK_H_

#include <memory>
#include <string>

#include "bn_network.h"
#include "bnpmml/load.h"
#include "exit_status.h"

namespace bnpmml_cli {

// Loads `path` ("-": standard input) in the format told by its content.
// What the load passed over, and the library's own messages, go to standard
// error as warnings with their places, whether or not a network comes back;
// when none does, one line on standard error says why. With `restored`, a
// PMML document's restored object is handed back there instead of being
// made into `loaded.network` (the other formats always fill `loaded`);
// without, the restored object is kept until exit (see KeepUntilExit).
// With `error`, nothing is printed: the notes stay in `loaded.notes` (also
// when no network comes back) and the line that says why none did goes to
// `error`. `format` other than kDetect reads the input as that format
// instead; `model` names the model of a document of the PMML standard's
// models that holds several. Returns kExitOk exactly when the network was
// set.
ExitStatus LoadInput(
    const std::string& path, bnpmml::Loaded& loaded,
    std::unique_ptr<TarnBayesNet::BNNetwork>* restored = nullptr,
    std::string* error = nullptr,
    bnpmml::Format format = bnpmml::Format::kDetect,
    const std::string& model = {});

// "PATH:LINE:COLUMN: warning: TEXT", without the place when it has none:
// how the tool shows a note of the load.
std::string WarningLine(const std::string& path, const bnpmml::LoadNote& note);

// Keeps `net` alive until the process ends instead of freeing it: the tool
// exits right after the last network it shows, and freeing a network of a
// million rows entry by entry is a few percent of the whole run. A network
// kept earlier is freed now. Still reachable at exit, so leak checkers
// report nothing.
void KeepUntilExit(std::unique_ptr<TarnBayesNet::BNNetwork> net);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_LOAD_NETWORK_H_
