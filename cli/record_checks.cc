/*
 * Opens record data against a network, turns records into evidence and words the messages for data
 * that does not fit. OpenRecords checks the header once; then, for each record, ObserveRecord sets
 * the states found and WeighRecord adds the weights of likelihood columns. ObserveRecord clears
 * the evidence first, so WeighRecord has to follow it for the same record. Without strict, values
 * that are no state gather in an UnknownValues, to be merged in input order and reported.
 * OperandsSwapped stands apart: it peeks at two files to catch a network and data given the wrong
 * way round.
 */
#include "record_checks.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <ostream>
#include <utility>

#include "bnpmml/load.h"
#include "bnpmml/values.h"

namespace bnpmml_cli {

namespace {

// Caps the distinct examples kept per column, in Add and Merge alike, so memory stays bounded
// however many unknown values there are.
constexpr std::size_t kExamples = 3;
constexpr std::size_t kNamesShown = 10;

std::string DelimiterName(char c) {
  if (c == '\t') return "a tab";
  return std::string("'") + c + "'";
}

std::string JoinedHeader(const bnpmml::RecordReader& reader) {
  std::string text;
  for (const std::string& name : reader.Header()) {
    if (!text.empty()) text += reader.Delimiter();
    text += name;
  }
  return text;
}

// Why a header may name no variable: another separator, a first line that
// holds values, or names that differ from the variables'.
std::string NoVariableHint(const bnpmml::RecordReader& reader,
                           const bnpmml::Network& net) {
  // A wrong separator leaves the whole header as one name, so only a header of one name is
  // searched for another separator.
  const std::vector<std::string>& header = reader.Header();
  if (header.size() == 1)
    for (const char c : {';', '\t', '|', ','})
      if (c != reader.Delimiter() && header[0].find(c) != std::string::npos)
        return "; is the file separated by " + DelimiterName(c) +
               "? give --delimiter";
  for (const std::string& name : header)
    for (const bnpmml::Variable& var : net.variables)
      if (std::find(var.states.begin(), var.states.end(), name) !=
          var.states.end())
        return "; its first line holds values such as '" + name +
               "': the file needs a header row naming the variables";
  return "; the names must be the variables' own, case included";
}

}  // namespace

std::unique_ptr<bnpmml::RecordReader> OpenRecords(
    const bnpmml::Network& net, std::istream& in,
    const bnpmml::RecordOptions& options, const char* lead, std::ostream& err,
    const std::string& alsoRead) {
  std::unique_ptr<bnpmml::RecordReader> reader;
  try {
    reader = std::make_unique<bnpmml::RecordReader>(net, in, options);
  } catch (const bnpmml::RecordError& e) {
    err << e.what() << '\n';
    return nullptr;
  }
  std::vector<std::string> strays;
  bool named = false;  // some column names a variable
  const bnpmml::LikelihoodColumns weighed =
      bnpmml::FindLikelihoodColumns(net, reader->Header());
  // Marks the columns that carry a weight for a state; they may name no variable by themselves but
  // are read, so they must not end up among the strays.
  std::vector<char> weighs(reader->Header().size(), 0);
  for (const auto& list : weighed.columns)
    for (const auto& [column, state] : list) weighs[column] = 1;
  for (std::size_t c = 0; c < reader->Header().size(); ++c) {
    // The alsoRead column is neither a stray nor a match: a header with nothing else the network
    // knows still fails below.
    if (reader->VariableOf(c) >= 0 || weighs[c])
      named = true;
    else if (reader->Header()[c] != alsoRead)
      strays.push_back(reader->Header()[c]);
  }
  if (!named) {
    err << lead << reader->Source() << ": the header '" << JoinedHeader(*reader)
        << "' names no variable of the network" << NoVariableHint(*reader, net)
        << '\n';
    return nullptr;
  }
  if (reader->DelimiterGuessed())
    err << lead << reader->Source() << ": read as separated by "
        << DelimiterName(reader->Delimiter())
        << ", since the header names no variable when split at commas\n";
  if (!strays.empty()) {
    err << lead << reader->Source() << ": ignoring "
        << (strays.size() == 1 ? "the column " : "the columns ");
    // Twelve strays print as ten names and " and 2 more".
    for (std::size_t i = 0; i < strays.size() && i < kNamesShown; ++i)
      err << (i ? ", " : "") << strays[i];
    if (strays.size() > kNamesShown)
      err << " and " << strays.size() - kNamesShown << " more";
    err << (strays.size() == 1 ? ", which names no variable\n"
                               : ", which name no variable\n");
  }
  return reader;
}

namespace {

// A file that cannot be opened gives an empty text, since gcount is then 0, and LooksLikeCsv
// answers false for that.
std::string FirstBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(4096, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// A first line with a separator and nothing of XML, JSON or BIF.
bool LooksLikeCsv(const std::string& bytes) {
  const std::string line = bytes.substr(0, bytes.find_first_of("\r\n"));
  return line.find_first_of(",;\t|") != std::string::npos &&
         line.find_first_of("<{") == std::string::npos &&
         line.compare(0, 7, "network") != 0;
}

}  // namespace

bool OperandsSwapped(const std::string& netPath, const std::string& dataPath) {
  if (netPath == "-" || dataPath == "-") return false;
  const std::string data = FirstBytes(dataPath);
  // Both signs are needed: the first file looks like CSV and the second does not. An exception
  // from Sniff on the second then still means that no swap is claimed.
  if (!LooksLikeCsv(FirstBytes(netPath)) || LooksLikeCsv(data)) return false;
  try {
    bnpmml::Sniff(data, dataPath);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool OperandsSwapped(const char* lead, const std::string& netPath,
                     const std::string& dataPath) {
  if (!OperandsSwapped(netPath, dataPath)) return false;
  // The command's name is the lead's second word.
  std::string command(lead);
  // The lead "bnpmml score: " is cut to "bnpmml score", so the usage shown is "bnpmml score
  // NETWORK DATA".
  command = command.substr(0, command.find(':'));
  std::cerr << lead << netPath << " is CSV, not a network; the network "
            << "comes first: " << command << " NETWORK DATA\n";
  return true;
}

// The remaining statuses other than kState count as missing in ObserveRecord without being
// reported.
bool IsUnknown(const bnpmml::ResolvedValue& value) {
  return value.status == bnpmml::ValueStatus::kNoSuchState ||
         value.status == bnpmml::ValueStatus::kOutOfBounds;
}

namespace {

std::string StatesAndNear(const bnpmml::Variable& var, std::string_view text) {
  std::string out = "; its states are " + bnpmml::StateListText(var);
  const std::string near = bnpmml::NearStateText(var, text);
  if (!near.empty()) out += "; " + near;
  return out;
}

}  // namespace

std::string UnknownValueText(const bnpmml::RecordReader& reader,
                             const bnpmml::Network& net,
                             const bnpmml::Record& record, int variable) {
  const bnpmml::Variable& var = net.variables[variable];
  // The variable must have a column in the data, as the result is used directly as an index.
  // Columns count from 0 here and from 1 in the message.
  const int column = reader.ColumnOf(variable);
  const std::string_view text = record.Field(static_cast<std::size_t>(column));
  return reader.Source() + ":" + std::to_string(record.line()) + ": column " +
         std::to_string(column + 1) + " (" + var.name + "): '" +
         std::string(text) + "' is no state of " + var.name +
         StatesAndNear(var, text);
}

bool ObserveRecord(const bnpmml::RecordReader& reader,
                   const bnpmml::Network& net, const bnpmml::Record& record,
                   const std::vector<int>& variables, bool strict,
                   bnpmml::Evidence& evidence, UnknownValues& unknown,
                   std::size_t* missing, std::string* error) {
  evidence.Clear();
  // Whether a cell is a state is as random as the data: the states are
  // gathered without a branch on it, and observed after, unless a value
  // that is no state needs the walk below.
  thread_local std::vector<std::pair<int, int>> states;
  // The vector is reused from record to record within a thread; n never passes the number of
  // variables visited, so this size covers each write below.
  states.resize(variables.size());
  std::size_t n = 0;
  bool unknownSeen = false;
  for (int v : variables) {
    const bnpmml::ResolvedValue& value = record.Value(v);
    // Written whether or not it is a state; n moves on only for a state, so the next write
    // replaces the others. State, missing, state leaves two pairs and n = 2, and *missing grows by
    // 3 - 2 = 1.
    states[n] = {v, value.state};
    n += value.status == bnpmml::ValueStatus::kState;
    unknownSeen |= (value.status == bnpmml::ValueStatus::kNoSuchState) |
                   (value.status == bnpmml::ValueStatus::kOutOfBounds);
  }
  if (!unknownSeen) {
    for (std::size_t i = 0; i < n; ++i)
      evidence.Observe(states[i].first, states[i].second);
    *missing += variables.size() - n;
    return true;
  }
  // Nothing has been observed yet when this walk starts. Under strict, a stop leaves evidence
  // partly filled and *missing partly counted.
  for (int v : variables) {
    const bnpmml::ResolvedValue& value = record.Value(v);
    if (value.status == bnpmml::ValueStatus::kState) {
      evidence.Observe(v, value.state);
      continue;
    }
    const bool unknownValue = IsUnknown(value);
    if (strict && unknownValue) {
      *error = UnknownValueText(reader, net, record, v);
      return false;
    }
    // An unknown value counts as missing too, and is then also kept for the report.
    ++*missing;
    if (!unknownValue) continue;
    const auto column = static_cast<std::size_t>(reader.ColumnOf(v));
    unknown.Add(column, record.Field(column));
  }
  return true;
}

// Counts each value but keeps a text once: x, x, y gives a count of 3 and the examples x and y.
// The text is copied, so the view need not outlive the call.
void UnknownValues::Add(std::size_t column, std::string_view text) {
  Column& c = columns_[column];
  ++c.count;
  if (c.examples.size() < kExamples &&
      std::find(c.examples.begin(), c.examples.end(), text) == c.examples.end())
    c.examples.emplace_back(text);
}

// Both objects must have the same number of columns. Since each side keeps its first distinct
// examples, merging in input order gives the examples a single pass would have kept.
void UnknownValues::Merge(const UnknownValues& later) {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    columns_[i].count += later.columns_[i].count;
    for (const std::string& e : later.columns_[i].examples) {
      if (columns_[i].examples.size() >= kExamples) break;
      if (std::find(columns_[i].examples.begin(), columns_[i].examples.end(),
                    e) == columns_[i].examples.end())
        columns_[i].examples.push_back(e);
    }
  }
}

bool UnknownValues::empty() const {
  return std::all_of(columns_.begin(), columns_.end(),
                     [](const Column& c) { return c.count == 0; });
}

void UnknownValues::Report(const bnpmml::RecordReader& reader,
                           const bnpmml::Network& net, const char* lead,
                           std::ostream& err) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const Column& c = columns_[i];
    // A nonzero count implies at least one example, as Add stores the first text it sees, so
    // front() below is valid.
    if (!c.count) continue;
    const bnpmml::Variable& var = net.variables[reader.VariableOf(i)];
    err << lead << reader.Header()[i] << ": " << c.count
        << (c.count == 1 ? " value is" : " values are") << " no state of "
        << var.name << " (e.g. ";
    for (std::size_t e = 0; e < c.examples.size(); ++e)
      err << (e ? ", '" : "'") << c.examples[e] << "'";
    // The first example that is a state but for case or blanks, if any.
    std::string_view shown = c.examples.front();
    // Only one example gets the spelling hint, so one with a near state is preferred: of 'zzz' and
    // 'hi', with a state HI, it is 'hi'.
    for (const std::string& e : c.examples)
      if (bnpmml::NearState(var, e) >= 0) {
        shown = e;
        break;
      }
    err << ")" << StatesAndNear(var, shown) << '\n';
  }
}

bool WeighRecord(const bnpmml::RecordReader& reader, const bnpmml::Network& net,
                 const bnpmml::LikelihoodColumns& likelihoods,
                 const bnpmml::Record& record, bool strict,
                 bnpmml::Evidence& evidence, std::size_t* missing,
                 std::string* error) {
  // Read only when WeighCells returns false; its column counts from 0, so it indexes the header
  // directly and the message adds 1.
  bnpmml::WeightFault fault;
  if (bnpmml::WeighCells(net, likelihoods, record.Fields(), strict, evidence,
                         missing, &fault))
    return true;
  *error = reader.Source() + ":" + std::to_string(record.line()) + ": column " +
           std::to_string(fault.column + 1) + " (" +
           reader.Header()[fault.column] + "): " + fault.why;
  return false;
}

}  // namespace bnpmml_cli
