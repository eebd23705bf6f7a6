// Restores the arcs of LinkSource.
//
// Each text node below LinkSource is one entry "first; second; flag"; the
// entry stands for an arc from the first variable to the second when its flag
// is exactly " yes". The DOM parser makes nodes of the text below LinkSource
// because this reader reads it (TextIsRead in parser/bnpmml_parser.cc).
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "bn_dag_container.h"
#include "bnpmml/bnpmml_parser.h"
#include "restore_notes.h"
#include "variable_lookup.h"
#include "xml_text.h"

XERCES_CPP_NAMESPACE_USE

namespace {

struct LinkEntry {
  std::string first;
  std::string second;
  std::string flag;
};

// Only the blank is trimmed: a tab or line break next to a name is part of
// the name that the document wrote. A name of blanks alone stays as written,
// so it never reaches a field whose name is empty.
std::string_view TrimBlanks(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return text;
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// False when the entry holds no ';'. With a single ';' the text after it is
// both the second name and the flag.
bool SplitLinkEntry(std::string_view text, LinkEntry& entry) {
  const size_t first = text.find(';');
  if (first == std::string_view::npos) return false;
  const size_t last = text.rfind(';');
  const std::string_view flag = text.substr(last + 1);
  entry.first.assign(TrimBlanks(text.substr(0, first)));
  entry.second.assign(TrimBlanks(
      last == first ? flag : text.substr(first + 1, last - first - 1)));
  entry.flag.assign(flag);
  return true;
}

// The text without the white space around it, for a note.
std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The names an entry's text may mean as the child: the one between its first
// two ';' (or after the only one), else any of its words.
std::vector<std::string> PossibleChildren(std::string_view entry) {
  std::vector<std::string> names;
  const size_t first = entry.find(';');
  if (first != std::string_view::npos) {
    std::string_view rest = entry.substr(first + 1);
    rest = rest.substr(0, rest.find(';'));
    names.emplace_back(Trimmed(rest));
    return names;
  }
  while (!entry.empty()) {
    const size_t blank = entry.find(' ');
    const std::string_view word = Trimmed(entry.substr(0, blank));
    if (!word.empty()) names.emplace_back(word);
    if (blank == std::string_view::npos) break;
    entry.remove_prefix(blank + 1);
  }
  return names;
}

// Why an entry adds no arc, when it is not plainly "no arc": white space
// between elements and the flag " no" say nothing worth a note.
// `holder` is the text's parent, whose place the text has.
void NoteEntry(const XercesDOMParser* parser, const DOMNode* holder,
               const std::string& text, bool split, const LinkEntry& entry,
               bool fromFound, bool toFound) {
  const std::string_view shown = Trimmed(text);
  if (!split && shown.empty()) return;
  std::string what = holder->getNodeType() == DOMNode::ELEMENT_NODE
                         ? TranscodeToString(holder->getNodeName())
                         : std::string("Link");
  what += " " + bnpmml::Quoted(shown);
  const bnpmml::Place place = bnpmml::PlaceOf(parser, holder);
  if (!split) {
    bnpmml::Note(place,
                 what +
                     " has no ';' between its names and its flag; "
                     "passed over",
                 bnpmml::NoteKind::kLink, PossibleChildren(shown));
    return;
  }
  const std::vector<std::string> child{std::string(Trimmed(entry.second))};
  if (!fromFound || !toFound) {
    std::string unknown;
    if (!fromFound) unknown = bnpmml::Quoted(entry.first);
    if (!toFound && !(entry.second == entry.first && !fromFound))
      unknown +=
          (unknown.empty() ? "" : " nor ") + bnpmml::Quoted(entry.second);
    bnpmml::Note(place, what + " names no variable " + unknown,
                 bnpmml::NoteKind::kLink, child);
    return;
  }
  if (entry.flag != " yes" && entry.flag != " no")
    bnpmml::Note(place,
                 what + " has the flag " + bnpmml::Quoted(entry.flag) +
                     ", neither ' yes' nor ' no'; no arc",
                 bnpmml::NoteKind::kLink, child);
}

// The kinds of markup among the children of an element that split its text
// or hide it from the reader, and the text it was meant to hold.
struct Markup {
  std::string kinds;  // "a comment and a CDATA section"
  std::string whole;  // every piece's text, CDATA and entities included
  std::string cdata;  // the text of the CDATA sections alone
  int pieces = 0;     // non-blank texts, entity texts and CDATA sections
  bool read = false;  // some piece is a text that is read
};

void AddKind(std::string& kinds, const char* kind) {
  if (kinds.find(kind) != std::string::npos) return;
  kinds += (kinds.empty() ? "" : " and ") + std::string(kind);
}

Markup MarkupOf(const DOMNode* element) {
  Markup m;
  for (const DOMNode* child = element->getFirstChild(); child;
       child = child->getNextSibling()) {
    const DOMNode::NodeType type = child->getNodeType();
    std::string text;
    if (type == DOMNode::TEXT_NODE) {
      text = TranscodeToString(child->getNodeValue());
      if (!Trimmed(text).empty()) m.read = true;
    } else if (type == DOMNode::CDATA_SECTION_NODE) {
      AddKind(m.kinds, "a CDATA section");
      text = TranscodeToString(child->getNodeValue());
      m.cdata += text;
    } else if (type == DOMNode::ENTITY_REFERENCE_NODE) {
      AddKind(m.kinds, "an entity reference");
      text = GetTextContent(child);
      if (!Trimmed(text).empty()) m.read = true;
    } else if (type == DOMNode::COMMENT_NODE) {
      AddKind(m.kinds, "a comment");
    } else if (type == DOMNode::PROCESSING_INSTRUCTION_NODE) {
      AddKind(m.kinds, "a processing instruction");
    }
    if (!Trimmed(text).empty()) ++m.pieces;
    m.whole += text;
  }
  return m;
}

// Each text node is an entry of its own, so markup inside an entry changes
// what is read without a word: a CDATA section is not read at all, and a
// comment, an entity reference or a processing instruction cuts the text
// around it into separate entries. Said at the element, with the text it
// was meant to hold, so that a check's problems point here. By a walk over
// the elements below LinkSource, without recursion.
void NoteMarkup(const XercesDOMParser* parser, const DOMNode* linkSource) {
  std::vector<const DOMNode*> elements{linkSource};
  while (!elements.empty()) {
    const DOMNode* element = elements.back();
    elements.pop_back();
    for (const DOMNode* child = element->getLastChild(); child;
         child = child->getPreviousSibling())
      if (child->getNodeType() == DOMNode::ELEMENT_NODE)
        elements.push_back(child);
    const Markup m = MarkupOf(element);
    if (m.kinds.empty() || (m.pieces < 2 && m.cdata.empty())) continue;
    const std::string what = TranscodeToString(element->getNodeName()) + " " +
                             bnpmml::Quoted(Trimmed(m.whole));
    const bnpmml::Place place = bnpmml::PlaceOf(parser, element);
    if (!m.read)
      bnpmml::Note(place,
                   what +
                       " is a CDATA section, which is not read; "
                       "no entry",
                   bnpmml::NoteKind::kLink, PossibleChildren(Trimmed(m.whole)));
    else if (m.pieces >= 2)
      bnpmml::Note(place,
                   what + " is split by " + m.kinds +
                       "; each text is read as an entry of its own" +
                       (m.cdata.empty() ? "" : ", the CDATA not at all"),
                   bnpmml::NoteKind::kLink, PossibleChildren(Trimmed(m.whole)));
  }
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

  const bool noting = bnpmml::Noting();
  LinkEntry entry;
  auto read = [&](const DOMNode* node, const DOMNode* holder) {
    const std::string text = TranscodeToString(node->getNodeValue());
    if (!SplitLinkEntry(text, entry)) {
      if (noting)
        NoteEntry(domParser, holder, text, false, entry, false, false);
      return;
    }
    int from = find(entry.first);
    int to = find(entry.second);
    if (from != -1 && to != -1 && entry.flag == " yes")
      dag.AddArc(std::make_pair(std::make_pair(from, to),
                                TarnBayesNet::BNDAGContainer::AO_DIRECTED));
    else if (noting)
      NoteEntry(domParser, holder, text, true, entry, from != -1, to != -1);
  };
  // Text nodes only: an entry in a CDATA section is passed over.
  ForEachTextBelow<false>(linkSource, read);
  if (noting) NoteMarkup(domParser, linkSource);
  return true;
}
