// What the internal entities of one document may expand to, in characters,
// for the two XML readers alike: the restore's DOM parse and the XMLBIF
// reader's event parse charge the same budget at the same hand-overs of the
// engine and refuse with the same words.
#ifndef BNPMML_PARSER_ENTITY_BUDGET_H_
#define BNPMML_PARSER_ENTITY_BUDGET_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/internal/ReaderMgr.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

// A document of n bytes may expand kExpansionBase + kExpansionPerByte * n
// characters from entity values. A reference in text costs the length of
// the value it expands, nested ones included, and kExpansionNodeCost for
// the nodes made of it, so a few hundred bytes of nested entities, or one
// long entity referenced many times, are refused after some ten thousand
// characters, while documents that use entities as abbreviations pass.
constexpr std::size_t kExpansionBase = std::size_t{16} << 10;
constexpr std::size_t kExpansionPerByte = 8;
constexpr std::size_t kExpansionNodeCost = 16;

// The parser that owns it calls it at each hand-over of the engine and
// raises the parse exception when a charge does not fit.
//
// The engine reports no expansion inside an attribute value. In the start
// tags of the content its own count of expansions is re-armed at every
// hand-over to what the rest of the budget allows at the longest declared
// value, and the attributes' text is charged at the element. In the default
// values of an attribute-list declaration it counts nothing at all, so
// those are charged before the engine reads them: the declaration's text is
// found (in the document, or in the parameter entity that holds it) and
// every reference in its quoted values costs what its entity expands to.
class EntityBudget {
 public:
  // A parse of `text` begins; the text must outlive Stop().
  void Start(std::string_view text);
  void Stop() { limited_ = false; }
  bool limited() const { return limited_; }

  // Counts `characters` more; false when they do not fit, or when nothing
  // is being limited.
  bool Charge(std::size_t characters);
  // The literal text of a start tag's attributes, where entities may have
  // expanded; free while no entity is declared.
  bool ChargeAttributes(std::size_t characters) {
    return !(limited_ && entities_) || Charge(characters);
  }
  // A reference in content to an entity whose value has `length`
  // characters.
  bool ChargeReference(std::size_t length) {
    return !limited_ || Charge(length + kExpansionNodeCost);
  }
  // The attribute list that the engine is about to read from `readers`'s
  // current reader.
  bool ChargeAttributeList(const XERCES_CPP_NAMESPACE::ReaderMgr& readers);

  std::string Refusal() const;
  // Whether the engine's refusal `message` is its count of expansions,
  // which stands for this budget while entities are declared.
  bool IsOwnCountRefusal(const XMLCh* message) const;

  // An entity the engine has taken.
  void Declared(const XERCES_CPP_NAMESPACE::DTDEntityDecl& decl, bool isPE,
                bool isIgnored);
  // Lets the engine count at most as many expansions until the next
  // hand-over as the rest of the budget pays for.
  void Rearm(XERCES_CPP_NAMESPACE::XMLScanner& scanner);
  XERCES_CPP_NAMESPACE::SecurityManager* security() { return &security_; }

 private:
  struct Entity {
    std::u16string value;
    std::size_t expanded;  // once known
    bool known;
    bool busy;  // being expanded: a reference to itself
  };
  // What the entity `name` expands to in all, or more than the budget when
  // it refers to itself or nests past any real document's depth.
  std::size_t Expanded(const std::u16string& name, int depth);
  template <typename Text>
  std::size_t ListCost(const Text& text, std::size_t& at);

  std::string_view text_;
  int unitBytes_ = 1;  // of the document's encoding; 0 when not known
  bool bigEndian_ = false;
  std::size_t documentAt_ = 0;  // where the next declaration is looked for
  // The same in the text of each parameter entity that holds lists.
  std::unordered_map<const XERCES_CPP_NAMESPACE::XMLEntityDecl*, std::size_t>
      entityAt_;
  std::size_t budget_ = 0;
  std::size_t produced_ = 0;
  std::size_t longestEntity_ = 0;
  bool entities_ = false;
  bool limited_ = false;
  std::unordered_map<std::u16string, Entity> table_;
  XERCES_CPP_NAMESPACE::SecurityManager security_;
};

// The characters of a start tag's attributes that the document gives, not
// its defaults.
std::size_t SpecifiedText(const XERCES_CPP_NAMESPACE::RefVectorOf<
                              XERCES_CPP_NAMESPACE::XMLAttr>& attributes,
                          XMLSize_t count);

#endif  // BNPMML_PARSER_ENTITY_BUDGET_H_
