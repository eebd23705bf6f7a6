// Whole restores of documents mutated inside the PMML vocabulary: a custom
// mutator renames elements, sets attributes to keywords and edge numbers,
// rewrites link and table texts, and copies, moves, wraps and drops whole
// elements, so that most inputs stay well-formed and reach the readers
// instead of stopping in the XML engine. One mutation in five is libFuzzer's
// own, on bytes, with the dictionary.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_restore.h"

// Turns a document into a flat list of tokens, edits that list in one to three rounds, and joins
// it back into libFuzzer's buffer; the test function then hands the bytes to RestoreBytes. Mutator
// works directly on the caller's token vector and finds elements through an index of token
// positions, which has to be rebuilt after each insertion or removal before the next edit. Input
// that cannot be tokenized, rounds that report no change and results that are too long go to
// LLVMFuzzerMutate instead, with the original bytes still untouched.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

// Rename, Wrap and Insert draw from this table. A name listed twice would simply be drawn twice as
// often.
const char* const kElements[] = {
    "PMML",
    "DataDictionary",
    "TransformationDictionary",
    "MiningBuildTask",
    "Extension",
    "BayesNetSettings",
    "BayesNetFields",
    "BayesNetField",
    "FeatureSelection",
    "StructureLearning",
    "ParameterLearning",
    "LinkSource",
    "Link",
    "ConditionalTables",
    "ConditionalTable",
    "names",
    "row",
    "DataField",
    "Value",
    "DerivedField",
    "Discretize",
    "DiscretizeBin",
    "Interval",
    "Header",
};

const char* const kAttributes[] = {
    "name",        "displayName", "optype",         "dataType",
    "property",    "value",       "displayValue",   "missingMethod",
    "role",        "field",       "binValue",       "leftMargin",
    "rightMargin", "closure",     "enableUpdating", "independenceTest",
    "tolerance",   "maxSelect",   "networkType",    "maxCondSetSize",
    "method",      "fieldName",   "parentsNumber",  "totalN",
};

// An entry may itself contain separators, as "x; y; yes" does, so a single drawn word can add
// several entries to a list.
const char* const kWords[] = {
    "listwise",
    "predictor",
    "target",
    "weight",
    "categorical",
    "continuous",
    "ordinal",
    "string",
    "double",
    "integer",
    "valid",
    "invalid",
    "missing",
    "invalidRangeLower",
    "invalidRangeUpper",
    "yes",
    "no",
    " yes",
    "likelihoodRatio",
    "pearson",
    "treeAugmentedNaiveBayes",
    "markovBlanket",
    "maxLikelihood",
    "adjustedBayes",
    "bayesMethod",
    "closedOpen",
    "",
    " ",
    "a",
    "x; y; yes",
};

// Values on both sides of a limit stand together: 2147483647 fits a 32-bit int and 2147483648 does
// not, 4294967297 becomes 1 when cut to 32 bits, and 1e309 is beyond a double. Others vary only
// the spelling, with a sign, a blank, leading zeros or a comma.
const char* const kNumbers[] = {
    "0",
    "1",
    "-1",
    "2",
    "3",
    "7",
    "0.5",
    "0.25",
    "1e-300",
    "1e308",
    "1e309",
    "-0",
    "NaN",
    "INF",
    "-INF",
    "nan",
    "2147483647",
    "2147483648",
    "-2147483648",
    "4294967297",
    "99999999999999999999",
    "1.7976931348623157e308",
    "-1.7976931348623157e308",
    "4.9e-324",
    "+1",
    " 1",
    "1 ",
    "0x10",
    "1,5",
    "00012",
    "100000",
    "1000000000",
};

using Rng = std::minstd_rand;

size_t Pick(Rng& rng, size_t n) {
  // With n == 0 the upper bound n - 1 would wrap to the largest size_t, so 0 comes back instead.
  // That 0 is no valid index into an empty container; callers test for empty first.
  return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng);
}

// N is deduced from the array itself, so a table can grow or shrink without a count to update. It
// takes real arrays only, not pointers.
template <size_t N>
std::string PickFrom(Rng& rng, const char* const (&words)[N]) {
  return words[Pick(rng, N)];
}

struct Attribute {
  std::string name;
  // Serialize writes this back without escaping, so a new value must go through Escape before it
  // is stored.
  std::string value;  // as written, entity and character references kept
  char quote = '"';
};

// The default kind is kText, and the edits rely on it: a Token with nothing but raw set is a piece
// of text. Tags use name and attributes and leave raw empty.
struct Token {
  enum Kind { kText, kOpen, kClose, kEmpty, kOther };
  Kind kind = kText;
  std::string name;  // of a tag
  std::vector<Attribute> attributes;
  std::string raw;  // of text and of other markup, as written
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// False when `s` is not shaped like a document this mutator can take apart.
bool Tokenize(const std::string& s, std::vector<Token>& tokens) {
  size_t i = 0;
  const size_t n = s.size();
  // Gives npos when the markup does not start at i, n + 1 when it starts but is never closed, and
  // otherwise the offset just past its end. The n + 1 lets the caller tell an unclosed comment
  // from something that is no comment.
  auto markup = [&](const char* open, const char* close) {
    if (s.compare(i, std::strlen(open), open) != 0) return std::string::npos;
    size_t end = s.find(close, i + std::strlen(open));
    return end == std::string::npos ? n + 1 : end + std::strlen(close);
  };
  while (i < n) {
    Token t;
    if (s[i] != '<') {
      size_t end = s.find('<', i);
      if (end == std::string::npos) end = n;
      t.raw = s.substr(i, end - i);
      tokens.push_back(std::move(t));
      i = end;
      continue;
    }
    size_t end = std::string::npos;
    for (auto [open, close] :
         {std::pair{"<!--", "-->"}, std::pair{"<![CDATA[", "]]>"},
          std::pair{"<?", "?>"}}) {
      end = markup(open, close);
      if (end != std::string::npos) break;
    }
    // Comments and CDATA sections also begin with "<!", so they must have been tried before this
    // branch.
    if (end == std::string::npos && s.compare(i, 2, "<!") == 0) {
      // A declaration, with its internal subset and quoted parts.
      int depth = 0;
      char quote = 0;
      for (size_t j = i + 2; j < n; ++j) {
        char c = s[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++depth;
        } else if (c == ']') {
          --depth;
        } else if (c == '>' && depth <= 0) {
          // Only a '>' outside quotes and brackets ends the declaration. In <!DOCTYPE a [<!ENTITY
          // e "x>">]> the first '>' is quoted, the second stands at depth 1, and the third is the
          // end.
          end = j + 1;
          break;
        }
      }
      if (end == std::string::npos) return false;
    }
    if (end != std::string::npos) {
      // Catches the n + 1 that markup gives for an unclosed comment, CDATA section or processing
      // instruction.
      if (end > n) return false;
      t.kind = Token::kOther;
      t.raw = s.substr(i, end - i);
      tokens.push_back(std::move(t));
      i = end;
      continue;
    }
    size_t j = i + 1;
    bool close = j < n && s[j] == '/';
    if (close) ++j;
    size_t nameBegin = j;
    while (j < n && !IsSpace(s[j]) && s[j] != '/' && s[j] != '>' && s[j] != '<')
      ++j;
    // Refuses a '<' with no name behind it, as in "< a" or "<>", and a tag cut off by the end of
    // the input.
    if (j == nameBegin || j >= n) return false;
    t.name = s.substr(nameBegin, j - nameBegin);
    for (;;) {
      while (j < n && IsSpace(s[j])) ++j;
      if (j >= n) return false;
      if (s[j] == '>') {
        t.kind = close ? Token::kClose : Token::kOpen;
        ++j;
        break;
      }
      // Past its name, a closing tag may hold nothing but blanks before the '>'.
      if (close) return false;
      if (s[j] == '/') {
        if (j + 1 >= n || s[j + 1] != '>') return false;
        t.kind = Token::kEmpty;
        j += 2;
        break;
      }
      Attribute a;
      size_t attrBegin = j;
      while (j < n && !IsSpace(s[j]) && s[j] != '=' && s[j] != '>' &&
             s[j] != '/')
        ++j;
      a.name = s.substr(attrBegin, j - attrBegin);
      while (j < n && IsSpace(s[j])) ++j;
      if (a.name.empty() || j >= n || s[j] != '=') return false;
      ++j;
      while (j < n && IsSpace(s[j])) ++j;
      if (j >= n || (s[j] != '"' && s[j] != '\'')) return false;
      a.quote = s[j++];
      // The value runs to the matching quote, so a '>' or '/' inside it does not end the tag.
      size_t valueEnd = s.find(a.quote, j);
      if (valueEnd == std::string::npos) return false;
      a.value = s.substr(j, valueEnd - j);
      j = valueEnd + 1;
      t.attributes.push_back(std::move(a));
    }
    tokens.push_back(std::move(t));
    i = j;
  }
  // Nesting is not checked here: a document with unbalanced tags still gives tokens, and Index
  // copes with them.
  return true;
}

// Text and other markup come back byte for byte, but tags are rebuilt with single blanks: <a  b =
// 'x' > is written as <a b='x'>.
std::string Serialize(const std::vector<Token>& tokens) {
  std::string s;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case Token::kText:
      case Token::kOther:
        s += t.raw;
        break;
      case Token::kClose:
        s += "</" + t.name + ">";
        break;
      case Token::kOpen:
      case Token::kEmpty:
        s += "<" + t.name;
        for (const Attribute& a : t.attributes)
          s += " " + a.name + "=" + a.quote + a.value + a.quote;
        s += t.kind == Token::kEmpty ? "/>" : ">";
        break;
    }
  }
  return s;
}

// Text made safe for character data and for an attribute in double quotes.
std::string Escape(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '<')
      s += "&lt;";
    else if (c == '&')
      s += "&amp;";
    else if (c == '"')
      s += "&quot;";
    else
      s += c;
  }
  return s;
}

// Holds references to the caller's tokens and generator, so both must outlive it, and the result
// is read from the caller's own vector. Edits that change names, attributes or text in place leave
// all positions valid; those that insert or erase tokens must end with Index.
class Mutator {
 public:
  Mutator(std::vector<Token>& tokens, Rng& rng) : t_(tokens), rng_(rng) {
    Index();
  }

  bool MutateOnce() {
    // Eleven equal slots: attributes and texts get two each, the other edits one. False means that
    // the drawn edit did not apply, for example because it hit the root element; no other edit is
    // tried in its place.
    switch (Pick(rng_, 11)) {
      case 0:
        return Rename();
      case 1:
      case 2:
        return SetAttribute();
      case 3:
        return RemoveAttribute();
      case 4:
      case 5:
        return SetText();
      case 6:
        return Duplicate();
      case 7:
        return Remove();
      case 8:
        return CopyInto();
      case 9:
        return Wrap();
      default:
        return Insert();
    }
  }

  // An internal entity, declared once and referenced from a text; half the
  // time also from the default value of an attribute that some element of
  // the document has, which the engine expands without counting.
  bool AddEntity() {
    bool declared = false;
    for (const Token& t : t_)
      declared = declared || (t.kind == Token::kOther &&
                              t.raw.compare(0, 9, "<!DOCTYPE") == 0);
    size_t root = FirstElement();
    if (root == t_.size()) return false;
    if (!declared) {
      Token doctype;
      doctype.kind = Token::kOther;
      // The entity is declared ahead of the attribute list because XML wants it declared before a
      // default value refers to it. Escape keeps a double quote in the text from ending the entity
      // value early.
      doctype.raw = "<!DOCTYPE " + t_[root].name + " [<!ENTITY e \"" +
                    Escape(Entries()) + "\">";
      if (!elements_.empty() && Pick(rng_, 2) == 0)
        doctype.raw += "<!ATTLIST " +
                       t_[elements_[Pick(rng_, elements_.size())]].name +
                       " z CDATA \"&e;&e;\">";
      doctype.raw += "]>";
      // A DOCTYPE has to stand before the root element, so it goes in right at the root's
      // position. This shifts every later token, hence the new index before PickOpen.
      t_.insert(t_.begin() + static_cast<long>(root), doctype);
      Index();
    }
    size_t at = PickOpen();
    if (at == t_.size()) return false;
    Token ref;
    ref.raw = "&e;";
    t_.insert(t_.begin() + static_cast<long>(at) + 1, ref);
    Index();
    return true;
  }

 private:
  void Index() {
    end_.assign(t_.size(), 0);
    elements_.clear();
    names_.clear();
    std::vector<size_t> open;
    for (size_t i = 0; i < t_.size(); ++i) {
      // Each token first counts as its own end. Empty elements keep that, and so do opening tags
      // that are never closed, so Range then takes just the one token.
      end_[i] = i;
      if (t_[i].kind == Token::kOpen) {
        open.push_back(i);
        elements_.push_back(i);
      } else if (t_[i].kind == Token::kEmpty) {
        elements_.push_back(i);
      } else if (t_[i].kind == Token::kClose && !open.empty()) {
        // A closing tag is paired with the latest open one, whatever its name. In <a><b></a> the
        // </a> becomes the end of b, and a stays its own end.
        end_[open.back()] = i;
        open.pop_back();
      }
      if (t_[i].kind == Token::kOpen || t_[i].kind == Token::kEmpty) {
        for (const Attribute& a : t_[i].attributes)
          if (a.name == "name" || a.name == "fieldName" || a.name == "value")
            names_.push_back(a.value);
      }
    }
  }

  size_t FirstElement() const {
    // The size of the token list stands for "no such element" here and in PickElement and
    // PickOpen; callers compare with it before they index.
    return elements_.empty() ? t_.size() : elements_.front();
  }
  size_t PickElement() {
    return elements_.empty() ? t_.size()
                             : elements_[Pick(rng_, elements_.size())];
  }
  // Only an opening tag has room for content right behind it, at its position + 1, so empty
  // elements are left out.
  size_t PickOpen() {
    std::vector<size_t> open;
    for (size_t e : elements_)
      if (t_[e].kind == Token::kOpen) open.push_back(e);
    return open.empty() ? t_.size() : open[Pick(rng_, open.size())];
  }

  std::string Word() {
    // One draw in four gives a keyword, one a number, and two reuse a name or value from the
    // document, which makes references to existing fields likely. Without such names those two
    // fall back to keywords.
    switch (Pick(rng_, 4)) {
      case 0:
        return PickFrom(rng_, kWords);
      case 1:
        return PickFrom(rng_, kNumbers);
      default:
        return names_.empty() ? PickFrom(rng_, kWords)
                              : names_[Pick(rng_, names_.size())];
    }
  }

  // A text in the shape of link entries and table rows.
  std::string Entries() {
    static const char* const kSeparators[] = {"; ",  ";",   " ; ",
                                              ";  ", ";\t", "\n"};
    std::string s = Word();
    // One word and up to five more, each behind its own separator, and in one case of three a
    // closing "yes".
    size_t count = Pick(rng_, 6);
    for (size_t i = 0; i < count; ++i)
      s += std::string(PickFrom(rng_, kSeparators)) + Word();
    if (Pick(rng_, 3) == 0) s += "; yes";
    return s;
  }

  bool Rename() {
    size_t e = PickElement();
    if (e == t_.size()) return false;
    std::string name = Pick(rng_, 8) == 0 && !names_.empty()
                           ? names_[Pick(rng_, names_.size())]
                           : PickFrom(rng_, kElements);
    // A name taken from the document may be any attribute value, and one with blanks or markup
    // characters would break the tag.
    if (name.empty() ||
        name.find_first_of(" \t\n\r<>/=\"'&") != std::string::npos)
      return false;
    t_[e].name = name;
    // The closing tag must follow, or the element would no longer be well-formed.
    if (end_[e] != e) t_[end_[e]].name = name;
    return true;
  }

  bool SetAttribute() {
    size_t e = PickElement();
    if (e == t_.size()) return false;
    std::vector<Attribute>& attributes = t_[e].attributes;
    std::string value = Escape(Pick(rng_, 4) == 0 ? Entries() : Word());
    if (!attributes.empty() && Pick(rng_, 2) == 0) {
      Attribute& a = attributes[Pick(rng_, attributes.size())];
      a.value = value;
      // Escape leaves apostrophes alone, so the new value is only sure to fit between double
      // quotes, whatever the old quote was.
      a.quote = '"';
      return true;
    }
    std::string name = PickFrom(rng_, kAttributes);
    // An attribute already there is overwritten, since XML forbids the same name twice in one tag.
    for (Attribute& a : attributes) {
      if (a.name == name) {
        a.value = value;
        a.quote = '"';
        return true;
      }
    }
    attributes.push_back({name, value, '"'});
    return true;
  }

  bool RemoveAttribute() {
    size_t e = PickElement();
    if (e == t_.size() || t_[e].attributes.empty()) return false;
    std::vector<Attribute>& attributes = t_[e].attributes;
    attributes.erase(attributes.begin() +
                     static_cast<long>(Pick(rng_, attributes.size())));
    return true;
  }

  // Rewrites one entry of a text, or the whole text, or gives an empty
  // element a text.
  bool SetText() {
    // Blank texts are skipped; they are mostly the indentation between elements.
    std::vector<size_t> texts;
    for (size_t i = 0; i < t_.size(); ++i)
      if (t_[i].kind == Token::kText &&
          t_[i].raw.find_first_not_of(" \t\r\n") != std::string::npos)
        texts.push_back(i);
    if (texts.empty() || Pick(rng_, 4) == 0) {
      size_t e = PickOpen();
      if (e == t_.size()) return false;
      Token text;
      text.raw = Escape(Entries());
      t_.insert(t_.begin() + static_cast<long>(e) + 1, text);
      Index();
      return true;
    }
    std::string& raw = t_[texts[Pick(rng_, texts.size())]].raw;
    std::vector<size_t> semis;
    for (size_t i = 0; i < raw.size(); ++i)
      if (raw[i] == ';') semis.push_back(i);
    if (semis.empty() || Pick(rng_, 3) == 0) {
      raw = Escape(Entries());
      return true;
    }
    // One entry between separators, or the text after the last one.
    size_t k = Pick(rng_, semis.size() + 1);
    // With "a; b;c" the semicolons are at 1 and 4; k = 1 gives begin 2 and end 4, and the word 7
    // makes it "a; 7;c". The semicolon of a reference such as &lt; also counts as a separator, but
    // its '&' lies in the same piece, so no half reference is left behind.
    size_t begin = k == 0 ? 0 : semis[k - 1] + 1;
    size_t end = k == semis.size() ? raw.size() : semis[k];
    raw.replace(begin, end - begin, " " + Escape(Word()));
    return true;
  }

  // Copies the element from its opening tag through its closing tag. The callers need a copy,
  // because inserting a vector's own elements into itself through iterators is not allowed.
  std::vector<Token> Range(size_t e) const {
    return std::vector<Token>(t_.begin() + static_cast<long>(e),
                              t_.begin() + static_cast<long>(end_[e]) + 1);
  }

  bool Duplicate() {
    size_t e = PickElement();
    // The root is left out, as a second one beside it would make the document ill-formed.
    if (e == t_.size() || e == FirstElement()) return false;
    std::vector<Token> copy = Range(e);
    t_.insert(t_.begin() + static_cast<long>(end_[e]) + 1, copy.begin(),
              copy.end());
    Index();
    return true;
  }

  bool Remove() {
    size_t e = PickElement();
    if (e == t_.size() || e == FirstElement()) return false;
    t_.erase(t_.begin() + static_cast<long>(e),
             t_.begin() + static_cast<long>(end_[e]) + 1);
    Index();
    return true;
  }

  bool CopyInto() {
    size_t from = PickElement();
    size_t to = PickOpen();
    if (from == t_.size() || to == t_.size() || from == FirstElement())
      return false;
    // Taken before the insertion, so the target may even lie inside the copied element: it then
    // receives one finished copy of its own ancestor.
    std::vector<Token> copy = Range(from);
    t_.insert(t_.begin() + static_cast<long>(to) + 1, copy.begin(), copy.end());
    Index();
    return true;
  }

  bool Wrap() {
    size_t e = PickElement();
    if (e == t_.size() || e == FirstElement()) return false;
    Token open;
    open.kind = Token::kOpen;
    open.name = PickFrom(rng_, kElements);
    Token close;
    close.kind = Token::kClose;
    close.name = open.name;
    size_t end = end_[e];
    // The closing tag goes in first, while the positions still hold. For an element at 4 to 6 it
    // lands at 7; the opening tag then goes in at 4, which moves the element to 5 to 7 and the
    // closing tag to 8.
    t_.insert(t_.begin() + static_cast<long>(end) + 1, close);
    t_.insert(t_.begin() + static_cast<long>(e), open);
    Index();
    return true;
  }

  bool Insert() {
    size_t at = PickOpen();
    if (at == t_.size()) return false;
    Token element;
    element.name = PickFrom(rng_, kElements);
    size_t count = Pick(rng_, 4);
    for (size_t i = 0; i < count; ++i)
      element.attributes.push_back(
          {PickFrom(rng_, kAttributes), Escape(Word()), '"'});
    std::vector<Token> inserted;
    if (Pick(rng_, 2) == 0) {
      element.kind = Token::kEmpty;
      inserted.push_back(element);
    } else {
      element.kind = Token::kOpen;
      Token text;
      text.raw = Escape(Entries());
      Token close;
      close.kind = Token::kClose;
      close.name = element.name;
      inserted = {element, text, close};
    }
    // The new element becomes the first child of the chosen one, ahead of any content already
    // there.
    t_.insert(t_.begin() + static_cast<long>(at) + 1, inserted.begin(),
              inserted.end());
    Index();
    return true;
  }

  std::vector<Token>& t_;
  Rng& rng_;
  std::vector<size_t> end_;       // last token of the element starting here
  std::vector<size_t> elements_;  // start tokens, in document order
  // Filled by Index, so a value that SetAttribute writes can be drawn only after the next rebuild.
  std::vector<std::string> names_;
};

}  // namespace

// The outcome is dropped because a network, null and a parse error are all accepted; a fault shows
// as a crash, an escaping exception or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bnpmml_fuzz::RestoreBytes(data, size);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size,
                                          size_t max_size, unsigned int seed) {
  // All choices come from the seed, so the same input and seed repeat the same edits with the same
  // standard library; the standard leaves the distribution's algorithm open.
  Rng rng(seed);
  std::vector<Token> tokens;
  if (Pick(rng, 5) == 0 ||
      !Tokenize(std::string(reinterpret_cast<const char*>(data), size), tokens))
    return LLVMFuzzerMutate(data, size, max_size);
  Mutator mutator(tokens, rng);
  bool changed = false;
  size_t rounds = 1 + Pick(rng, 3);
  // The edit stands to the left of "|| changed" so that it runs in every round; the other way
  // round, the first success would skip the rest. One round in twenty adds an entity.
  for (size_t i = 0; i < rounds; ++i)
    changed =
        (Pick(rng, 20) == 0 ? mutator.AddEntity() : mutator.MutateOnce()) ||
        changed;
  std::string out = Serialize(tokens);
  // A result over max_size is given up rather than cut, since a cut would leave tags open. Nothing
  // has been written to data yet, so the byte mutation starts from the original input.
  if (!changed || out.size() > max_size)
    return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}
