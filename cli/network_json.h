// The `dump` form of a restored network: one JSON object.
#ifndef BNPMML_CLI_NETWORK_JSON_H_
#define BNPMML_CLI_NETWORK_JSON_H_

#include <nlohmann/json.hpp>
#include <ostream>

#include "bn_network.h"

namespace bnpmml_cli {

// Members in the documented order. Numbers that have no JSON form (NaN and
// the infinities) are the strings "NaN", "Infinity" and "-Infinity".
nlohmann::ordered_json NetworkJson(const TarnBayesNet::BNNetwork& net);

// Writes NetworkJson(net) followed by a new line: each top-level member on a
// line of its own and each variable on one line, so that the output reads
// and diffs line by line and still parses as one object.
void WriteNetworkJson(std::ostream& out, const TarnBayesNet::BNNetwork& net);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_NETWORK_JSON_H_
