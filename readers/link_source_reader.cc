// Restores the arcs of LinkSource.
//
// Each text node below LinkSource is one entry "first; second; flag"; the
// entry stands for an arc from the first variable to the second when its flag
// is exactly " yes".
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMNodeFilter.hpp>
#include <xercesc/dom/DOMNodeIterator.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "bn_dag_container.h"
#include "bnpmml_parser.h"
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

}  // namespace

bool BNPMMLParser::ParseLinkSource(TarnBayesNet::BNDAGContainer& dag) {
  if (!linkSource) {
    std::cerr << "\nParameterLearning specified without required child element "
              << "'LinkSource'" << std::endl;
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
  LinkEntry entry;
  for (DOMNode* node = nodes->nextNode(); node; node = nodes->nextNode()) {
    if (!SplitLinkEntry(TranscodeToString(node->getNodeValue()), entry))
      continue;
    int from = find(entry.first);
    int to = find(entry.second);
    if (from != -1 && to != -1 && entry.flag == " yes")
      dag.AddArc(std::make_pair(std::make_pair(from, to),
                                TarnBayesNet::BNDAGContainer::AO_DIRECTED));
  }
  return true;
}
