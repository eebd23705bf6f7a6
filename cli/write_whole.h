// Writing a file as a whole or not at all, with the tool's one line on
// standard error when it cannot be written.
#ifndef BNPMML_CLI_WRITE_WHOLE_H_
#define BNPMML_CLI_WRITE_WHOLE_H_

#include <string>

namespace bnpmml_cli {

// bnpmml::WriteWhole; false after "PATH: cannot write: REASON" on standard
// error.
bool WriteWhole(const std::string& path, const std::string& bytes);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_WRITE_WHOLE_H_
