// Loading a network from any format the project reads, with the format told
// by the content.
#ifndef BNPMML_NETWORK_LOAD_H_
#define BNPMML_NETWORK_LOAD_H_

#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bnpmml/network.h"
#include "bnpmml/network_export.h"

namespace bnpmml {

enum class Format {
  kDetect,  // reading only: sniffed from the content
  kPmml,
  kBif,
  kXmlBif,
  kJson,
  kDot,  // writing only
  kSvg,  // writing only
  kPng,  // writing only
  // The PMML standard's own models: BayesianNetworkModel, NaiveBayesModel.
  kPmmlBn,
  kPmmlNb,
};

// "pmml", "bif", "xmlbif", "json", "dot", "svg", "png", "pmml-bn",
// "pmml-nb".
BNPMML_NETWORK_EXPORT const char* FormatName(Format format);
// By name as above, or kDetect for an unknown name.
BNPMML_NETWORK_EXPORT Format FormatFromName(const std::string& name);
// By a path's extension (.pmml, .bif, .xml/.xmlbif, .json, .dot, .svg,
// .png), or kDetect. A .pmml path is this project's vocabulary: the
// standard's models are chosen by name.
BNPMML_NETWORK_EXPORT Format FormatFromPath(const std::string& path);

// Why a load gave no network.
class BNPMML_NETWORK_EXPORT LoadError : public std::runtime_error {
 public:
  enum class Kind {
    kUnreadable,   // cannot open, not a text file, not well-formed: exit 2
    kNotANetwork,  // read, but holds no network (e.g. root not PMML): exit 1
  };
  // `what()` is the whole line: "SOURCE:LINE:COLUMN: MESSAGE", or
  // "SOURCE: MESSAGE" when there is no place.
  LoadError(Kind kind, std::string source, int line, int column,
            std::string message);
  Kind kind() const { return kind_; }
  const std::string& source() const { return source_; }
  int line() const { return line_; }  // from 1; 0 when none
  // From 1, in characters (not bytes; a byte order mark takes none) in
  // every format; 0 when none.
  int column() const { return column_; }
  const std::string& message() const { return message_; }

 private:
  Kind kind_;
  std::string source_;
  int line_;
  int column_;
  std::string message_;
};

// Why a writer gave no output: a value it cannot walk (an index that names
// no variable, a table without the shape of its parents' states), a text the
// format cannot carry, no picture support, or no memory left. Every writer
// checks a value's indices and shapes the same way before it writes a byte.
class BNPMML_NETWORK_EXPORT WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A note of what a load passed over, with its place in the source.
struct LoadNote {
  // What the note is about, so that a caller matches notes to later
  // problems by kind and variable rather than by their words; the PMML
  // restore's notes carry these (see bnpmml_notes.h), other notes are kOther.
  enum class Kind {
    kOther,
    kTable,           // the table of variables[0] or one of its rows
    kTableElsewhere,  // a table under the name variables[0], not kept
    kTablesStopped,   // a fault that stops the reading of later tables
    kLink,            // a link that gives no arc; its possible children
    kField,           // the field variables[0], passed over in part or whole
  };
  LoadNote() = default;
  LoadNote(int line, int column, std::string text, Kind kind = Kind::kOther,
           std::vector<std::string> variables = {})
      : line(line),
        column(column),
        text(std::move(text)),
        kind(kind),
        variables(std::move(variables)) {}

  int line = 0;  // 0 when unknown
  int column = 0;
  std::string text;
  Kind kind = Kind::kOther;
  std::vector<std::string> variables;  // by name, as the source spells them
};

struct Loaded {
  Network network;
  Format format = Format::kDetect;  // the format read
  std::vector<LoadNote> notes;
};

// What the content of `bytes` looks like: kPmml, kPmmlBn, kPmmlNb (a PMML
// document whose first model is the standard's BayesianNetworkModel or
// NaiveBayesModel), kXmlBif, kBif or kJson.
// Throws LoadError for everything else, with the words a user needs:
// "empty file", "compressed (gzip); unpack it first", "not a text file
// (byte 0x00 at offset 12)", "XML whose root is 'foo', neither PMML nor BIF".
BNPMML_NETWORK_EXPORT Format Sniff(const std::string& bytes,
                                   const std::string& source);

// Reads a whole network. `source` names the input in messages ("-" for
// standard input). `model` names the model to read (its modelName) of a
// document of the standard's models that holds several; empty reads the
// first. Throws LoadError and nothing else: for an input that gives no
// network, a format that is only written (kDot, kSvg, kPng), a restored
// object the network value refuses, and out of memory. Notes of what was
// passed over (and which model was read) come back with the network rather
// than being printed.
BNPMML_NETWORK_EXPORT Loaded Load(const std::string& path,
                                  Format format = Format::kDetect,
                                  const std::string& model = {});
BNPMML_NETWORK_EXPORT Loaded Load(std::istream& in, const std::string& source,
                                  Format format = Format::kDetect,
                                  const std::string& model = {});
BNPMML_NETWORK_EXPORT Loaded LoadBytes(const std::string& bytes,
                                       const std::string& source,
                                       Format format = Format::kDetect,
                                       const std::string& model = {});

// The bytes of the file at `path`, or of standard input for "-". Throws
// LoadError (kUnreadable) naming the path when it cannot be read.
BNPMML_NETWORK_EXPORT std::string ReadSource(const std::string& path);

// The restored object of a PMML document itself, for a host that wants the
// exact view of the restore (the tool's `dump`); the library's messages
// become `notes`. Throws LoadError as Load does.
BNPMML_NETWORK_EXPORT std::unique_ptr<TarnBayesNet::IBNAlgorithm>
RestoreDocument(const std::string& bytes, const std::string& source,
                std::vector<LoadNote>& notes);

// An input read only as far as telling its format needs: a PMML document
// in a regular file is then read by the restore itself, straight from the
// file, so that no second copy of a large document is made in memory.
// Anything else is read whole on the way.
class BNPMML_NETWORK_EXPORT Source {
 public:
  // Opens the file at `path`, or standard input for "-". Throws LoadError
  // (kUnreadable) as ReadSource does.
  explicit Source(const std::string& path);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  const std::string& path() const { return path_; }
  // As Sniff tells it from the content, or `forced` unless kDetect.
  Format Sniff(Format forced = Format::kDetect);
  // All the bytes, read to the end now if they were not yet.
  const std::string& Bytes();
  // The restored object of the document, as RestoreDocument gives it.
  std::unique_ptr<TarnBayesNet::IBNAlgorithm> Restore(
      std::vector<LoadNote>& notes);

 private:
  std::string path_;
  std::unique_ptr<std::ifstream> file_;  // while bytes_ holds only the start
  std::string bytes_;
};

// What a writer could not carry, one line each ("labels of 3 variables").
using Dropped = std::vector<std::string>;

// Writes `net` in `format` (not kDetect). Throws WriteError and nothing
// else, before writing anything when the value cannot be walked.
BNPMML_NETWORK_EXPORT void Write(const Network& net, Format format,
                                 std::ostream& out, Dropped* dropped = nullptr);

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_LOAD_H_
