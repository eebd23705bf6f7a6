// One whole restore of arbitrary bytes, shared by the libFuzzer targets and
// the replay test so that both judge an input the same way.
#ifndef BNPMML_FUZZ_FUZZ_RESTORE_H_
#define BNPMML_FUZZ_FUZZ_RESTORE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace bnpmml_fuzz {

// The documented ways a restore ends. Anything else (a crash, an exception of
// another type, a sanitizer report) is a fault.
enum class Outcome {
  kNetwork,     // a network object came back
  kNull,        // null: the document could not be loaded
  kParseError,  // the engine's SAXParseException
};

const char* OutcomeName(Outcome outcome);
// False when `name` is none of the names OutcomeName gives.
bool OutcomeFromName(const std::string& name, Outcome& outcome);

struct Result {
  Outcome outcome = Outcome::kNull;
  // Of the network, when there is one; else 0.
  int variables = 0;
  size_t arcs = 0;
};

// Restores `data` as the whole content of an input file stream, with one
// parser that serves every call of the process, as a long-running host would
// use it. The library's messages are discarded. The network, when there is
// one, is read throughout and then deleted.
Result RestoreBytes(const uint8_t* data, size_t size);

}  // namespace bnpmml_fuzz

#endif  // BNPMML_FUZZ_FUZZ_RESTORE_H_
