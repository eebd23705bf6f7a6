// How the readers and writers fail: the one check every writer makes
// before it writes a byte, and the words for running out of memory.
#ifndef BNPMML_NETWORK_FORMATS_FAILURES_H_
#define BNPMML_NETWORK_FORMATS_FAILURES_H_

#include <new>
#include <string>

#include "bnpmml/load.h"
#include "bnpmml/network.h"

namespace bnpmml {

// A read that ran out of memory, as every reader and Load report it.
inline LoadError OutOfMemory(const std::string& source) {
  return LoadError(LoadError::Kind::kUnreadable, source, 0, 0, "out of memory");
}

// Throws WriteError naming the first parent or arc that names no variable,
// or the first table without the shape of its parents' states: what a
// writer would otherwise index past.
void CheckWritable(const Network& net);

// Runs `write` once the value passed CheckWritable; out of memory is a
// WriteError too.
template <typename Write>
void Writing(const Network& net, Write&& write) {
  CheckWritable(net);
  try {
    write();
  } catch (const std::bad_alloc&) {
    throw WriteError("out of memory");
  }
}

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_FORMATS_FAILURES_H_
