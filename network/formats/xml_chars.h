// Which bytes of a UTF-8 text XML 1.0 can hold, and the text escaped: shared
// by the writers of the XML formats.
#ifndef BNPMML_NETWORK_FORMATS_XML_CHARS_H_
#define BNPMML_NETWORK_FORMATS_XML_CHARS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace bnpmml {

// True when the character at `p` starts a UTF-8 sequence that XML 1.0 can
// hold; `length` is set to its length (1 for a byte that starts none).
// Inline: the writers ask it of nearly every byte they write.
inline bool XmlCharAt(std::string_view text, std::size_t p,
                      std::size_t& length) {
  const auto c = static_cast<unsigned char>(text[p]);
  if (c < 0x80) {
    length = 1;
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
  }
  unsigned code;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07;
  } else {
    length = 1;
    return false;
  }
  if (p + length > text.size()) {
    length = 1;
    return false;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[p + i]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      return false;
    }
    code = (code << 6) | (next & 0x3F);
  }
  const unsigned lowest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < lowest[length] || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) {
    length = 1;
    return false;
  }
  return true;
}

// Appends `text` to `out` escaped for element content or, with `attribute`,
// for an attribute value. A carriage return is always a reference, which a
// parser would otherwise turn into a line end; in an attribute so are the
// quote and the blanks other than the space, which a parser would turn into
// spaces. A character XML cannot hold is passed to `unheld` by its offset
// in `text`: the writer appends a stand-in or throws.
template <typename Unheld>
void AppendXmlEscaped(std::string& out, std::string_view text, bool attribute,
                      Unheld&& unheld) {
  // Printable ASCII other than the markup characters goes in runs.
  const auto plain = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '&' && c != '<' && c != '>' &&
           c != '"';
  };
  for (std::size_t p = 0; p < text.size();) {
    std::size_t end = p;
    while (end < text.size() && plain(text[end])) ++end;
    if (end > p) {
      out.append(text.data() + p, end - p);
      p = end;
      continue;
    }
    const char c = text[p];
    std::size_t length = 1;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '"':
        if (attribute)
          out += "&quot;";
        else
          out += c;
        break;
      case '\t':
        if (attribute)
          out += "&#9;";
        else
          out += c;
        break;
      case '\n':
        if (attribute)
          out += "&#10;";
        else
          out += c;
        break;
      default:
        if (XmlCharAt(text, p, length))
          out.append(text.data() + p, length);
        else
          unheld(p);
    }
    p += length;
  }
}

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_FORMATS_XML_CHARS_H_
