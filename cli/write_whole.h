// Writing a file as a whole or not at all, as every command that writes a
// network does.
#ifndef BNPMML_CLI_WRITE_WHOLE_H_
#define BNPMML_CLI_WRITE_WHOLE_H_

#include <string>

namespace bnpmml_cli {

// Writes `bytes` to `path` as a whole or not at all: to a temporary file
// beside it, synced and renamed over it, so that a failure never leaves a
// half-written file nor destroys an existing one. A symbolic link is
// written through to its final target; a path that names a device or a
// pipe (/dev/stdout) is written directly. False after one line on standard
// error naming `path` and the reason.
bool WriteWhole(const std::string& path, const std::string& bytes);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_WRITE_WHOLE_H_
