// The `dump` form of a network: one JSON object.
#ifndef BNPMML_CLI_NETWORK_JSON_H_
#define BNPMML_CLI_NETWORK_JSON_H_

#include <ostream>

#include "bn_network.h"
#include "bnpmml/network.h"

namespace bnpmml_cli {

// Writes the network as one JSON object followed by a new line, members in
// the documented order: each top-level member on a line of its own and each
// variable on one line, so that the output reads and diffs line by line and
// still parses as one object. Numbers that have no JSON form (NaN and the
// infinities) are the strings "NaN", "Infinity" and "-Infinity".
void WriteNetworkJson(std::ostream& out, const TarnBayesNet::BNNetwork& net);

// The same form of a network value read from another format: codes as a
// restore gives them, rows in key order, arcs without orientation (0).
void WriteNetworkJson(std::ostream& out, const bnpmml::Network& net);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_NETWORK_JSON_H_
