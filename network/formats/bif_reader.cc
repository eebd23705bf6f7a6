// BIF 0.15 as bnlearn and pgmpy write it: a PEGTL grammar collects the
// blocks with the byte offset of every token, then the blocks are resolved by
// name (so variables and probability blocks may come in any order) into the
// dense network value. Line and column are worked out only for a message.
#include <fast_float/fast_float.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tao/pegtl.hpp>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bnpmml/formats.h"
#include "failures.h"
#include "table_shape.h"
#include "text_place.h"

namespace bnpmml {

namespace {

namespace pg = tao::pegtl;

// Numbers all tables of one file may hold together (256 MB of doubles): a
// `default` line can ask for a table of any size, so the size is checked
// before anything is allocated.

// What went wrong, at a byte offset of the text.
struct Failure {
  // Counted from the start of the whole text, byte order mark included; ReadBif turns it into a
  // line and column.
  std::size_t at;
  std::string message;
};

// ---------------------------------------------------------------------------
// What the grammar collects.

struct Name {
  // Held without quotes and escapes, so a quoted and a bare spelling of one name compare equal.
  std::string text;
  std::size_t at = 0;
};

// The state count is a view into the text being read, so that text must outlive this record.
struct RawVariable {
  Name name;
  // Set at the `type` keyword; it tells a second type line from the first and exposes a variable
  // that has none.
  bool typed = false;
  std::string_view count;  // the declared state count, as written
  std::size_t countAt = 0;
  std::vector<Name> states;
  std::vector<std::string> properties;
};

// Stores where the entry's keys and values begin but not where they end. The end is the beginning
// of the next entry, or the end of the block's vector for the last one.
struct RawEntry {
  enum class Kind { kRow, kTable, kDefault } kind = Kind::kRow;
  std::size_t at = 0;
  std::size_t keyBegin = 0;    // into RawBlock::keys
  std::size_t valueBegin = 0;  // into RawBlock::values
};

// Keys and values of all lines share two flat vectors. After `(a) 0.1, 0.9;` and `(b) 0.2, 0.8;`
// there are two keys and four values, and the second entry begins at key 1 and value 2.
struct RawBlock {
  Name child;
  std::vector<Name> parents;
  std::vector<Name> keys;
  std::vector<double> values;
  std::vector<RawEntry> entries;
};

// The state handed to the grammar's actions. The last variable or block in its vector is the one
// being read, so actions reach it through back().
struct Raw {
  // Must point at the start of the text before parsing begins, as offsets are differences from it.
  const char* base = nullptr;
  bool haveNetwork = false;
  Name network;
  std::vector<std::string> networkProperties;
  std::vector<RawVariable> variables;
  std::vector<RawBlock> blocks;
  // Tells the shared property rule which kind of block it is in.
  enum class Context {
    kNetwork,
    kVariable,
    kProbability
  } context = Context::kNetwork;

  template <typename Input>
  std::size_t At(const Input& in) const {
    return static_cast<std::size_t>(in.begin() - base);
  }
};

// ---------------------------------------------------------------------------
// Grammar. Names are bare words or quoted; a bare word stops at a blank, a
// separator, a quote or the start of a comment, so `<5`, `>=7.5` and
// `Asy/Patch` read as they are written.

namespace grammar {

// A single slash belongs to a word, but `a//b` ends the word after `a`.
struct comment_start : pg::sor<pg::two<'/'>, pg::string<'/', '*'>> {};
// Ends at a line break or the end of the text, so a comment on an unfinished last line still
// matches.
struct line_comment : pg::seq<pg::two<'/'>, pg::until<pg::eolf>> {};
struct comment_end : pg::until<pg::string<'*', '/'>> {};
// Once the opening is read there is no way back: a missing end raises an error instead of letting
// the slash be tried as something else.
struct block_comment : pg::if_must<pg::string<'/', '*'>, comment_end> {};
struct blank : pg::sor<pg::plus<pg::space>, line_comment, block_comment> {};
struct sp : pg::star<blank> {};

struct word_char
    : pg::seq<pg::not_at<comment_start>,
              pg::not_one<' ', '\t', '\n', '\r', '\v', '\f', ',', ';', '{', '}',
                          '(', ')', '[', ']', '|', '"'>> {};
struct bare : pg::plus<word_char> {};
struct quote_end : pg::one<'"'> {};
// A backslash is taken together with the character after it, so an escaped quote doesn't end the
// name. NameText relies on this pairing.
struct quoted_char
    : pg::sor<pg::seq<pg::one<'\\'>, pg::any>, pg::not_one<'"', '\\'>> {};
struct quoted : pg::if_must<pg::one<'"'>, pg::star<quoted_char>, quote_end> {};
struct name : pg::sor<quoted, bare> {};

// The look-ahead makes the keyword a whole word, so `table1` is not read as `table` followed by a
// number.
template <char... C>
struct keyword : pg::seq<pg::string<C...>, pg::not_at<word_char>> {};
struct kw_network : keyword<'n', 'e', 't', 'w', 'o', 'r', 'k'> {};
struct kw_variable : keyword<'v', 'a', 'r', 'i', 'a', 'b', 'l', 'e'> {};
struct kw_probability
    : keyword<'p', 'r', 'o', 'b', 'a', 'b', 'i', 'l', 'i', 't', 'y'> {};
struct kw_property : keyword<'p', 'r', 'o', 'p', 'e', 'r', 't', 'y'> {};
struct kw_type : keyword<'t', 'y', 'p', 'e'> {};
struct kw_discrete : keyword<'d', 'i', 's', 'c', 'r', 'e', 't', 'e'> {};
struct kw_table : keyword<'t', 'a', 'b', 'l', 'e'> {};
struct kw_default : keyword<'d', 'e', 'f', 'a', 'u', 'l', 't'> {};

struct digits : pg::plus<pg::digit> {};
struct exponent
    : pg::seq<pg::one<'e', 'E'>, pg::opt<pg::one<'+', '-'>>, digits> {};
// Accepts `1`, `1.`, `1.5` and `.5`, each with an optional exponent.
struct decimal
    : pg::seq<
          pg::sor<pg::seq<digits, pg::opt<pg::one<'.'>, pg::star<pg::digit>>>,
                  pg::seq<pg::one<'.'>, digits>>,
          pg::opt<exponent>> {};
// The longer spelling must come before `inf`: the first match wins, and `inf` would leave `inity`
// behind for the word check in number to reject.
struct special : pg::sor<pg::istring<'n', 'a', 'n'>,
                         pg::istring<'i', 'n', 'f', 'i', 'n', 'i', 't', 'y'>,
                         pg::istring<'i', 'n', 'f'>> {};
// The look-ahead rejects a number that runs into other characters, such as `0.5x`, instead of
// taking its first part.
struct number : pg::seq<pg::opt<pg::one<'+', '-'>>, pg::sor<decimal, special>,
                        pg::not_at<word_char>> {};
// Decides, without consuming anything, whether a number follows blanks with no comma. Words such
// as `nan` don't pass here, so after another number they need a comma.
struct number_start : pg::at<pg::sor<pg::digit, pg::one<'+', '-', '.'>>> {};
// Commas between numbers are optional, as older writers leave them out.
struct values
    : pg::seq<pg::must<number>,
              pg::star<sp, pg::sor<pg::if_must<pg::one<','>, sp, number>,
                                   pg::if_must<number_start, number>>>> {};
// A type of its own, though it matches the same character as type_end, because error messages and
// actions are chosen by rule type. The other one-character rules are split for the same reason.
struct values_end : pg::one<';'> {};

// Taken raw up to the next semicolon, with line breaks and comment marks kept as text.
struct property_text : pg::star<pg::not_one<';'>> {};
struct property_end : pg::one<';'> {};
struct property : pg::if_must<kw_property, property_text, property_end> {};

struct network_name : name {};
struct network_open : pg::one<'{'> {};
struct network_close : pg::one<'}'> {};
struct network_block
    : pg::if_must<kw_network, sp, network_name, sp, network_open, sp,
                  pg::star<property, sp>, network_close> {};

struct variable_name : name {};
struct variable_open : pg::one<'{'> {};
struct variable_close : pg::one<'}'> {};
struct state_count : digits {};
struct count_open : pg::one<'['> {};
struct count_close : pg::one<']'> {};
struct states_open : pg::one<'{'> {};
struct state_name : name {};
struct states_close : pg::one<'}'> {};
struct type_end : pg::one<';'> {};
// More names of a list, each after a comma or, as older files have them,
// after blanks alone.
template <typename Item>
struct more : pg::star<sp, pg::sor<pg::if_must<pg::one<','>, sp, Item>, Item>> {
};
// An empty list matches too; whether it is right is settled later, when the listed states are
// compared with the declared count.
struct state_list : pg::opt<state_name, more<state_name>> {};
// The parts must come in this order. After the keyword a mismatch raises an error at once, so a
// half-read type line is never tried as a property.
struct type_line : pg::if_must<kw_type, sp, kw_discrete, sp, count_open, sp,
                               state_count, sp, count_close, sp, states_open,
                               sp, state_list, sp, states_close, sp, type_end> {
};
// Type lines and properties may be mixed in any order. That there is exactly one type line is
// enforced by the kw_type action and by Resolver::AddVariable.
struct variable_block
    : pg::if_must<kw_variable, sp, variable_name, sp, variable_open, sp,
                  pg::star<pg::sor<type_line, property>, sp>, variable_close> {
};

struct child_name : name {};
struct parent_name : name {};
struct key_name : name {};
struct header_open : pg::one<'('> {};
struct parents_close : pg::one<')'> {};
// `( X | A, B )`, or `( X A B )` as older files write it.
struct header_rest
    : pg::sor<
          pg::if_must<pg::one<'|'>, sp, parent_name, more<parent_name>, sp,
                      parents_close>,
          pg::seq<pg::opt<parent_name, more<parent_name>>, sp, pg::one<')'>>> {
};
struct body_open : pg::one<'{'> {};
struct body_close : pg::one<'}'> {};
struct row_open : pg::one<'('> {};
struct key_close : pg::one<')'> {};
// The keys are optional, so a variable without parents may write its row as `() 0.2, 0.8;`.
struct row : pg::if_must<row_open, sp, pg::opt<key_name, more<key_name>>, sp,
                         key_close, sp, values, sp, values_end> {};
struct table_line : pg::if_must<kw_table, sp, values, sp, values_end> {};
struct default_line : pg::if_must<kw_default, sp, values, sp, values_end> {};
// The kinds of line may be mixed and repeated here; limits on repeats and on their order are
// applied when the table is built.
struct probability_block
    : pg::if_must<
          kw_probability, sp, header_open, sp, child_name, sp, header_rest, sp,
          body_open, sp,
          pg::star<pg::sor<row, table_line, default_line, property>, sp>,
          body_close> {};

struct file_end : pg::eof {};
// Editors on some systems open a UTF-8 file with a byte order mark.
struct byte_order_mark : pg::string<'\xEF', '\xBB', '\xBF'> {};
// The repetition stops quietly at the first thing that is no block. The final must then raises an
// error there, where the rest of the text would otherwise go unread.
struct file
    : pg::seq<
          pg::opt<byte_order_mark>, sp,
          pg::star<pg::sor<network_block, variable_block, probability_block>,
                   sp>,
          pg::must<file_end>> {};

// The message of a rule that must match, saying what was expected there.
template <typename Rule>
inline constexpr const char* kExpected = "syntax error";
// Chosen by the type of the rule that failed, so a new rule under a must needs its own message or
// it falls back to "syntax error".
template <>
inline constexpr const char* kExpected<comment_end> = "unterminated comment";
template <>
inline constexpr const char* kExpected<quote_end> = "unterminated quoted name";
template <>
inline constexpr const char* kExpected<number> = "expected a number";
template <>
inline constexpr const char* kExpected<values_end> = "expected ',' or ';'";
template <>
inline constexpr const char* kExpected<property_end> =
    "expected ';' after the property";
template <>
inline constexpr const char* kExpected<network_name> =
    "expected the network's name";
template <>
inline constexpr const char* kExpected<network_open> = "expected '{'";
// The repetition before a closing brace ends without an error, so this message names what that
// repetition would have taken as well as the brace. The other block endings do the same.
template <>
inline constexpr const char* kExpected<network_close> =
    "expected 'property' or '}'";
template <>
inline constexpr const char* kExpected<variable_name> =
    "expected a variable name";
template <>
inline constexpr const char* kExpected<variable_open> = "expected '{'";
template <>
inline constexpr const char* kExpected<variable_close> =
    "expected 'type', 'property' or '}'";
template <>
inline constexpr const char* kExpected<kw_discrete> =
    "expected 'discrete' (only discrete variables are read)";
template <>
inline constexpr const char* kExpected<count_open> = "expected '['";
template <>
inline constexpr const char* kExpected<state_count> =
    "expected the number of states";
template <>
inline constexpr const char* kExpected<count_close> = "expected ']'";
template <>
inline constexpr const char* kExpected<states_open> = "expected '{'";
// Raised after a comma, as in `{ a, }`; elsewhere a state name is optional.
template <>
inline constexpr const char* kExpected<state_name> = "expected a state name";
template <>
inline constexpr const char* kExpected<states_close> = "expected ',' or '}'";
template <>
inline constexpr const char* kExpected<type_end> = "expected ';'";
template <>
inline constexpr const char* kExpected<header_open> = "expected '('";
template <>
inline constexpr const char* kExpected<child_name> = "expected a variable name";
template <>
inline constexpr const char* kExpected<parent_name> = "expected a parent name";
template <>
inline constexpr const char* kExpected<parents_close> = "expected ',' or ')'";
// Raised when neither form of the header fits. The form with a bar reports its own errors once the
// bar is read.
template <>
inline constexpr const char* kExpected<header_rest> = "expected '|' or ')'";
template <>
inline constexpr const char* kExpected<body_open> = "expected '{'";
template <>
inline constexpr const char* kExpected<body_close> =
    "expected '(', 'table', 'default', 'property' or '}'";
template <>
inline constexpr const char* kExpected<key_name> = "expected a state name";
template <>
inline constexpr const char* kExpected<key_close> = "expected ',' or ')'";
template <>
inline constexpr const char* kExpected<file_end> =
    "expected 'network', 'variable' or 'probability'";

// Replaces PEGTL's own parse error by a Failure, so that errors of the grammar and of the resolver
// leave by the same path.
template <typename Rule>
struct control : pg::normal<Rule> {
  template <typename Input, typename... States>
  [[noreturn]] static void raise(const Input& in, Raw& raw, States&&...) {
    const auto at = static_cast<std::size_t>(in.current() - raw.base);
    if constexpr (std::is_same_v<Rule, number>) {
      // Name the word that stands where a number should, such as "0.5x".
      std::string word;
      // The limit of 40 characters keeps a long run of text out of the message.
      for (const char* c = in.current(); c != in.end() && word.size() < 40;
           ++c) {
        // These are the blanks, separators and quote that end a bare word in word_char; the two
        // lists belong together.
        if (std::string_view(" \t\n\r\v\f,;{}()[]|\"").find(*c) !=
            std::string_view::npos)
          break;
        word += *c;
      }
      // The word is empty if a separator stands here, as in `(a) ;`, and then the general message
      // below is used.
      if (!word.empty()) throw Failure{at, "not a number: '" + word + "'"};
    }
    throw Failure{at, kExpected<Rule>};
  }
};

// ---------------------------------------------------------------------------
// Actions: each token goes where its rule says.

std::string NameText(std::string_view text) {
  // A bare name is kept as written, backslashes included, since escapes count only between quotes.
  if (text.empty() || text.front() != '"') return std::string(text);
  std::string out;
  out.reserve(text.size());
  // Between the quotes a backslash takes the next character as it is.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    // The grammar has matched each backslash with a character after it, so this step can't reach
    // the closing quote. `"a\"b"` becomes `a"b`.
    if (text[i] == '\\') ++i;
    out += text[i];
  }
  return out;
}

std::string Trimmed(std::string_view text) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  // Text of blanks alone gives an empty string; without this return, substr would throw on the
  // position npos.
  if (first == std::string_view::npos) return std::string();
  const std::size_t last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

// Rules without a specialisation below do nothing. An action runs as soon as its rule matches and
// can't be undone, so tokens are stored only where the grammar will not go back and try another
// reading.
template <typename Rule>
struct action : pg::nothing<Rule> {};

template <>
struct action<kw_network> {
  template <typename Input>
  static void apply(const Input& in, Raw& raw) {
    // Hooked to the keyword, so a second block is refused before its name can overwrite the first.
    if (raw.haveNetwork) throw Failure{raw.At(in), "a second network block"};
    raw.haveNetwork = true;
    raw.context = Raw::Context::kNetwork;
  }
};

template <>
struct action<network_name> {
  template <typename Input>
  static void apply(const Input& in, Raw& raw) {
    // For a quoted name the offset is that of the opening quote.
    raw.network = Name{NameText(in.string_view()), raw.At(in)};
  }
};

template <>
struct action<property_text> {
  template <typename Input>
  static void apply(const Input& in, Raw& raw) {
    // Properties of probability blocks have no field to go to.
    if (raw.context == Raw::Context::kNetwork)
      raw.networkProperties.push_back(Trimmed(in.string_view()));
    else if (raw.context == Raw::Context::kVariable)
      raw.variables.back().properties.push_back(Trimmed(in.string_view()));
  }
};

template <>
struct action<variable_name> {
  template <typename Input>
  static void apply(const Input& in, Raw& raw) {
    // Opens the record that the type, state and property actions fill. The grammar puts the name
    // first, so back() is this variable for the rest of its block.
    raw.variables.emplace_back();
    raw.variables.back().name = Name{NameText(in.string_view()), raw.At(in)};
    raw.context = Raw::Context::kVariable;
  }
};

template <>
struct action<kw_type> {
  template <typename Input>
  static void apply(const Input& in, Raw& raw) {
    RawVariable& v = raw.variables.back();
    // Without this check the states of a second type line would be appended to those of the first.
    if (v.typed)
      throw Failure{raw.At(in),
                    "a second type for variable '" + v.name.text + "'"};
    v.typed = true;
  }
};

template <>
struct action<state_count> {
  template <typename Input>
  static void apply(const Input& in, Raw& raw) {
    raw.variables.back().count = in.string_view();
    raw.variables.back().countAt = raw.At(in);
  }
};

template <>
struct action<state_name> {
  template <typename Input>
  static void apply(const Input& in, Raw& raw) {
    raw.variables.back().states.push_back(
        Name{NameText(in.string_view()), raw.At(in)});
  }
};

template <>
struct action<child_name> {
  template <typename Input>
  static void apply(const Input& in, Raw& raw) {
    // Parents, keys, entries and values that follow all go to this record, until the next child
    // name opens another.
    raw.blocks.emplace_back();
    raw.blocks.back().child = Name{NameText(in.string_view()), raw.At(in)};
    raw.context = Raw::Context::kProbability;
  }
};

template <>
struct action<parent_name> {
  template <typename Input>
  static void apply(const Input& in, Raw& raw) {
    raw.blocks.back().parents.push_back(
        Name{NameText(in.string_view()), raw.At(in)});
  }
};

template <>
struct action<key_name> {
  template <typename Input>
  static void apply(const Input& in, Raw& raw) {
    raw.blocks.back().keys.push_back(
        Name{NameText(in.string_view()), raw.At(in)});
  }
};

// Must run on the token that opens a line, before any key or value of that line is stored: the
// vector sizes at that moment are the line's beginnings.
template <RawEntry::Kind kind>
struct entry_start {
  template <typename Input>
  static void apply(const Input& in, Raw& raw) {
    RawBlock& b = raw.blocks.back();
    b.entries.push_back(
        RawEntry{kind, raw.At(in), b.keys.size(), b.values.size()});
  }
};
template <>
struct action<row_open> : entry_start<RawEntry::Kind::kRow> {};
template <>
struct action<kw_table> : entry_start<RawEntry::Kind::kTable> {};
template <>
struct action<kw_default> : entry_start<RawEntry::Kind::kDefault> {};

template <>
struct action<number> {
  template <typename Input>
  static void apply(const Input& in, Raw& raw) {
    const char* first = in.begin();
    // fast_float takes a minus but not a plus.
    if (*first == '+') ++first;
    double value = 0;
    const auto result = fast_float::from_chars(first, in.end(), value);
    // The whole token must be used up, so a number read in part is refused like one that can't be
    // read.
    if (result.ec != std::errc() || result.ptr != in.end())
      throw Failure{raw.At(in), "not a number: '" + in.string() + "'"};
    raw.blocks.back().values.push_back(value);
  }
};

}  // namespace grammar

// ---------------------------------------------------------------------------
// Resolution into the network value.

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// Saturating, so that a product too large for the type still compares as
// too large.
std::size_t Times(std::size_t a, std::size_t b) {
  // Compares by division so that the check itself can't overflow, with zero ruled out first. In 64
  // bits, 2^40 times 2^40 gives the largest value instead of wrapping to 0.
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a)
    return std::numeric_limits<std::size_t>::max();
  return a * b;
}

std::string CountText(std::size_t n) {
  // The largest value stands for a saturated product, whose true size is unknown, so the text
  // gives it as a lower bound.
  if (n == std::numeric_limits<std::size_t>::max())
    return "more than " + std::to_string(n);
  return std::to_string(n);
}

// Builds the network in two passes: all variables first, then the probability blocks, so that a
// block can name parents declared after it. Names become positions in net.variables, and
// stateIndex_ and parentOf_ use the same positions. It moves strings out of the Raw it refers to,
// so Run is good for one call.
class Resolver {
 public:
  explicit Resolver(Raw& raw) : raw_(raw) {}

  Network Run() {
    Network net;
    net.settingsGiven = false;  // BIF has no build settings
    // bnlearn names a network without a name "unknown".
    if (raw_.haveNetwork && raw_.network.text != "unknown")
      net.name = raw_.network.text;
    net.properties = std::move(raw_.networkProperties);
    for (RawVariable& rv : raw_.variables) AddVariable(net, rv);
    // Sized once all variables are known. The mark -1 equals no child, so no parent counts as
    // listed yet.
    parentOf_.assign(net.variables.size(), -1);
    // Serves to find a second block for a variable. A variable with no block passes unnoticed and
    // keeps no parents and no table.
    std::vector<const RawBlock*> blockOf(net.variables.size(), nullptr);
    for (const RawBlock& block : raw_.blocks) {
      const int v = Lookup(block.child);
      if (v < 0)
        throw Failure{block.child.at, "probability of an undeclared variable " +
                                          Quoted(block.child.text)};
      if (blockOf[v] != nullptr)
        throw Failure{block.child.at, "a second probability block for " +
                                          Quoted(block.child.text)};
      blockOf[v] = &block;
      // Must come before the arcs are added, since it fills in the parents they are made from.
      AddTable(net, v, block);
      // The arcs as the blocks give them.
      for (int p : net.variables[v].parents) net.arcs.push_back(Arc{p, v});
    }
    return net;
  }

 private:
  int Lookup(const Name& name) const {
    auto it = index_.find(name.text);
    return it == index_.end() ? -1 : it->second;
  }

  void AddVariable(Network& net, RawVariable& rv) {
    if (!rv.typed)
      throw Failure{rv.name.at,
                    "variable " + Quoted(rv.name.text) + " has no type line"};
    // The position stored is the one the variable takes at the end of this method, so nothing may
    // be added to net.variables in between.
    if (!index_.emplace(rv.name.text, static_cast<int>(net.variables.size()))
             .second)
      throw Failure{rv.name.at,
                    "variable " + Quoted(rv.name.text) + " declared twice"};
    std::unordered_map<std::string, int> states;
    Variable var;
    var.name = rv.name.text;
    for (Name& state : rv.states) {
      if (!states.emplace(state.text, static_cast<int>(var.states.size()))
               .second)
        throw Failure{state.at, "state " + Quoted(state.text) + " of " +
                                    Quoted(rv.name.text) + " listed twice"};
      // The map has its own copy of the name by now, so the text can be moved.
      var.states.push_back(std::move(state.text));
    }
    // Compared as text, so that a count of any length is read safely.
    const std::string listed = std::to_string(var.states.size());
    std::string_view declared = rv.count;
    // Leading zeros are dropped but one digit is kept: `002` becomes `2`, and `0` stays `0`.
    while (declared.size() > 1 && declared.front() == '0')
      declared.remove_prefix(1);
    if (declared != listed)
      throw Failure{rv.countAt, "variable " + Quoted(rv.name.text) +
                                    " declares " + std::string(rv.count) +
                                    " states and lists " + listed};
    var.properties = std::move(rv.properties);
    // Pushed together with the variable, to keep both vectors in step.
    stateIndex_.push_back(std::move(states));
    net.variables.push_back(std::move(var));
  }

  // Checks the parents and the table's size before allocating, then applies the lines in file
  // order and the default last. The reference to the variable stays valid because no variable is
  // added while blocks are resolved.
  void AddTable(Network& net, int v, const RawBlock& block) {
    Variable& var = net.variables[v];
    for (const Name& parent : block.parents) {
      const int p = Lookup(parent);
      if (p < 0)
        throw Failure{parent.at, "parent " + Quoted(parent.text) + " of " +
                                     Quoted(var.name) +
                                     " is not a declared variable"};
      // Marked with the child, so that a long header costs no more than
      // its length.
      if (parentOf_[p] == v)
        throw Failure{parent.at, "parent " + Quoted(parent.text) + " of " +
                                     Quoted(var.name) + " listed twice"};
      parentOf_[p] = v;
      var.parents.push_back(p);
    }
    // A block without a line of numbers is no table: only its parents.
    if (block.entries.empty()) return;

    const std::size_t states = var.states.size();
    // Starts at 1, so a variable without parents has one row. Parents of 2 and 3 states give 6
    // rows, and a child of 4 states then needs 24 cells.
    std::size_t rows = 1;
    for (int p : var.parents)
      rows = Times(rows, net.variables[p].states.size());
    const std::size_t cells = Times(rows, states);
    if (cells > kMostTableCells)
      throw Failure{block.child.at, "the table of " + Quoted(var.name) +
                                        " would hold " + CountText(cells) +
                                        " numbers, more than the limit of " +
                                        std::to_string(kMostTableCells)};
    // The total never exceeds the limit, so the subtraction can't wrap. Adding first could
    // overflow if the limit were near the type's maximum.
    if (cells > kMostTableCells - cells_)
      throw Failure{block.child.at,
                    "the tables would hold " + std::to_string(cells_ + cells) +
                        " numbers in all with " + Quoted(var.name) +
                        ", more than the limit of " +
                        std::to_string(kMostTableCells)};
    cells_ += cells;

    Table& table = var.table;
    table.present = true;
    table.rows = rows;
    // A cell that no line fills stays NaN, and its row keeps 0 in `given`, so a missing row can be
    // told from a row of zeros.
    table.probabilities.assign(cells, std::numeric_limits<double>::quiet_NaN());
    table.totalN.assign(rows, 0.0);
    table.countsGiven = false;
    table.given.assign(rows, 0);

    const RawEntry* fallback = nullptr;
    std::size_t fallbackCount = 0;
    for (std::size_t e = 0; e < block.entries.size(); ++e) {
      const RawEntry& entry = block.entries[e];
      const bool last = e + 1 == block.entries.size();
      // Entries lie in file order, so a line's keys and values end where the next line's begin.
      const std::size_t keyEnd =
          last ? block.keys.size() : block.entries[e + 1].keyBegin;
      const std::size_t valueEnd =
          last ? block.values.size() : block.entries[e + 1].valueBegin;
      const std::size_t count = valueEnd - entry.valueBegin;
      const double* numbers = block.values.data() + entry.valueBegin;
      switch (entry.kind) {
        case RawEntry::Kind::kRow:
          AddRow(net, v, block, entry, keyEnd, numbers, count);
          break;
        case RawEntry::Kind::kTable:
          AddWholeTable(net, v, entry, numbers, count);
          break;
        case RawEntry::Kind::kDefault:
          if (fallback != nullptr)
            throw Failure{entry.at,
                          "a second default line for " + Quoted(var.name)};
          if (count != states)
            throw Failure{entry.at, "default line of " + Quoted(var.name) +
                                        " holds " + std::to_string(count) +
                                        " probabilities, " + Quoted(var.name) +
                                        " has " + std::to_string(states) +
                                        " states"};
          // Only remembered here, because rows further down may still claim their place.
          fallback = &entry;
          fallbackCount = count;
          break;
      }
    }
    // The default fills whatever no row named, wherever it stood.
    if (fallback != nullptr) {
      const double* numbers = block.values.data() + fallback->valueBegin;
      for (std::size_t r = 0; r < rows; ++r) {
        if (table.given[r]) continue;
        for (std::size_t s = 0; s < fallbackCount; ++s)
          table.probabilities[r * states + s] = numbers[s];
        table.given[r] = 1;
      }
    }
  }

  void AddRow(Network& net, int v, const RawBlock& block, const RawEntry& entry,
              std::size_t keyEnd, const double* numbers, std::size_t count) {
    Variable& var = net.variables[v];
    const std::size_t keyCount = keyEnd - entry.keyBegin;
    // This check also keeps the parent index in the loop below within range.
    if (keyCount != var.parents.size())
      throw Failure{entry.at,
                    "row of " + Quoted(var.name) + " names " +
                        std::to_string(keyCount) +
                        (keyCount == 1 ? " state" : " states") + " for " +
                        std::to_string(var.parents.size()) +
                        (var.parents.size() == 1 ? " parent" : " parents")};
    std::size_t row = 0;
    for (std::size_t k = 0; k < keyCount; ++k) {
      const Name& key = block.keys[entry.keyBegin + k];
      const int p = var.parents[k];
      const auto& states = stateIndex_[p];
      auto it = states.find(key.text);
      if (it == states.end())
        throw Failure{key.at, "unknown state " + Quoted(key.text) + " of " +
                                  Quoted(net.variables[p].name) +
                                  " in a row of " + Quoted(var.name)};
      // Builds the row number as mixed-radix digits with the last parent fastest. For parents of 2
      // and 3 states, keys at positions 1 and 2 give 0 * 2 + 1 = 1, then 1 * 3 + 2 = 5, the last
      // of 6 rows.
      row = row * net.variables[p].states.size() +
            static_cast<std::size_t>(it->second);
    }
    const std::size_t states = var.states.size();
    if (count != states)
      throw Failure{entry.at, "row of " + Quoted(var.name) + " holds " +
                                  std::to_string(count) + " probabilities, " +
                                  Quoted(var.name) + " has " +
                                  std::to_string(states) + " states"};
    Table& table = var.table;
    // Also refuses a row that follows a table line, since that line marks all rows as given.
    if (table.given[row])
      throw Failure{entry.at, "a second row for the same parent states of " +
                                  Quoted(var.name)};
    for (std::size_t s = 0; s < states; ++s)
      table.probabilities[row * states + s] = numbers[s];
    table.given[row] = 1;
  }

  // With parents, all parent combinations for the first state, then for the
  // second (the last parent fastest): the order pgmpy reads it in.
  void AddWholeTable(Network& net, int v, const RawEntry& entry,
                     const double* numbers, std::size_t count) {
    Variable& var = net.variables[v];
    Table& table = var.table;
    const std::size_t states = var.states.size();
    const std::size_t cells = table.rows * states;
    // The transposition below reads as many numbers as there are cells, so the counts must agree
    // first.
    if (count != cells)
      throw Failure{entry.at, "table of " + Quoted(var.name) + " holds " +
                                  std::to_string(count) + " probabilities, " +
                                  std::to_string(cells) + " expected"};
    // A row before the table line would be overwritten, so it is refused; a second table line is
    // caught the same way.
    for (std::size_t r = 0; r < table.rows; ++r)
      if (table.given[r])
        throw Failure{entry.at, "a table line for " + Quoted(var.name) +
                                    " after rows of it"};
    // The file runs through the rows within a state, the table through the states within a row.
    // With 2 states and 3 rows, state 1 of row 1 is read from index 1 * 3 + 1 = 4 and stored at 1
    // * 2 + 1 = 3.
    for (std::size_t s = 0; s < states; ++s)
      for (std::size_t r = 0; r < table.rows; ++r)
        table.probabilities[r * states + s] = numbers[s * table.rows + r];
    // With all rows marked, a default line finds nothing left to fill.
    table.given.assign(table.rows, 1);
  }

  Raw& raw_;
  std::unordered_map<std::string, int> index_;
  std::vector<std::unordered_map<std::string, int>> stateIndex_;
  std::vector<int> parentOf_;  // per variable: the child last seen naming it
  // Cells granted to tables so far in this file, kept at or below kMostTableCells.
  std::size_t cells_ = 0;
};

}  // namespace

Network ReadBif(const std::string& text, const std::string& source) {
  Raw raw;
  raw.base = text.data();
  try {
    // With lazy tracking PEGTL doesn't count lines while it parses; positions come from byte
    // offsets instead.
    pg::memory_input<pg::tracking_mode::lazy> in(text.data(), text.size(),
                                                 source);
    // The result needs no check: the rule ends in a must, so it either matches to the end of the
    // text or throws.
    pg::parse<grammar::file, grammar::action, grammar::control>(in, raw);
    return Resolver(raw).Run();
  } catch (const Failure& failure) {
    // Failures of the grammar and of the resolver both arrive here, with offsets into the same
    // text.
    const auto [line, column] = LineColumn(text, failure.at);
    throw LoadError(LoadError::Kind::kUnreadable, source, line, column,
                    failure.message);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(source);
  }
}

}  // namespace bnpmml
