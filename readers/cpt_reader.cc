// Restores the conditional probability tables of ConditionalTables.
//
// A table names its P parents and then the variable's category labels in
// `names`; each `row` holds P parent entries and then one number per label.
// Rows are stored under the parents' category indices, with the numbers in
// the variable's own category order and the row's totalN last.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "bn_param_container.h"
#include "bnpmml/bnpmml_parser.h"
#include "numbers.h"
#include "restore_notes.h"
#include "variable_lookup.h"
#include "xml_text.h"

XERCES_CPP_NAMESPACE_USE
using TARNMTD_NAMESPACE::ITarnEncoder;
using TARNMTD_NAMESPACE::ITarnVariable;

namespace {

// A table claiming more parents than this cannot be used: every row's key
// has one position per parent, so a few bytes of parentsNumber could
// otherwise make each row allocate gigabytes; and a sound table with this
// many parents would need at least 2^64 rows.
constexpr int kMaxParents = 64;

// A row of a categorical variable stores one number for every category, 0 for
// those its table's labels do not name. Those zeros cost memory that no text
// of the document pays for: a table of n rows with one label, for a variable
// of n categories, needs 8 * n * n bytes (7 GB from a document of 3 MB). A
// table whose rows would make the tables hold more such zeros than this
// cannot be used.
constexpr size_t kMaxUnnamedZeros = size_t{1} << 22;

// Equal texts. Category names are mostly short and alike at the front ("c0",
// "c1"): compared from the back, and without a call for a short one.
bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  constexpr size_t kShort = 8;
  if (a.size() > kShort) return std::memcmp(a.data(), b.data(), a.size()) == 0;
  for (size_t i = a.size(); i > 0; --i)
    if (a[i - 1] != b[i - 1]) return false;
  return true;
}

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
        if (Same((*texts_)[i], text)) return static_cast<int>(i);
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

// The entry at `p` up to the next ';' into `entry`, and where the next one
// starts: past the ';' and the spaces directly after it. Null when no ';'
// follows, so that the rest is the final entry.
const char* CutEntry(const char* p, const char* end, std::string_view& entry) {
  const void* found = std::memchr(p, ';', static_cast<size_t>(end - p));
  if (!found) return nullptr;
  const char* separator = static_cast<const char*>(found);
  entry = std::string_view(p, static_cast<size_t>(separator - p));
  p = separator + 1;
  while (p != end && *p == ' ') ++p;
  return p;
}

// A text split at ';' into views of it, filled in place so that the row loop
// reuses one vector. The final entry (after the last ';', possibly empty) is
// never a counted one.
void SplitEntries(std::string_view text, std::vector<std::string_view>& counted,
                  std::string_view& last) {
  counted.clear();
  const char* const end = text.data() + text.size();
  const char* begin = text.data();
  std::string_view entry;
  for (const char* next; (next = CutEntry(begin, end, entry)); begin = next)
    counted.push_back(entry);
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
// its text; 0 when nothing matches, with `matched` false. Made once per
// variable for the whole reader, since nothing changes the encoders while
// tables are read, and looked up by map: a parent of n categories named in n
// rows, or in n tables, would otherwise cost n * n steps.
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

  int Count() const { return encoder_.GetCategoryCount(); }

  int Index(std::string_view entry, bool& matched) {
    matched = true;
    // Rows change their first parent fastest, so an entry for any other
    // parent is mostly the one before; the name it matched then is compared
    // first. Only a name found in a list is kept, and a later look-up of the
    // same text finds it there again.
    if (last_.data() && Same(entry, last_)) return lastIndex_;
    if (bins_) {
      const int bin = binFirst_.Find(entry);
      if (bin >= 0) return Remember((*bins_)[bin], bin);
    }
    // An index number stands for itself, whatever it is.
    if (byIndex_) return LeadingInt(entry);
    if (!textsRead_) {
      textsRead_ = true;
      const int count = encoder_.GetCategoryCount();
      for (int c = 0; c < count; ++c)
        texts_.push_back(encoder_.GetCategoryText(c));
      textFirst_ = FirstPositions(texts_);
    }
    const int text = textFirst_.Find(entry);
    matched = text >= 0;
    return matched ? Remember(texts_[text], text) : 0;
  }

 private:
  int Remember(const std::string& name, int index) {
    last_ = name;
    lastIndex_ = index;
    return index;
  }

  const ITarnEncoder& encoder_;
  const std::vector<std::string>* bins_;
  bool byIndex_;
  FirstPositions binFirst_;
  bool textsRead_ = false;
  std::vector<std::string> texts_;
  FirstPositions textFirst_;
  std::string_view last_;  // a name in bins_ or texts_, which never change
  int lastIndex_ = 0;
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

// A row's parent categories into `key` and its numbers into `numbers`, read
// as the text is cut, when nothing in it calls for a note: every parent entry
// present and naming a category, every other entry one number. False
// otherwise, with `key` and `numbers` partly filled.
bool ReadPlainRow(std::string_view text,
                  const std::vector<ParentCategories*>& parents,
                  std::vector<int>& key, std::vector<double>& numbers) {
  const char* p = text.data();
  const char* const end = p + text.size();
  for (size_t i = 0; i < key.size(); ++i) {
    std::string_view entry;
    p = CutEntry(p, end, entry);
    if (!p) return false;
    if (i < parents.size() && parents[i]) {
      bool matched = true;
      key[i] = parents[i]->Index(entry, matched);
      if (!matched) return false;
    }
  }
  for (;;) {
    double value = 0;
    if (!ReadNumberField(p, end, value)) return false;
    numbers.push_back(value);
    if (p == end) return true;
    if (*p != ';') return false;
    ++p;
  }
}

// A number as a note shows it: as short as it reads back.
std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Notes about one table, which all name it. Notes about its rows stop after
// kMostRowNotes, with one more that counts the rest: a broken table of a
// million rows says what is wrong without a million lines.
class TableNotes {
 public:
  TableNotes(const XercesDOMParser* parser, const DOMElement* table,
             std::string name)
      : parser_(parser), table_(table), name_(std::move(name)) {}
  TableNotes(const TableNotes&) = delete;
  TableNotes& operator=(const TableNotes&) = delete;
  ~TableNotes() {
    if (left_ > 0)
      bnpmml::Note(bnpmml::PlaceOf(parser_, table_),
                   Table() + ": " + std::to_string(left_) +
                       " more notes about its rows are left out",
                   bnpmml::NoteKind::kTable, {name_});
  }

  std::string Table() const {
    return "ConditionalTable " + bnpmml::Quoted(name_);
  }

  const std::string& name() const { return name_; }

  void About(std::string text,
             bnpmml::NoteKind kind = bnpmml::NoteKind::kTable) {
    bnpmml::Note(bnpmml::PlaceOf(parser_, table_), Table() + " " + text, kind,
                 {name_});
  }
  void AboutRow(const DOMElement* row, size_t r, const std::string& text) {
    if (shown_ == kMostRowNotes) {
      ++left_;
      return;
    }
    ++shown_;
    bnpmml::Note(bnpmml::PlaceOf(parser_, row),
                 "row " + std::to_string(r + 1) + " of " + Table() + " " + text,
                 bnpmml::NoteKind::kTable, {name_});
  }

 private:
  static constexpr int kMostRowNotes = 10;
  const XercesDOMParser* parser_;
  const DOMElement* table_;
  std::string name_;
  int shown_ = 0;
  long long left_ = 0;
};

// What the reader keeps from table to table: the variables, the tables
// already met, and the zeros for unnamed categories held so far.
struct TablesRead {
  TARNMTD_NAMESPACE::TarnVarList& list;
  const std::map<std::string, std::string>& derived;
  const XercesDOMParser* parser;
  TarnBayesNet::BNParamContainer& params;
  // The first table element of each variable, to name it when a later one
  // replaces it.
  std::unordered_map<int, const DOMElement*> earlier;
  // Node-based, so the places of the tables keep pointing at their entries.
  std::unordered_map<int, ParentCategories> categories;
  // The zeros for unnamed categories that the tables hold, in all and by
  // variable.
  size_t unnamedZeros = 0;
  std::unordered_map<int, size_t> zerosHeld;

  // Directly, then as a derived field's name (an unmapped name is looked up
  // as the empty name). Negative when neither finds a variable.
  int Find(const std::string& name) const {
    return FindDirectOrDerived(list, derived, name, UnmappedName::kLookUpEmpty);
  }
  ParentCategories* CategoriesOf(int parent) {
    if (parent < 0) return nullptr;
    auto known = categories.find(parent);
    if (known == categories.end())
      known = categories.emplace(parent, *list.GetEncoderAt(parent)).first;
    return &known->second;
  }
};

// One ConditionalTable, read in phases: its head, its rows and names
// gathered, the names resolved to parents and labels, the variable's table
// made ready, the labels placed on the categories, then the rows.
class TableReader {
 public:
  TableReader(TablesRead& read, const DOMElement* table, bool noting)
      : read_(read), table_(table) {
    fieldName_ = TranscodeToString(GetAttributeValue(table, "fieldName"));
    if (noting)
      notes_ = std::make_unique<TableNotes>(read.parser, table, fieldName_);
  }

  // False when a row's number count stops the reader.
  bool Read() {
    if (!Head()) return true;
    Gather();
    ResolveNames();
    Prepare();
    PlaceLabels();
    return ReadRows();
  }

 private:
  // The variable and the parent count; false for a table of no variable.
  bool Head() {
    var_ = read_.Find(fieldName_);
    if (var_ < 0) {
      if (notes_)
        notes_->About("names no variable; passed over",
                      bnpmml::NoteKind::kTableElsewhere);
      return false;
    }
    if (const XMLCh* text = GetAttributeValue(table_, "parentsNumber")) {
      int value = 0;
      if (ParseSchemaInt(text, value) && value >= 0)
        parentCount_ = value;
      else if (notes_)
        notes_->About("parentsNumber " +
                      bnpmml::Quoted(TranscodeToString(text)) +
                      " is not a whole number of 0 or more; read as 0");
    }
    // A table the reader cannot use is treated as one without rows: the
    // variable's earlier table is emptied all the same, and every row is
    // still held against the labels, so that a later table replaces an
    // earlier one and a count that does not match stops the reader as it
    // would have. Nothing of it is stored.
    usable_ = parentCount_ <= kMaxParents;
    if (!usable_ && notes_)
      notes_->About("claims " + std::to_string(parentCount_) +
                    " parents, more than the " + std::to_string(kMaxParents) +
                    " a table can have; read as a table without rows, which "
                    "still replaces an earlier one");
    return true;
  }

  // Rows are read once `names` is known, which may follow them.
  void Gather() {
    // Rows first: they are nearly all of the children.
    for (DOMNode* child = table_->getFirstChild(); child;
         child = child->getNextSibling()) {
      if (DOMElement* row = AsNamedElement(u"row", child)) {
        rows_.push_back(row);
        double total = 0;
        if (const XMLCh* text = GetAttributeValue(row, u"totalN"))
          if (!ParseSchemaDouble(text, total) && notes_)
            notes_->AboutRow(row, rows_.size() - 1,
                             "has totalN " +
                                 bnpmml::Quoted(TranscodeToString(text)) +
                                 ", which is no finite number; read as 0");
        totals_.push_back(total);
      } else if (AsNamedElement(u"names", child)) {
        names_ = GetTextContent(child);
      }
    }
  }

  // One place per parent name, in `names` order, resolving against the
  // variable that the name finds, or against none. A row's parent entry is
  // resolved only against the place at its own position, and only when
  // that place holds a variable: an unknown parent never shifts the later
  // entries onto the wrong parent, and entries beyond the named parents
  // are never resolved. Such entries leave their key position at 0.
  void ResolveNames() {
    SplitEntries(names_, entries_, lastEntry_);
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i < static_cast<size_t>(parentCount_)) {
        if (!usable_) continue;
        const int parent = read_.Find(std::string(entries_[i]));
        parents_.push_back(read_.CategoriesOf(parent));
        if (notes_) parentNames_.emplace_back(entries_[i]);
        if (parent < 0 && notes_)
          notes_->About("parent " + bnpmml::Quoted(entries_[i]) +
                        " names no variable; the rows' entries for it are "
                        "passed over");
      } else {
        labels_.emplace_back(entries_[i]);
      }
    }
    labels_.emplace_back(lastEntry_);
    if (notes_ && usable_ &&
        parents_.size() < static_cast<size_t>(parentCount_))
      notes_->About("names " + std::to_string(parents_.size()) +
                    " parents before its labels, where parentsNumber says " +
                    std::to_string(parentCount_) +
                    "; the rows' entries for the others are passed over");
  }

  // The variable's table emptied, and its zeros no longer held.
  void Prepare() {
    const ITarnVariable* variable = read_.list.GetVarAt(var_);
    const int type = variable->GetVariableType();
    categorical_ = type == 2 || type == 3;
    encoder_ = categorical_ ? variable->GetEncoder() : nullptr;
    cpt_ = &read_.params.GetCPTable(var_);
    cpt_->clear();
    heldZeros_ = &read_.zerosHeld[var_];
    read_.unnamedZeros -= *heldZeros_;
    *heldZeros_ = 0;
    if (notes_) {
      auto [first, isFirst] = read_.earlier.emplace(var_, table_);
      if (!isFirst) {
        const bnpmml::Place before =
            bnpmml::PlaceOf(read_.parser, first->second);
        notes_->About("replaces the earlier table of the same variable at " +
                          std::to_string(before.line) + ":" +
                          std::to_string(before.column),
                      bnpmml::NoteKind::kTableElsewhere);
      }
      if (rows_.empty()) notes_->About("has no row; the table is left empty");
    }
  }

  // Which label gives each category's numbers.
  void PlaceLabels() {
    if (!encoder_ || !usable_ || rows_.empty()) return;
    places_ = LabelPlaces(*encoder_, labels_);
    for (int place : places_) zerosPerRow_ += place < 0;
    if (!notes_) return;
    std::vector<bool> used(labels_.size(), false);
    for (size_t c = 0; c < places_.size(); ++c) {
      if (places_[c] >= 0) {
        used[places_[c]] = true;
      } else {
        notes_->About(
            "has no label for category " +
            bnpmml::Quoted(encoder_->GetCategoryText(static_cast<int>(c))) +
            "; its numbers are read as 0");
      }
    }
    for (size_t i = 0; i < labels_.size(); ++i)
      if (!used[i])
        notes_->About("label " + bnpmml::Quoted(labels_[i]) +
                      " names no category of the variable; its numbers are "
                      "passed over");
  }

  // Stops the reader: a row's number count differs from the table's labels.
  bool Mismatch(size_t r, size_t numbers) const {
    if (notes_) {
      bnpmml::Note(bnpmml::PlaceOf(read_.parser, rows_[r]),
                   "The number of categories don't match between "
                   "DataDictionary and CP tables: row " +
                       std::to_string(r + 1) + " of " + notes_->Table() +
                       " has " + std::to_string(numbers) + " numbers for " +
                       std::to_string(labels_.size()) +
                       " labels; its later rows and all later tables are "
                       "not read",
                   bnpmml::NoteKind::kTablesStopped, {notes_->name()});
      return false;
    }
    std::cerr << "\nThe number of categories don't match between "
                 "DataDictionary and CP tables"
              << std::endl;
    return false;
  }

  // A number entry of row r, with a note when it is no number.
  void ReadNumber(size_t r, std::string_view entry) {
    bool whole = false;
    numbers_.push_back(
        StreamToDouble(entry.data(), entry.data() + entry.size(), whole));
    if (notes_ && !whole)
      notes_->AboutRow(rows_[r], r,
                       "has " + bnpmml::Quoted(entry) +
                           ", which is no number; read as " +
                           NumberText(numbers_.back()));
  }

  // The key and numbers of row r. A row with nothing to note is read as it
  // is cut; any other is read again entry by entry, which gives its notes.
  void ReadEntries(size_t r, std::string_view text, std::vector<int>& key) {
    numbers_.clear();
    if (ReadPlainRow(text, parents_, key, numbers_)) return;
    std::fill(key.begin(), key.end(), 0);
    numbers_.clear();
    SplitEntries(text, entries_, lastEntry_);
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i < static_cast<size_t>(parentCount_)) {
        if (i < parents_.size() && parents_[i]) {
          bool matched = true;
          key[i] = parents_[i]->Index(entries_[i], matched);
          if (!matched && notes_)
            notes_->AboutRow(rows_[r], r,
                             "has the parent entry " +
                                 bnpmml::Quoted(entries_[i]) +
                                 ", which names no category of " +
                                 bnpmml::Quoted(parentNames_[i]) +
                                 "; read as the first category");
        }
      } else {
        ReadNumber(r, entries_[i]);
      }
    }
    ReadNumber(r, lastEntry_);
    if (notes_ && entries_.size() < static_cast<size_t>(parentCount_))
      notes_->AboutRow(rows_[r], r,
                       "has " + std::to_string(entries_.size()) +
                           " parent entries for " +
                           std::to_string(parentCount_) +
                           " parents; the others are read as the first "
                           "category");
  }

  bool ReadRows() {
    // Reused from row to row, so that a row costs no allocation beyond its
    // key and its stored numbers. Numbers are read in place, as Str2Double
    // reads them.
    std::string textBuffer;
    // Where each row went, and how many rows a change of the first parent's
    // category spans.
    placed_.reserve(rows_.size());
    stride_ = 1;
    if (!parents_.empty() && parents_[0] && parents_[0]->Count() > 0)
      stride_ = static_cast<size_t>(parents_[0]->Count());
    for (size_t r = 0; r < rows_.size(); ++r) {
      const std::string_view text = GetTextContent(rows_[r], textBuffer);
      if (!usable_) {
        // Every ';' ends an entry: those after the parents' are numbers, and
        // so is the text after the last one.
        const size_t ends =
            static_cast<size_t>(std::count(text.begin(), text.end(), ';'));
        const size_t count = ends > static_cast<size_t>(parentCount_)
                                 ? ends - parentCount_ + 1
                                 : 1;
        if (categorical_ && count != labels_.size()) return Mismatch(r, count);
        continue;
      }
      std::vector<int> key(parentCount_, 0);
      ReadEntries(r, text, key);
      // Checked before any entry is made for the row, so that no key holds
      // a row of zeros without its total.
      if (categorical_ && numbers_.size() != labels_.size())
        return Mismatch(r, numbers_.size());
      Store(r, std::move(key));
    }
    return true;
  }

  // Row r's numbers in category order, with its total, at `key`.
  void Store(size_t r, std::vector<int> key) {
    std::vector<double> stored(encoder_ ? places_.size() + 1
                                        : numbers_.size() + 1);
    if (encoder_) {
      for (size_t c = 0; c < places_.size(); ++c)
        stored[c] = places_[c] >= 0 ? numbers_[places_[c]] : 0.0;
    } else {
      std::copy(numbers_.begin(), numbers_.end(), stored.begin());
    }
    stored.back() = totals_[r];
    TarnBayesNet::CPTable& cpt = *cpt_;
    // Tables list their rows with the first parent's categories changing
    // fastest, so a row's place in the key order is right after the row
    // that came `stride` rows before it (or at the end, for the first
    // ones): tried first, it saves the search. Any other order costs one
    // search as well.
    auto hint = r >= stride_ ? std::next(placed_[r - stride_]) : cpt.end();
    bool fresh = false;
    TarnBayesNet::CPTable::iterator at;
    if ((hint == cpt.end() || key < hint->first) &&
        (hint == cpt.begin() || std::prev(hint)->first < key)) {
      at = cpt.emplace_hint(hint, std::move(key), std::move(stored));
      fresh = true;
    } else {
      std::tie(at, fresh) = cpt.try_emplace(std::move(key), std::move(stored));
    }
    placed_.push_back(at);
    if (!fresh) {
      at->second = std::move(stored);
      if (notes_)
        notes_->AboutRow(rows_[r], r,
                         "repeats the parent categories of an earlier row "
                         "and replaces it");
    } else if (zerosPerRow_ > 0) {
      HoldZeros(r);
    }
  }

  // Only rows that add a key add zeros; one that replaces another holds no
  // more than it did.
  void HoldZeros(size_t r) {
    if (zerosPerRow_ <= kMaxUnnamedZeros - read_.unnamedZeros) {
      read_.unnamedZeros += zerosPerRow_;
      *heldZeros_ += zerosPerRow_;
      return;
    }
    if (notes_)
      notes_->About(
          "would hold more zeros for categories its labels do "
          "not name than a restore stores, from row " +
          std::to_string(r + 1) +
          " on; read as a table without rows, which still "
          "replaces an earlier one");
    // Emptied, this row too; its count has been held against the labels
    // already, and later rows are only counted.
    cpt_->clear();
    read_.unnamedZeros -= *heldZeros_;
    *heldZeros_ = 0;
    usable_ = false;
  }

  TablesRead& read_;
  const DOMElement* table_;
  std::string fieldName_;
  std::unique_ptr<TableNotes> notes_;
  int var_ = -1;
  int parentCount_ = 0;
  bool usable_ = true;
  std::string names_;
  std::vector<const DOMElement*> rows_;
  std::vector<double> totals_;
  std::vector<std::string_view> entries_;
  std::string_view lastEntry_;
  std::vector<ParentCategories*> parents_;
  std::vector<std::string> parentNames_;  // for notes
  std::vector<std::string> labels_;
  bool categorical_ = false;
  const ITarnEncoder* encoder_ = nullptr;
  TarnBayesNet::CPTable* cpt_ = nullptr;
  size_t* heldZeros_ = nullptr;
  std::vector<int> places_;
  size_t zerosPerRow_ = 0;
  std::vector<double> numbers_;
  std::vector<TarnBayesNet::CPTable::iterator> placed_;
  size_t stride_ = 1;
};

}  // namespace

bool BNPMMLParser::ParseCPT(TarnBayesNet::BNParamContainer& params) {
  if (!conditionalTables) {
    bnpmml::Message(std::cerr,
                    "\nParameterLearning specified without required child "
                    "element 'ConditionalTables'",
                    bnpmml::PlaceOfSection(domParser, parameterLearning));
    return false;
  }
  const bool noting = bnpmml::Noting();
  TablesRead read{*varList, derivedFieldMap, domParser, params, {}, {}, 0, {}};
  // Sibling links rather than the child list: the engine's item() and
  // getLength() walk from the first child on every call.
  for (DOMNode* node = conditionalTables->getFirstChild(); node;
       node = node->getNextSibling())
    if (const DOMElement* table = AsNamedElement(u"ConditionalTable", node))
      if (!TableReader(read, table, noting).Read()) return false;
  return true;
}
