// Arbitrary bytes through a whole restore: whatever the input, the restore
// gives a network, null or the engine's parse exception, and nothing else.
#include <cstddef>
#include <cstdint>

#include "fuzz_restore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bnpmml_fuzz::RestoreBytes(data, size);
  return 0;
}
