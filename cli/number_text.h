// Numbers as the tool writes them, in its report and its JSON.
#ifndef BNPMML_CLI_NUMBER_TEXT_H_
#define BNPMML_CLI_NUMBER_TEXT_H_

#include <string>

namespace bnpmml_cli {

// The shortest text that reads back as the same double; "NaN", "Infinity"
// and "-Infinity" for the values that have no decimal form.
std::string NumberText(double value);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_NUMBER_TEXT_H_
