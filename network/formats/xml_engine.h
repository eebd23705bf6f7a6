// The XML engine as the restore and the XML formats' own parse share it in
// one process.
#ifndef BNPMML_NETWORK_FORMATS_XML_ENGINE_H_
#define BNPMML_NETWORK_FORMATS_XML_ENGINE_H_

#include <mutex>

namespace bnpmml {

// Held while the engine is initialised or terminated: it counts its
// initialisations without a guard, so a restore's parser is made and
// destroyed under it, and the readers' own start of the engine waits for it.
std::mutex& EngineMutex();

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_FORMATS_XML_ENGINE_H_
