// Writing a command's output file as a whole or not at all.
#ifndef BNPMML_CLI_WRITE_WHOLE_H_
#define BNPMML_CLI_WRITE_WHOLE_H_

#include <string>

namespace bnpmml_cli {

// Writes `bytes` to `path` through a temporary file beside it renamed into
// place, so that a failed write never leaves a half-written file nor
// destroys an existing one; a symbolic link is written through, and a path
// that names a device or a pipe (/dev/stdout) is written directly. False,
// after saying why on standard error, when it could not.
bool WriteWhole(const std::string& path, const std::string& bytes);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_WRITE_WHOLE_H_
