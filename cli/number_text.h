// Numbers as the tool writes them, in its report, its JSON and its messages.
#ifndef BNPMML_CLI_NUMBER_TEXT_H_
#define BNPMML_CLI_NUMBER_TEXT_H_

#include <cstddef>
#include <string>

namespace bnpmml_cli {

// The shortest text that reads back as the same double; "NaN", "Infinity"
// and "-Infinity" for the values that have no decimal form.
std::string NumberText(double value);

// "1 NOUN", else "N NOUNs".
std::string Counted(std::size_t n, const char* noun);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_NUMBER_TEXT_H_
