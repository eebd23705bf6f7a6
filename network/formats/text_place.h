// Where a byte of a text lies, in the one unit every reader's messages use.
#ifndef BNPMML_NETWORK_FORMATS_TEXT_PLACE_H_
#define BNPMML_NETWORK_FORMATS_TEXT_PLACE_H_

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

namespace bnpmml {

// Line and column, both from 1, of the byte at `offset` of UTF-8 `text`.
// The column counts characters, as the XML engine counts them for PMML and
// XMLBIF: a byte that continues a character adds none, and a byte order mark
// at the start takes no column.
inline std::pair<int, int> LineColumn(std::string_view text,
                                      std::size_t offset) {
  offset = std::min(offset, text.size());
  int line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  if (lineStart == 0 && offset >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    lineStart = 3;
  int column = 1;
  for (std::size_t i = lineStart; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  return {line, column};
}

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_FORMATS_TEXT_PLACE_H_
