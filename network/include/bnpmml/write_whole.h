// Writing a file as a whole or not at all, as every command that writes a
// network and the Python module's save do.
#ifndef BNPMML_NETWORK_WRITE_WHOLE_H_
#define BNPMML_NETWORK_WRITE_WHOLE_H_

#include <string>

#include "bnpmml/network_export.h"

namespace bnpmml {

// Writes `bytes` to `path` as a whole or not at all: to a temporary file
// beside it, synced and renamed over it, and the folder synced, so that a
// failure never leaves a half-written file nor destroys an existing one. A
// symbolic link is written through to its final target; a path that names
// a device or a pipe (/dev/stdout) is written directly. Throws
// std::filesystem::filesystem_error naming `path`, with the reason as its
// code (generic category: errno), and nothing else.
BNPMML_NETWORK_EXPORT void WriteWhole(const std::string& path,
                                      const std::string& bytes);

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_WRITE_WHOLE_H_
