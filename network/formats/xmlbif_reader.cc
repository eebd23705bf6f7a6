// XMLBIF 0.3 reader: BIF / NETWORK / VARIABLE, DEFINITION as pgmpy, Weka
// and aGrUM write them.
//
// Read as a stream of events rather than a tree: only the texts of the
// elements that matter are kept, so memory follows the network's size, and
// every element's place is known for the messages.
#include <fast_float/fast_float.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include <xercesc/sax2/Attributes.hpp>

#include "bnpmml/formats.h"
#include "failures.h"
#include "table_shape.h"
#include "xml_sax.h"
#include "xml_text.h"

namespace bnpmml {
namespace {

namespace xc = XERCES_CPP_NAMESPACE;

struct Definition {
  Place place;
  std::string forName;
  Place forPlace;
  std::vector<std::pair<std::string, Place>> given;
  std::string table;
  Place tablePlace;
  bool hasTable = false;
};

struct VariableText {
  Place place;
  std::string name;
  Place namePlace;
  bool hasName = false;
  std::vector<std::pair<std::string, Place>> outcomes;
  std::vector<std::string> properties;
  std::string type;
};

// Collects the document's network part; the network is built afterwards,
// when every variable is known (DEFINITION may come before VARIABLE).
// With `notes`, what it passes over that a writer most likely meant to say
// is noted: text between the elements of BIF, NETWORK, VARIABLE and
// DEFINITION, and an attribute of BIF or VARIABLE other than VERSION and
// TYPE (a misspelt TYPE would read a decision variable as nature).
class Collector final : public SafeHandler {
 public:
  Collector(std::size_t documentBytes, std::vector<LoadNote>* notes)
      : SafeHandler(documentBytes), notes_(notes) {}

  void startElement(const XMLCh* const, const XMLCh* const,
                    const XMLCh* const qname,
                    const xc::Attributes& attributes) override {
    const std::string tag = TranscodeToString(qname);
    const Place here = Here();
    NoteStray();
    tagEnd_ = here;
    const std::size_t depth = path_.size();
    if (notes_ && (depth == 0 || (depth == 2 && tag == "VARIABLE")))
      NoteAttributes(here, tag, attributes, depth == 0 ? "VERSION" : "TYPE");
    path_.push_back(tag);
    text_.clear();
    collecting_ = false;
    if (depth == 0) {
      if (tag != "BIF")
        Refuse(here, "the root element is " + Quoted(tag) + ", not BIF");
      return;
    }
    if (depth == 1) {
      if (tag != "NETWORK") return;
      if (networks_++ > 0) Refuse(here, "a second NETWORK");
      return;
    }
    if (path_[1] != "NETWORK") return;
    if (depth == 2) {
      if (tag == "NAME" || tag == "PROPERTY") {
        collecting_ = true;
      } else if (tag == "VARIABLE") {
        variables.emplace_back();
        variables.back().place = here;
        variables.back().type = TranscodeToString(attributes.getValue(kType));
      } else if (tag == "DEFINITION" || tag == "PROBABILITY") {
        definitions.emplace_back();
        definitions.back().place = here;
      }
      return;
    }
    if (depth != 3) return;
    if (path_[2] == "VARIABLE") {
      collecting_ = tag == "NAME" || tag == "OUTCOME" || tag == "PROPERTY";
    } else if (path_[2] == "DEFINITION" || path_[2] == "PROBABILITY") {
      collecting_ = tag == "FOR" || tag == "GIVEN" || tag == "TABLE";
    }
    start_ = here;
  }

  void endElement(const XMLCh* const, const XMLCh* const,
                  const XMLCh* const) override {
    NoteStray();
    tagEnd_ = Here();
    const std::size_t depth = path_.size() - 1;
    if (collecting_) Store(depth);
    collecting_ = false;
    path_.pop_back();
  }

  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    if (collecting_) {
      AppendKept(chars, length, text_);
    } else if (notes_ && InContainer() && stray_.size() < kStrayShown) {
      // The layout's blanks are no stray text.
      XMLSize_t from = 0;
      if (stray_.empty()) {
        while (from < length && (chars[from] == ' ' || chars[from] == '\t' ||
                                 chars[from] == '\n' || chars[from] == '\r'))
          ++from;
        if (from == length) return;
        strayPlace_ = StartOf(chars, length, from);
      }
      AppendKept(chars + from, std::min<XMLSize_t>(length - from, kStrayShown),
                 stray_);
    }
  }

  int networks() const { return networks_; }

  std::string name;
  bool hasName = false;
  std::vector<std::string> properties;
  std::vector<VariableText> variables;
  std::vector<Definition> definitions;

 private:
  static constexpr XMLCh kType[] = {'T', 'Y', 'P', 'E', 0};
  // Characters of stray text kept for its note.
  static constexpr std::size_t kStrayShown = 40;

  // Whether the element being read holds only elements in the format.
  bool InContainer() const {
    const std::size_t depth = path_.size();
    if (depth == 1) return path_[0] == "BIF";
    if (depth < 2 || path_[1] != "NETWORK") return false;
    return depth == 2 ||
           (depth == 3 && (path_[2] == "VARIABLE" || path_[2] == "DEFINITION" ||
                           path_[2] == "PROBABILITY"));
  }

  // Where the character `from` of the text just read lies. The engine tells
  // where the text ends, so lines are counted back from there; the column
  // from the last line break before it, or from the tag the text follows.
  Place StartOf(const XMLCh* chars, XMLSize_t length, XMLSize_t from) const {
    const Place end = Here();
    int breaks = 0;
    for (XMLSize_t i = from; i < length; ++i) breaks += chars[i] == '\n';
    XMLSize_t lineStart = from;
    while (lineStart > 0 && chars[lineStart - 1] != '\n') --lineStart;
    Place place{end.line - breaks, 0};
    if (lineStart > 0)
      place.column = static_cast<int>(from - lineStart) + 1;
    else if (breaks == 0)
      place.column = end.column - static_cast<int>(length - from);
    else
      place.column = tagEnd_.column + static_cast<int>(from);
    return place;
  }

  void NoteStray() {
    if (stray_.empty()) return;
    notes_->push_back({strayPlace_.line, strayPlace_.column,
                       "text " + Quoted(TrimBlanks(stray_)) +
                           (stray_.size() >= kStrayShown ? "..." : "") +
                           " in " + path_.back() +
                           " is not in an element; passed over"});
    stray_.clear();
  }

  void NoteAttributes(Place here, const std::string& tag,
                      const xc::Attributes& attributes, const char* known) {
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
      // An attribute-list default is the document type's, not a slip.
      if (!Specified(i)) continue;
      const std::string name = TranscodeToString(attributes.getQName(i));
      // Namespace declarations and qualified names belong to other
      // vocabularies.
      if (name != known && name.find(':') == std::string::npos &&
          name != "xmlns")
        notes_->push_back({here.line, here.column,
                           tag + " has the attribute " + Quoted(name) +
                               ", which is not read; " + known + " is"});
    }
  }

  void Store(std::size_t depth) {
    const std::string& tag = path_.back();
    if (depth == 2) {
      if (tag == "NAME") {
        if (hasName) Refuse(Here(), "a second NAME of the network");
        name = std::string(TrimBlanks(text_));
        hasName = true;
      } else {
        properties.emplace_back(TrimBlanks(text_));
      }
      return;
    }
    if (path_[2] == "VARIABLE") {
      VariableText& v = variables.back();
      if (tag == "NAME") {
        if (v.hasName) Refuse(start_, "a second NAME of the variable");
        v.name = std::string(TrimBlanks(text_));
        v.namePlace = start_;
        v.hasName = true;
      } else if (tag == "OUTCOME") {
        v.outcomes.emplace_back(std::string(TrimBlanks(text_)), start_);
      } else {
        v.properties.emplace_back(TrimBlanks(text_));
      }
      return;
    }
    Definition& d = definitions.back();
    if (tag == "FOR") {
      if (!d.forName.empty()) Refuse(start_, "a second FOR in the DEFINITION");
      d.forName = std::string(TrimBlanks(text_));
      d.forPlace = start_;
    } else if (tag == "GIVEN") {
      d.given.emplace_back(std::string(TrimBlanks(text_)), start_);
    } else {
      if (d.hasTable) Refuse(start_, "a second TABLE in the DEFINITION");
      d.table.swap(text_);
      d.tablePlace = start_;
      d.hasTable = true;
    }
  }

  std::vector<LoadNote>* notes_;
  std::vector<std::string> path_;
  std::string text_;
  std::string stray_;
  Place strayPlace_;
  Place tagEnd_;  // where the last tag ended
  bool collecting_ = false;
  Place start_;
  int networks_ = 0;
};

// Turns what the collector kept into the network, refusing what no network
// can be made of.
class Builder {
 public:
  Builder(Collector& c, const std::string& source) : c_(c), source_(source) {}

  Network Build() {
    Network net;
    net.settingsGiven = false;  // XMLBIF has no build settings
    net.name = std::move(c_.name);
    net.properties = std::move(c_.properties);
    std::unordered_map<std::string_view, int> index;
    for (VariableText& text : c_.variables) {
      if (!text.hasName) Fail(text.place, "a VARIABLE without NAME");
      // A table could not name it: an empty FOR is no FOR at all.
      if (text.name.empty())
        Fail(text.namePlace, "a VARIABLE with an empty NAME");
      if (!text.type.empty() && text.type != "nature")
        Fail(text.place, "the variable " + Quoted(text.name) + " is of TYPE " +
                             Quoted(text.type) +
                             "; only nature variables are read");
      Variable v;
      v.name = text.name;
      v.properties = std::move(text.properties);
      for (auto& [state, place] : text.outcomes)
        v.states.push_back(std::move(state));
      // By hash for many states: a scan per state would grow with their
      // square.
      const std::vector<std::size_t> repeated = RepeatedStates(v.states);
      if (!repeated.empty())
        Fail(text.outcomes[repeated.front()].second,
             "the state " + Quoted(v.states[repeated.front()]) + " of " +
                 Quoted(v.name) + " is declared twice");
      net.variables.push_back(std::move(v));
    }
    // The names are keyed once the vector no longer moves.
    for (std::size_t i = 0; i < net.variables.size(); ++i) {
      if (!index.emplace(net.variables[i].name, static_cast<int>(i)).second)
        Fail(c_.variables[i].namePlace, "the variable " +
                                            Quoted(net.variables[i].name) +
                                            " is declared twice");
    }
    std::vector<bool> defined(net.variables.size(), false);
    for (Definition& d : c_.definitions) {
      if (d.forName.empty()) Fail(d.place, "a DEFINITION without FOR");
      const auto found = index.find(d.forName);
      if (found == index.end())
        Fail(d.forPlace, "the table is for " + Quoted(d.forName) +
                             ", not a declared variable");
      const int v = found->second;
      if (defined[v])
        Fail(d.forPlace, "a second table for " + Quoted(d.forName));
      defined[v] = true;
      Define(net, v, d, index);
    }
    return net;
  }

 private:
  [[noreturn]] void Fail(Place where, const std::string& message) const {
    throw LoadError(LoadError::Kind::kNotANetwork, source_, where.line,
                    where.column, message);
  }

  void Define(Network& net, int v, Definition& d,
              const std::unordered_map<std::string_view, int>& index) {
    Variable& var = net.variables[v];
    const std::size_t states = var.states.size();
    std::size_t rows = 1;
    for (const auto& [parent, place] : d.given) {
      const auto found = index.find(parent);
      if (found == index.end())
        Fail(place, "the table of " + Quoted(var.name) + " is given " +
                        Quoted(parent) + ", not a declared variable");
      const int p = found->second;
      for (int earlier : var.parents)
        if (earlier == p)
          Fail(place, "the table of " + Quoted(var.name) + " is given " +
                          Quoted(parent) + " twice");
      const std::size_t n = net.variables[p].states.size();
      if (n != 0 && rows > std::numeric_limits<std::size_t>::max() / n)
        Fail(place, "the table of " + Quoted(var.name) +
                        " would have more rows than can be counted");
      rows *= n;
      var.parents.push_back(p);
      net.arcs.push_back({p, v});
    }
    if (!d.hasTable)
      Fail(d.place, "the DEFINITION of " + Quoted(var.name) + " has no TABLE");
    if (states != 0 && rows > std::numeric_limits<std::size_t>::max() / states)
      Fail(d.tablePlace, "the table of " + Quoted(var.name) +
                             " would have more numbers than can be counted");
    const std::size_t cells = rows * states;
    // Every number takes at least two characters but the last, so a table
    // the text cannot fill is refused before anything is allocated for it.
    const std::size_t most = d.table.size() / 2 + 1;
    if (cells > most || (states == 0 && rows > most))
      Fail(d.tablePlace, "the table of " + Quoted(var.name) + " needs " +
                             std::to_string(cells) + " numbers (" +
                             std::to_string(rows) + " parent combinations x " +
                             std::to_string(states) + " states), more than " +
                             "its text holds");
    Table& t = var.table;
    t.rows = rows;
    t.probabilities.reserve(cells);
    ReadNumbers(var.name, d, t.probabilities);
    if (t.probabilities.size() != cells)
      Fail(d.tablePlace, "the table of " + Quoted(var.name) + " has " +
                             std::to_string(t.probabilities.size()) +
                             " numbers, not " + std::to_string(cells) + " (" +
                             std::to_string(rows) + " parent combinations x " +
                             std::to_string(states) + " states)");
    t.totalN.assign(rows, 0.0);
    t.countsGiven = false;
    t.given.assign(rows, 1);
    // A row of nothing but NaN is how the writer spells a row its source
    // never gave.
    for (std::size_t r = 0; r < rows && states != 0; ++r) {
      bool allNan = true;
      for (std::size_t s = 0; s < states && allNan; ++s)
        allNan =
            t.probabilities[r * states + s] != t.probabilities[r * states + s];
      if (allNan) t.given[r] = 0;
    }
    t.present = true;
    d.table.clear();
    d.table.shrink_to_fit();
  }

  // The blank-separated numbers of the table, with the place of the first
  // that is none.
  void ReadNumbers(const std::string& name, const Definition& d,
                   std::vector<double>& out) const {
    const char* const begin = d.table.data();
    const char* const end = begin + d.table.size();
    const char* p = begin;
    auto blank = [](char ch) {
      return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
    };
    for (;;) {
      while (p != end && blank(*p)) ++p;
      if (p == end) return;
      const char* token = p;
      while (p != end && !blank(*p)) ++p;
      double value = 0;
      const char* first = token;
      if (*first == '+' && p - first > 1) ++first;
      const auto result = fast_float::from_chars(first, p, value);
      if (result.ec != std::errc() || result.ptr != p)
        Fail(PlaceIn(d, token), "the table of " + Quoted(name) + " holds " +
                                    Quoted(std::string_view(token, p - token)) +
                                    ", not a number");
      out.push_back(value);
    }
  }

  // The place of `at` inside the table's text, counted from where the text
  // starts (exact unless entities were expanded in it).
  static Place PlaceIn(const Definition& d, const char* at) {
    Place place = d.tablePlace;
    for (const char* p = d.table.data(); p != at; ++p) {
      if (*p == '\n') {
        ++place.line;
        place.column = 1;
      } else if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
        ++place.column;
      }
    }
    return place;
  }

  Collector& c_;
  const std::string& source_;
};

}  // namespace

Network ReadXmlBif(const std::string& text, const std::string& source,
                   std::vector<LoadNote>* notes) {
  try {
    Collector collector(text.size(), notes);
    ParseXml(text, source, collector);
    if (collector.networks() == 0)
      throw LoadError(LoadError::Kind::kNotANetwork, source, 0, 0,
                      "no NETWORK in the BIF document");
    return Builder(collector, source).Build();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(source);
  }
}

}  // namespace bnpmml
