// The DOM parse alone, set up as the library sets up its own, so that a
// restore can be measured against the floor that the parse puts under it.
#ifndef BNPMML_BENCH_PARSE_FLOOR_H_
#define BNPMML_BENCH_PARSE_FLOOR_H_

#include <memory>
#include <string>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "parse_memory.h"

namespace bnpmml_bench {

// Holds one engine initialisation and one DOM parser for its lifetime.
class ParseFloor {
 public:
  ParseFloor();
  ~ParseFloor();
  ParseFloor(const ParseFloor&) = delete;
  ParseFloor& operator=(const ParseFloor&) = delete;

  // Parses `bytes` into a DOM document; true when it has a root element. The
  // document stays alive until Release. A document that is not well-formed
  // throws the engine's parse exception.
  bool Parse(const std::string& bytes);
  // Deletes the documents made so far, as the library does after a restore.
  void Release();

 private:
  // The library's own memory manager, so that the floor pays what the
  // library pays. Declared first: the parser and its documents die before
  // their memory.
  std::unique_ptr<CountingMemoryManager> memory_;
  std::unique_ptr<xercesc::XercesDOMParser> parser_;
};

}  // namespace bnpmml_bench

#endif  // BNPMML_BENCH_PARSE_FLOOR_H_
