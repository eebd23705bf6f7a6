// Numbers as text: the one shortest form that every writer and message of
// the project uses.
#ifndef BNPMML_NETWORK_NUMBER_TEXT_H_
#define BNPMML_NETWORK_NUMBER_TEXT_H_

#include <cstddef>
#include <string>

#include "bnpmml/network_export.h"

namespace bnpmml {

// Room enough for any text WriteShortest writes.
constexpr std::size_t kShortestSize = 32;

// Writes the text AppendShortest appends into `buf`, which holds at least
// kShortestSize characters, and returns its end. Throws nothing.
BNPMML_NETWORK_EXPORT char* WriteShortest(char* buf, double value);

// Appends the shortest text that reads back as the same double ("0.1",
// "1e+100"); "NaN", "Infinity" and "-Infinity" for the values that have no
// decimal form, as XML Schema, JSON readers of ours and Java write them.
// Throws nothing.
BNPMML_NETWORK_EXPORT void AppendShortest(std::string& out, double value);
// The same as a string. Throws only std::bad_alloc.
BNPMML_NETWORK_EXPORT std::string ShortestText(double value);

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_NUMBER_TEXT_H_
