// The pieces the XML writers share: what could not be carried, and the
// document built in one buffer with its texts escaped and its numbers in
// shortest round-trip text.
#ifndef BNPMML_NETWORK_FORMATS_XML_DOCUMENT_H_
#define BNPMML_NETWORK_FORMATS_XML_DOCUMENT_H_

#include <charconv>
#include <cmath>
#include <cstddef>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bnpmml/load.h"
#include "bnpmml/number_text.h"
#include "xml_chars.h"

namespace bnpmml {

// What could not be carried, by kind, with the variables it concerns.
class Losses {
 public:
  void Add(const std::string& what, const std::string& variable = {}) {
    auto [it, fresh] = byWhat_.try_emplace(what);
    if (fresh) order_.push_back(what);
    Concerned& concerned = it->second;
    if (!variable.empty() && concerned.seen.insert(variable).second)
      concerned.names.push_back(variable);
  }

  void Report(Dropped* dropped) const {
    if (!dropped) return;
    for (const std::string& what : order_) {
      const std::vector<std::string>& names = byWhat_.at(what).names;
      std::string line = what;
      if (!names.empty()) {
        line += " (";
        for (std::size_t i = 0; i < names.size() && i < 3; ++i)
          line += (i ? ", " : "") + names[i];
        if (names.size() > 3)
          line += ", ... " + std::to_string(names.size()) + " in all";
        line += ")";
      }
      dropped->push_back(line);
    }
  }

 private:
  struct Concerned {
    std::vector<std::string> names;
    std::set<std::string> seen;
  };
  std::vector<std::string> order_;
  std::map<std::string, Concerned> byWhat_;
};

// Shortest text that reads back as the same double, both as an XML Schema
// double and through a stream.
inline void AppendNumber(std::string& out, double value) {
  AppendShortest(out, value);
}

inline std::string NumberText(double value) { return ShortestText(value); }

// The document, built in one buffer that goes to the stream in large pieces.
class Document {
 public:
  // `subnormalsLost`: the reader of the document takes a subnormal
  // attribute as 0.
  Document(std::ostream& out, Losses& losses, bool subnormalsLost = true)
      : out_(out), losses_(losses), subnormalsLost_(subnormalsLost) {
    buf_.reserve(kFlushAt + 4096);
  }

  void Raw(std::string_view text) {
    buf_.append(text);
    if (buf_.size() >= kFlushAt) Flush();
  }
  void Number(double value) { AppendNumber(buf_, value); }

  // Text escaped for an attribute value (`attribute`) or for element
  // content. Bytes XML cannot hold (control characters, broken UTF-8)
  // become U+FFFD and are reported.
  void Escaped(std::string_view text, bool attribute) {
    AppendXmlEscaped(buf_, text, attribute, [this](std::size_t) {
      buf_ += "\xEF\xBF\xBD";
      losses_.Add(
          "characters XML cannot hold, written as U+FFFD (control "
          "characters, broken UTF-8)");
    });
  }

  // ` name="value"`.
  void Attr(std::string_view name, std::string_view value) {
    buf_ += ' ';
    buf_.append(name);
    buf_ += "=\"";
    Escaped(value, true);
    buf_ += '"';
  }
  void NumberAttr(std::string_view name, double value) {
    // The restore reads attributes as XML Schema doubles, which take a
    // subnormal magnitude as 0.
    if (subnormalsLost_ && std::fpclassify(value) == FP_SUBNORMAL)
      losses_.Add("subnormal numbers of attributes (restore as 0)");
    buf_ += ' ';
    buf_.append(name);
    buf_ += "=\"";
    if (std::isnan(value))
      buf_ += "NaN";
    else
      AppendNumber(buf_, value);
    buf_ += '"';
  }

  void Flush() {
    out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }

 private:
  static constexpr std::size_t kFlushAt = std::size_t{1} << 16;
  std::ostream& out_;
  Losses& losses_;
  bool subnormalsLost_;
  std::string buf_;
};

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_FORMATS_XML_DOCUMENT_H_
