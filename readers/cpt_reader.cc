// Restores the conditional probability tables of ConditionalTables.
//
// A table names its P parents and then the variable's category labels in
// `names`; each `row` holds P parent entries and then one number per label.
// Rows are stored under the parents' category indices, with the numbers in
// the variable's own category order and the row's totalN last.
#include <cctype>
#include <climits>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "bn_param_container.h"
#include "bnpmml_parser.h"
#include "numbers.h"
#include "variable_lookup.h"
#include "xml_text.h"

XERCES_CPP_NAMESPACE_USE
using TARNMTD_NAMESPACE::ITarnEncoder;
using TARNMTD_NAMESPACE::ITarnVariable;

namespace {

// A table claiming more parents than this is passed over. Every row's key has
// one position per parent, so a few bytes of parentsNumber could otherwise
// make each row allocate gigabytes; and a sound table with this many parents
// would need at least 2^64 rows.
constexpr int kMaxParents = 64;

// A row of a categorical variable stores one number for every category, 0 for
// those its table's labels do not name. Those zeros cost memory that no text
// of the document pays for: a table of n rows with one label, for a variable
// of n categories, needs 8 * n * n bytes (7 GB from a document of 3 MB). A
// table whose rows would take the zeros of a restore past this many is
// passed over, as if it named no variable.
constexpr size_t kMaxUnnamedZeros = size_t{1} << 22;

// Texts looked up by their first position: from the front in a short list,
// where that is quickest, and by hash in a long one, which would otherwise
// cost its length for every entry looked up. Refers to the list, which must
// stay unchanged while it is used.
class FirstPositions {
 public:
  FirstPositions() = default;
  explicit FirstPositions(const std::vector<std::string>& texts)
      : texts_(&texts) {
    if (texts.size() <= kShortList) return;
    hashed_.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
      hashed_.emplace(texts[i], static_cast<int>(i));
  }

  // The first position of `text`, or -1.
  int Find(std::string_view text) const {
    if (!texts_) return -1;
    if (texts_->size() <= kShortList) {
      for (size_t i = 0; i < texts_->size(); ++i)
        if ((*texts_)[i] == text) return static_cast<int>(i);
      return -1;
    }
    auto found = hashed_.find(text);
    return found == hashed_.end() ? -1 : found->second;
  }

 private:
  static constexpr size_t kShortList = 8;
  const std::vector<std::string>* texts_ = nullptr;
  std::unordered_map<std::string_view, int> hashed_;
};

// A text split at ';' into views of it, filled in place so that the row loop
// reuses one vector. Spaces directly after a separator are skipped; the final
// entry (after the last ';', possibly empty) is never a counted one.
void SplitEntries(std::string_view text, std::vector<std::string_view>& counted,
                  std::string_view& last) {
  counted.clear();
  // One pass over the characters: entries are short, and a search call for
  // each separator would cost more than the scan.
  const char* const end = text.data() + text.size();
  const char* begin = text.data();
  for (const char* p = begin; p != end; ++p) {
    if (*p != ';') continue;
    counted.emplace_back(begin, static_cast<size_t>(p - begin));
    while (p + 1 != end && p[1] == ' ') ++p;
    begin = p + 1;
  }
  last = std::string_view(begin, static_cast<size_t>(end - begin));
}

// The leading integer as atoi reads it (C locale white space, optional sign,
// digits), saturated at the limits of int instead of overflowing.
int LeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  // Kept one past INT_MAX at most, so that INT_MIN is reachable.
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) value = limit;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Category index of a parent entry within a parent variable's categories:
// its bin value, else its index number for index-numbered categories, else
// its text; 0 when nothing matches. Made once per variable for the whole
// reader, since nothing changes the encoders while tables are read, and
// looked up by map: a parent of n categories named in n rows, or in n tables,
// would otherwise cost n * n steps.
class ParentCategories {
 public:
  explicit ParentCategories(const ITarnEncoder& encoder)
      : encoder_(encoder),
        bins_(encoder.GetBinValues()),
        byIndex_(encoder.GetEncoderType() == 1) {
    if (bins_) binFirst_ = FirstPositions(*bins_);
  }
  // The maps point into the lists they index.
  ParentCategories(const ParentCategories&) = delete;
  ParentCategories& operator=(const ParentCategories&) = delete;

  int Index(std::string_view entry) {
    if (bins_) {
      const int bin = binFirst_.Find(entry);
      if (bin >= 0) return bin;
    }
    if (byIndex_) return LeadingInt(entry);
    if (!textsRead_) {
      textsRead_ = true;
      const int count = encoder_.GetCategoryCount();
      for (int c = 0; c < count; ++c)
        texts_.push_back(encoder_.GetCategoryText(c));
      textFirst_ = FirstPositions(texts_);
    }
    const int text = textFirst_.Find(entry);
    return text >= 0 ? text : 0;
  }

 private:
  const ITarnEncoder& encoder_;
  const std::vector<std::string>* bins_;
  bool byIndex_;
  FirstPositions binFirst_;
  bool textsRead_ = false;
  std::vector<std::string> texts_;
  FirstPositions textFirst_;
};

// For each category of `encoder`, the position of the first label that names
// it, or -1. A numeric category is also named by a label whose leading
// integer equals its value. By map, so that n categories and n labels cost n
// steps rather than n * n.
std::vector<int> LabelPlaces(const ITarnEncoder& encoder,
                             const std::vector<std::string>& labels) {
  const bool numeric = encoder.GetEncoderType() == 2;
  const FirstPositions byText(labels);
  std::unordered_map<int, int> byInt;
  if (numeric)
    for (size_t i = 0; i < labels.size(); ++i)
      byInt.emplace(LeadingInt(labels[i]), static_cast<int>(i));
  const int count = encoder.GetCategoryCount();
  std::vector<int> places(count > 0 ? count : 0, -1);
  for (int c = 0; c < count; ++c) {
    int place = byText.Find(encoder.GetCategoryText(c));
    if (numeric) {
      // A label's integer, as a double, equals only a value that is a whole
      // number within the range of int.
      const double value = encoder.GetCategoryValue(c);
      if (value >= INT_MIN && value <= INT_MAX && value == std::floor(value)) {
        auto whole = byInt.find(static_cast<int>(value));
        if (whole != byInt.end() && (place < 0 || whole->second < place))
          place = whole->second;
      }
    }
    places[c] = place;
  }
  return places;
}

}  // namespace

bool BNPMMLParser::ParseCPT(TarnBayesNet::BNParamContainer& params) {
  if (!conditionalTables) {
    std::cerr << "\nParameterLearning specified without required child element "
              << "'ConditionalTables'" << std::endl;
    return false;
  }

  // Directly, then as a derived field's name (an unmapped name is looked up
  // as the empty name). Negative when neither finds a variable.
  auto find = [this](const std::string& name) {
    return FindDirectOrDerived(*varList, derivedFieldMap, name,
                               UnmappedName::kLookUpEmpty);
  };

  // Node-based, so the places of the tables keep pointing at their entries.
  std::unordered_map<int, ParentCategories> categories;
  auto categoriesOf = [&](int parent) -> ParentCategories* {
    if (parent < 0) return nullptr;
    auto known = categories.find(parent);
    if (known == categories.end())
      known = categories.emplace(parent, *varList->GetEncoderAt(parent)).first;
    return &known->second;
  };
  size_t unnamedZeros = 0;

  // Sibling links rather than the child list: the engine's item() and
  // getLength() walk from the first child on every call.
  for (DOMNode* node = conditionalTables->getFirstChild(); node;
       node = node->getNextSibling()) {
    DOMElement* table = AsNamedElement("ConditionalTable", node);
    if (!table) continue;

    int var = find(TranscodeToString(GetAttributeValue(table, "fieldName")));
    if (var < 0) continue;

    int parentCount = 0;
    if (const XMLCh* text = GetAttributeValue(table, "parentsNumber")) {
      int value = 0;
      if (ParseSchemaInt(text, value) && value >= 0) parentCount = value;
    }
    if (parentCount > kMaxParents) continue;
    std::string names;
    // Rows are read once `names` is known, which may follow them.
    std::vector<const DOMElement*> rows;
    std::vector<double> totals;
    // Rows first: they are nearly all of the children.
    for (DOMNode* child = table->getFirstChild(); child;
         child = child->getNextSibling()) {
      if (DOMElement* row = AsNamedElement("row", child)) {
        rows.push_back(row);
        double total = 0;
        if (const XMLCh* text = GetAttributeValue(row, "totalN"))
          ParseSchemaDouble(text, total);
        totals.push_back(total);
      } else if (AsNamedElement("names", child)) {
        names = GetTextContent(child);
      }
    }

    // One place per parent name, in `names` order, resolving against the
    // variable that the name finds, or against none. A row's parent entry is
    // resolved only against the place at its own position, and only when
    // that place holds a variable: an unknown parent never shifts the later
    // entries onto the wrong parent, and entries beyond the named parents
    // are never resolved. Such entries leave their key position at 0.
    std::vector<std::string_view> entries;
    std::string_view lastEntry;
    SplitEntries(names, entries, lastEntry);
    std::vector<ParentCategories*> parents;
    std::vector<std::string> labels;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i < static_cast<size_t>(parentCount)) {
        parents.push_back(categoriesOf(find(std::string(entries[i]))));
      } else {
        labels.emplace_back(entries[i]);
      }
    }
    labels.emplace_back(lastEntry);

    const ITarnVariable* variable = varList->GetVarAt(var);
    int type = variable->GetVariableType();
    bool categorical = type == 2 || type == 3;
    const ITarnEncoder* encoder =
        categorical ? variable->GetEncoder() : nullptr;
    if (encoder) {
      // A stored row holds as many numbers as its labels, the rest zeros.
      const int count = encoder->GetCategoryCount();
      const size_t zeros =
          count > 0 && static_cast<size_t>(count) > labels.size()
              ? static_cast<size_t>(count) - labels.size()
              : 0;
      if (zeros > 0 && rows.size() > (kMaxUnnamedZeros - unnamedZeros) / zeros)
        continue;
      unnamedZeros += zeros * rows.size();
    }

    TarnBayesNet::CPTable& cpt = params.GetCPTable(var);
    cpt.clear();

    std::vector<int> places;
    if (encoder && !rows.empty()) places = LabelPlaces(*encoder, labels);

    // Reused from row to row, so that a row costs no allocation beyond its
    // key and its stored numbers. Numbers are read in place, as Str2Double
    // reads them.
    std::string text;
    std::vector<double> numbers;
    auto read = [](std::string_view entry) {
      return StreamToDouble(entry.data(), entry.data() + entry.size());
    };
    for (size_t r = 0; r < rows.size(); ++r) {
      GetTextContent(rows[r], text);
      SplitEntries(text, entries, lastEntry);
      std::vector<int> key(parentCount, 0);
      numbers.clear();
      for (size_t i = 0; i < entries.size(); ++i) {
        if (i < static_cast<size_t>(parentCount)) {
          if (i < parents.size() && parents[i])
            key[i] = parents[i]->Index(entries[i]);
        } else {
          numbers.push_back(read(entries[i]));
        }
      }
      numbers.push_back(read(lastEntry));

      if (categorical && numbers.size() != labels.size()) {
        // Checked before any entry is made for the row, so that no key
        // holds a row of zeros without its total.
        std::cerr << "\nThe number of categories don't match between "
                     "DataDictionary and CP tables"
                  << std::endl;
        return false;
      }
      std::vector<double> stored;
      if (encoder) {
        stored.assign(places.size() + 1, 0.0);
        for (size_t c = 0; c < places.size(); ++c)
          if (places[c] >= 0) stored[c] = numbers[places[c]];
      } else {
        stored.reserve(numbers.size() + 1);
        stored.assign(numbers.begin(), numbers.end());
        stored.push_back(0.0);
      }
      stored.back() = totals[r];
      cpt.insert_or_assign(std::move(key), std::move(stored));
    }
  }
  return true;
}
