// Restores the arcs of LinkSource.
//
// Each text node below LinkSource is one entry "first; second; flag"; the
// entry stands for an arc from the first variable to the second when its flag
// is exactly " yes".
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMNodeFilter.hpp>
#include <xercesc/dom/DOMNodeIterator.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "bn_dag_container.h"
#include "bnpmml_parser.h"
#include "restore_notes.h"
#include "variable_lookup.h"
#include "xml_text.h"

XERCES_CPP_NAMESPACE_USE

namespace {

struct IteratorRelease {
  void operator()(DOMNodeIterator* iterator) const { iterator->release(); }
};
using NodeIteratorPtr = std::unique_ptr<DOMNodeIterator, IteratorRelease>;

struct LinkEntry {
  std::string first;
  std::string second;
  std::string flag;
};

// Only the blank is trimmed: a tab or line break next to a name is part of
// the name that the document wrote. A name of blanks alone stays as written,
// so it never reaches a field whose name is empty.
std::string TrimBlanks(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return text;
  size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

// False when the entry holds no ';'. With a single ';' the text after it is
// both the second name and the flag.
bool SplitLinkEntry(const std::string& text, LinkEntry& entry) {
  size_t first = text.find(';');
  if (first == std::string::npos) return false;
  size_t last = text.rfind(';');
  entry.first = TrimBlanks(text.substr(0, first));
  entry.flag = text.substr(last + 1);
  entry.second = TrimBlanks(
      last == first ? entry.flag : text.substr(first + 1, last - first - 1));
  return true;
}

// The text without the white space around it, for a note.
std::string_view Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return {};
  return std::string_view(text).substr(
      begin, text.find_last_not_of(blanks) - begin + 1);
}

// Why an entry adds no arc, when it is not plainly "no arc": white space
// between elements and the flag " no" say nothing worth a note.
void NoteEntry(const XercesDOMParser* parser, const DOMNode* node,
               const std::string& text, bool split, const LinkEntry& entry,
               bool fromFound, bool toFound) {
  const std::string_view shown = Trimmed(text);
  if (!split && shown.empty()) return;
  const DOMNode* holder = node->getParentNode();
  std::string what = holder && holder->getNodeType() == DOMNode::ELEMENT_NODE
                         ? TranscodeToString(holder->getNodeName())
                         : std::string("Link");
  what += " " + bnpmml::Quoted(shown);
  const bnpmml::Place place = bnpmml::PlaceOf(parser, node);
  if (!split) {
    bnpmml::Note(place, what +
                            " has no ';' between its names and its flag; "
                            "passed over");
    return;
  }
  if (!fromFound || !toFound) {
    std::string unknown;
    if (!fromFound) unknown = bnpmml::Quoted(entry.first);
    if (!toFound && !(entry.second == entry.first && !fromFound))
      unknown +=
          (unknown.empty() ? "" : " nor ") + bnpmml::Quoted(entry.second);
    bnpmml::Note(place, what + " names no variable " + unknown);
    return;
  }
  if (entry.flag != " yes" && entry.flag != " no")
    bnpmml::Note(place, what + " has the flag " + bnpmml::Quoted(entry.flag) +
                            ", neither ' yes' nor ' no'; no arc");
}

}  // namespace

bool BNPMMLParser::ParseLinkSource(TarnBayesNet::BNDAGContainer& dag) {
  if (!linkSource) {
    bnpmml::Message(std::cerr,
                    "\nParameterLearning specified without required child "
                    "element 'LinkSource'",
                    bnpmml::PlaceOfSection(domParser, parameterLearning));
    return false;
  }

  // A derived field's name reaches the variable of the field that it bins.
  auto find = [this](const std::string& name) {
    return FindDirectOrDerived(*varList, derivedFieldMap, name,
                               UnmappedName::kNotFound);
  };

  // Entity references are expanded so that an entry written through an
  // entity is read like any other.
  NodeIteratorPtr nodes(domParser->getDocument()->createNodeIterator(
      linkSource, DOMNodeFilter::SHOW_TEXT, nullptr, true));
  const bool noting = bnpmml::Noting();
  LinkEntry entry;
  for (DOMNode* node = nodes->nextNode(); node; node = nodes->nextNode()) {
    const std::string text = TranscodeToString(node->getNodeValue());
    if (!SplitLinkEntry(text, entry)) {
      if (noting) NoteEntry(domParser, node, text, false, entry, false, false);
      continue;
    }
    int from = find(entry.first);
    int to = find(entry.second);
    if (from != -1 && to != -1 && entry.flag == " yes")
      dag.AddArc(std::make_pair(std::make_pair(from, to),
                                TarnBayesNet::BNDAGContainer::AO_DIRECTED));
    else if (noting)
      NoteEntry(domParser, node, text, true, entry, from != -1, to != -1);
  }
  return true;
}
