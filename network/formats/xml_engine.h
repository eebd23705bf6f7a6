// The XML engine as the restore and the XML formats' own parse share it in
// one process.
#ifndef BNPMML_NETWORK_FORMATS_XML_ENGINE_H_
#define BNPMML_NETWORK_FORMATS_XML_ENGINE_H_

namespace bnpmml {

// Starts the engine on the first call and keeps it started until the
// process ends: starting and ending it costs 2 ms, more than reading a small
// network. Its starts are counted through the restore's parser, under the
// restore's own lock, so that a parser's start and end on another thread
// never change the count at the same time.
void KeepEngineStarted();

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_FORMATS_XML_ENGINE_H_
