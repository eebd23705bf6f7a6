// Which passed-over element a soundness problem most likely follows from,
// so that check can point from the symptom to its cause.
#ifndef BNPMML_CLI_PROBLEM_CAUSES_H_
#define BNPMML_CLI_PROBLEM_CAUSES_H_

#include <vector>

#include "bnpmml/load.h"
#include "bnpmml/network.h"

namespace bnpmml_cli {

// The first of `notes` that names what `problem` is about: a note about the
// variable's table or one of its rows, a link that should have given it a
// parent, its field; for a variable without a table or rows, a note that
// says the later tables were not read, or a table that went to another name
// or replaced another's. Null when none does.
const bnpmml::LoadNote* CauseOf(const bnpmml::Network& net,
                                const bnpmml::Problem& problem,
                                const std::vector<bnpmml::LoadNote>& notes);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_PROBLEM_CAUSES_H_
