// Load: one sniffer for every command and host, then the reader of the
// format it finds; Write: the writer of the format asked for.
#include "bnpmml/load.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "bnpmml/bnpmml_notes.h"
#include "bnpmml/bnpmml_parser.h"
#include "bnpmml/formats.h"
#include "formats/failures.h"
#include "formats/xml_engine.h"
#include "xml_text.h"

namespace bnpmml {
namespace {

using ErrorKind = LoadError::Kind;

// How far into the input the sniffer looks for bytes no text holds; past
// it, a stray byte is left to the reader, which can name its line.
constexpr std::size_t kBinaryWindow = 1 << 16;

std::string Hex(unsigned char byte) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", byte);
  return buf;
}

bool StartsWith(const std::string& bytes, const char* prefix, std::size_t n) {
  return bytes.size() >= n && std::memcmp(bytes.data(), prefix, n) == 0;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

// A control byte no text file of ours holds.
bool IsOdd(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' &&
          c != '\v') ||
         c == 0x7f;
}

// `text` for a message: valid UTF-8 as it is, every other byte and every
// control byte as \xNN, so that no terminal shows a replacement character.
std::string Printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = Utf8Length(text, i);
    if (n == 0 || c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

// The name of the root element of an XML text, or empty when the prolog
// does not end in one (the parser then says what is wrong, and where).
// `nameEnd` is where the name stops.
std::string RootName(const std::string& xml, std::size_t i,
                     std::size_t& nameEnd) {
  const auto skipPast = [&xml, &i](const char* end) {
    const std::size_t at = xml.find(end, i);
    i = at == std::string::npos ? xml.size() : at + std::strlen(end);
  };
  while (i < xml.size()) {
    while (i < xml.size() && IsBlank(xml[i])) ++i;
    if (i >= xml.size() || xml[i] != '<') return "";
    if (xml.compare(i, 2, "<?") == 0) {
      skipPast("?>");
    } else if (xml.compare(i, 4, "<!--") == 0) {
      skipPast("-->");
    } else if (xml.compare(i, 2, "<!") == 0) {
      // A document type declaration, perhaps with an internal subset.
      const std::size_t bracket = xml.find_first_of("[>", i);
      if (bracket != std::string::npos && xml[bracket] == '[') {
        i = bracket;
        skipPast("]");
      }
      skipPast(">");
    } else {
      std::size_t end = ++i;
      while (end < xml.size() && !IsBlank(xml[end]) && xml[end] != '>' &&
             xml[end] != '/')
        ++end;
      nameEnd = end;
      return xml.substr(i, end - i);
    }
  }
  return "";
}

// Compression and archive formats, by their magic bytes.
const char* Compression(const std::string& bytes) {
  if (StartsWith(bytes, "\x1f\x8b", 2)) return "gzip";
  if (StartsWith(bytes, "BZh", 3)) return "bzip2";
  if (StartsWith(bytes,
                 "\xfd"
                 "7zXZ\x00",
                 6))
    return "xz";
  if (StartsWith(bytes, "\x28\xb5\x2f\xfd", 4)) return "zstd";
  if (StartsWith(bytes, "PK\x03\x04", 4)) return "zip";
  return nullptr;
}

// A narrow copy of the start of a UTF-16 text (with its byte order mark),
// enough to find its root element.
std::string NarrowUtf16(const std::string& bytes, bool littleEndian) {
  std::string narrow;
  const std::size_t end =
      std::min(bytes.size(), kBinaryWindow) & ~std::size_t{1};
  for (std::size_t i = 2; i < end; i += 2) {
    const char low = bytes[littleEndian ? i : i + 1];
    const char high = bytes[littleEndian ? i + 1 : i];
    narrow += high == 0 ? low : '?';
  }
  return narrow;
}

// Where the tag that opens at `i` ends (after its '>'), quoted attribute
// values skipped; npos when the text ends first.
std::size_t TagEnd(const std::string& xml, std::size_t i) {
  char quote = 0;
  for (; i < xml.size(); ++i) {
    const char c = xml[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string::npos;
}

// Which vocabulary a PMML document is written in, from the children of its
// root (`rootEnd` is where the root's name ends): the first of the
// standard's BayesianNetworkModel or NaiveBayesModel decides; without one
// it is this project's. A start of the text that shows neither is read
// whole when the root names the namespace of PMML 4.3 or 4.4, the versions
// that hold both models (kDetect); else it is taken for this project's.
Format PmmlVocabulary(const std::string& xml, std::size_t rootEnd, bool whole) {
  const std::size_t rootTagEnd = TagEnd(xml, rootEnd);
  if (rootTagEnd == std::string::npos)
    return whole ? Format::kPmml : Format::kDetect;
  const std::string root = xml.substr(rootEnd, rootTagEnd - rootEnd);
  const bool recent = root.find("PMML-4_3") != std::string::npos ||
                      root.find("PMML-4_4") != std::string::npos;
  if (xml[rootTagEnd - 2] == '/') return Format::kPmml;
  int depth = 1;
  std::size_t i = rootTagEnd;
  const auto skipPast = [&xml, &i](const char* end) {
    const std::size_t at = xml.find(end, i);
    i = at == std::string::npos ? xml.size() : at + std::strlen(end);
  };
  while (depth > 0 && (i = xml.find('<', i)) != std::string::npos) {
    if (xml.compare(i, 4, "<!--") == 0) {
      skipPast("-->");
    } else if (xml.compare(i, 9, "<![CDATA[") == 0) {
      skipPast("]]>");
    } else if (xml.compare(i, 2, "<?") == 0) {
      skipPast("?>");
    } else if (xml.compare(i, 2, "</") == 0) {
      --depth;
      skipPast(">");
    } else {
      std::size_t end = i + 1;
      while (end < xml.size() && !IsBlank(xml[end]) && xml[end] != '>' &&
             xml[end] != '/')
        ++end;
      std::string name = xml.substr(i + 1, end - i - 1);
      const std::size_t colon = name.rfind(':');
      if (colon != std::string::npos) name.erase(0, colon + 1);
      if (depth == 1 && name == "BayesianNetworkModel") return Format::kPmmlBn;
      if (depth == 1 && name == "NaiveBayesModel") return Format::kPmmlNb;
      const std::size_t tagEnd = TagEnd(xml, end);
      if (tagEnd == std::string::npos) break;
      if (xml[tagEnd - 2] != '/') ++depth;
      i = tagEnd;
    }
  }
  if (whole || depth == 0 || !recent) return Format::kPmml;
  return Format::kDetect;
}

// `whole` tells whether `xml` is all of the text; only the start of it
// cannot tell (kDetect) when it ends before the root element's name does.
Format SniffXml(const std::string& xml, std::size_t start,
                const std::string& source, bool whole) {
  std::size_t nameEnd = xml.size();
  const std::string root = RootName(xml, start, nameEnd);
  if (!whole && nameEnd == xml.size()) return Format::kDetect;
  if (root.empty()) return Format::kPmml;  // the parser says what is wrong
  const std::size_t colon = root.rfind(':');
  const std::string local =
      colon == std::string::npos ? root : root.substr(colon + 1);
  if (local == "PMML") return PmmlVocabulary(xml, nameEnd, whole);
  if (local == "BIF") return Format::kXmlBif;
  throw LoadError(
      ErrorKind::kNotANetwork, source, 0, 0,
      "XML whose root is '" + Printable(root) + "', neither PMML nor BIF");
}

// A stream buffer that reads `bytes` in place, seekable as the restore
// wants it (it asks for the length to read the rest in one piece).
class ViewBuffer : public std::streambuf {
 public:
  explicit ViewBuffer(const std::string& bytes) {
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }

 protected:
  pos_type seekoff(off_type off, std::ios::seekdir dir,
                   std::ios::openmode which) override {
    if (!(which & std::ios::in)) return pos_type(off_type(-1));
    const off_type base = dir == std::ios::beg   ? 0
                          : dir == std::ios::cur ? gptr() - eback()
                                                 : egptr() - eback();
    return seekpos(pos_type(base + off), which);
  }
  pos_type seekpos(pos_type pos, std::ios::openmode which) override {
    const off_type at = off_type(pos);
    if (!(which & std::ios::in) || at < 0 || at > egptr() - eback())
      return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return pos;
  }
};

// The engine's text as UTF-8, or `fallback` when there is none; needs the
// engine initialised.
std::string Utf8(const XMLCh* text, const char* fallback) {
  std::string utf8 = TranscodeToString(text);
  return utf8.empty() ? fallback : utf8;
}

}  // namespace

void KeepEngineStarted() {
  // Started through a parser of the restore, whose starts and ends are
  // counted under its own lock; destroyed, and the start ended, at exit.
  static BNPMMLParser keeper;
  static const bool started = keeper.InitialXerces();
  (void)started;
}

namespace {

LoadNote::Kind KindOf(NoteKind kind) {
  using Kind = LoadNote::Kind;
  switch (kind) {
    case NoteKind::kOther:
      return Kind::kOther;
    case NoteKind::kTable:
      return Kind::kTable;
    case NoteKind::kTableElsewhere:
      return Kind::kTableElsewhere;
    case NoteKind::kTablesStopped:
      return Kind::kTablesStopped;
    case NoteKind::kLink:
      return Kind::kLink;
    case NoteKind::kField:
      return Kind::kField;
  }
  return Kind::kOther;
}

// The restore of the document that `buffer` reads, at its start.
std::unique_ptr<TarnBayesNet::IBNAlgorithm> RestoreFrom(
    std::streambuf& buffer, const std::string& source,
    std::vector<LoadNote>& notes) {
  std::unique_ptr<TarnBayesNet::IBNAlgorithm> restored;
  // While it lives, the library's messages and what it passes over become
  // notes instead of text on the host's standard streams.
  RestoreNotes collector;
  // What the library said is kept however the restore ends: it often says
  // why no network came back.
  struct KeepNotes {
    const RestoreNotes& collector;
    std::vector<LoadNote>& notes;
    ~KeepNotes() {
      for (const RestoreNote& note : collector.Notes())
        notes.push_back(LoadNote{note.line, note.column, note.text,
                                 KindOf(note.kind), note.variables});
    }
  } keep{collector, notes};
  // With the engine kept started, a parser's own start and end only count,
  // and restores on other threads parse meanwhile without a lock.
  KeepEngineStarted();
  try {
    BNPMMLParser parser;
    if (!parser.InitialXerces())
      throw LoadError(ErrorKind::kUnreadable, source, 0, 0,
                      "the XML engine cannot be initialised");
    // The restore reads through the stream's buffer and nothing else.
    std::ifstream in;
    static_cast<std::ios&>(in).rdbuf(&buffer);
    restored.reset(parser.RestoreBNAlgorithmFromXML(in));
  } catch (const xercesc::SAXParseException& e) {
    throw LoadError(ErrorKind::kUnreadable, source,
                    static_cast<int>(e.getLineNumber()),
                    static_cast<int>(e.getColumnNumber()),
                    Utf8(e.getMessage(), "not well-formed XML"));
  } catch (const xercesc::OutOfMemoryException&) {
    throw OutOfMemory(source);
  } catch (const xercesc::XMLException& e) {
    throw LoadError(ErrorKind::kUnreadable, source, 0, 0,
                    Utf8(e.getMessage(), "XML engine error"));
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(source);
  }
  if (!restored)
    throw LoadError(ErrorKind::kNotANetwork, source, 0, 0,
                    "not a PMML document; no network restored");
  return restored;
}

}  // namespace

std::unique_ptr<TarnBayesNet::IBNAlgorithm> RestoreDocument(
    const std::string& bytes, const std::string& source,
    std::vector<LoadNote>& notes) {
  ViewBuffer view(bytes);
  return RestoreFrom(view, source, notes);
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

const char* FormatName(Format format) {
  switch (format) {
    case Format::kDetect:
      return "detect";
    case Format::kPmml:
      return "pmml";
    case Format::kBif:
      return "bif";
    case Format::kXmlBif:
      return "xmlbif";
    case Format::kJson:
      return "json";
    case Format::kDot:
      return "dot";
    case Format::kSvg:
      return "svg";
    case Format::kPng:
      return "png";
    case Format::kPmmlBn:
      return "pmml-bn";
    case Format::kPmmlNb:
      return "pmml-nb";
  }
  return "detect";
}

Format FormatFromName(const std::string& name) {
  const std::string lower = Lower(name);
  for (Format f : {Format::kPmml, Format::kBif, Format::kXmlBif, Format::kJson,
                   Format::kDot, Format::kSvg, Format::kPng, Format::kPmmlBn,
                   Format::kPmmlNb})
    if (lower == FormatName(f)) return f;
  return Format::kDetect;
}

Format FormatFromPath(const std::string& path) {
  const std::string ext =
      Lower(std::filesystem::path(path).extension().string());
  if (ext == ".xml") return Format::kXmlBif;
  if (ext.size() > 1) return FormatFromName(ext.substr(1));
  return Format::kDetect;
}

namespace {

// Sniff of `bytes`, which are all of the input when `whole`, and else its
// start, at least the window a stray byte is looked for in. kDetect when
// the start cannot tell: all blank, or the root element's name not yet
// complete.
Format SniffStart(const std::string& bytes, const std::string& source,
                  bool whole) {
  if (const char* packed = Compression(bytes))
    throw LoadError(
        ErrorKind::kUnreadable, source, 0, 0,
        std::string("compressed (") + packed + "); unpack it first");
  if (StartsWith(bytes, "\xff\xfe", 2) || StartsWith(bytes, "\xfe\xff", 2)) {
    // UTF-16 with its byte order mark: only XML is written so.
    // Told by the first bytes however many follow.
    const std::string narrow = NarrowUtf16(bytes, bytes[0] == '\xff');
    return SniffXml(narrow, 0, source, true);
  }
  std::size_t start = StartsWith(bytes, "\xef\xbb\xbf", 3) ? 3 : 0;
  const std::size_t window = std::min(bytes.size(), kBinaryWindow);
  for (std::size_t i = start; i < window; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (IsOdd(c))
      throw LoadError(ErrorKind::kUnreadable, source, 0, 0,
                      "not a text file (byte " + Hex(c) + " at offset " +
                          std::to_string(i) + ")");
  }
  while (start < bytes.size() && IsBlank(bytes[start])) ++start;
  if (start == bytes.size()) {
    if (!whole) return Format::kDetect;
    throw LoadError(ErrorKind::kUnreadable, source, 0, 0, "empty file");
  }
  const char first = bytes[start];
  if (first == '<') return SniffXml(bytes, start, source, whole);
  if (first == '{') return Format::kJson;
  // BIF opens with its network block, perhaps after comments; anything
  // else that reads like words goes to its reader too, which names the
  // place where it stops making sense.
  if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
      first == '/')
    return Format::kBif;
  // The character is named whole, which the start may have cut.
  if (!whole && bytes.size() - start < 4) return Format::kDetect;
  throw LoadError(
      ErrorKind::kNotANetwork, source, 0, 0,
      "not a network in a format read here (PMML, XMLBIF, BIF, JSON); it "
      "starts with '" +
          Printable(bytes.substr(
              start, Utf8Length(bytes, start) ? Utf8Length(bytes, start) : 1)) +
          "'");
}

}  // namespace

Format Sniff(const std::string& bytes, const std::string& source) {
  return SniffStart(bytes, source, true);
}

namespace {

// The network value of a restored object; the value's refusal of it is the
// load's failure.
Network ValueOf(const TarnBayesNet::IBNAlgorithm& restored,
                const std::string& source) {
  try {
    return Network::FromRestored(restored);
  } catch (const std::invalid_argument& e) {
    throw LoadError(ErrorKind::kNotANetwork, source, 0, 0, e.what());
  }
}

// Runs one load, with running out of memory reported as any other failure
// of it.
template <typename Read>
Loaded Loading(const std::string& source, Read&& read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(source);
  }
}

Loaded ReadBytes(const std::string& bytes, const std::string& source,
                 Format format, const std::string& model) {
  const Format asked = format;
  if (format == Format::kDetect) format = Sniff(bytes, source);
  switch (format) {
    case Format::kPmmlBn:
    case Format::kPmmlNb:
      // Told by the content, a model of either kind may be asked for.
      return ReadPmmlModel(bytes, source, asked, model);
    case Format::kPmml: {
      Loaded loaded;
      loaded.format = Format::kPmml;
      loaded.network =
          ValueOf(*RestoreDocument(bytes, source, loaded.notes), source);
      return loaded;
    }
    case Format::kBif:
      return Loaded{ReadBif(bytes, source), Format::kBif, {}};
    case Format::kXmlBif: {
      Loaded loaded;
      loaded.format = Format::kXmlBif;
      loaded.network = ReadXmlBif(bytes, source, &loaded.notes);
      return loaded;
    }
    case Format::kJson:
      return Loaded{ReadJson(bytes, source), Format::kJson, {}};
    default:
      throw LoadError(ErrorKind::kUnreadable, source, 0, 0,
                      std::string("cannot read ") + FormatName(format) +
                          ": the format is written only");
  }
}

}  // namespace

Loaded LoadBytes(const std::string& bytes, const std::string& source,
                 Format format, const std::string& model) {
  return Loading(source,
                 [&] { return ReadBytes(bytes, source, format, model); });
}

namespace {

// Appends the rest of `in` to `bytes`, in one read when the size it will
// have is known: no block is copied twice as the text grows.
void ReadToEnd(std::istream& in, const std::string& source, std::string& bytes,
               std::size_t expected = 0) {
  if (expected > bytes.size()) {
    const std::size_t had = bytes.size();
    bytes.resize(expected);
    in.read(&bytes[had], static_cast<std::streamsize>(expected - had));
    bytes.resize(had + static_cast<std::size_t>(in.gcount()));
  }
  // The file may have grown meanwhile, and a pipe tells no size.
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0)
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  if (in.bad())
    throw LoadError(ErrorKind::kUnreadable, source, 0, 0, "cannot read");
}

// The size of a regular file at `path`, or 0 for anything else.
std::size_t RegularFileSize(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return 0;
  const std::uintmax_t size = std::filesystem::file_size(path, ignored);
  return ignored ? 0 : static_cast<std::size_t>(size);
}

std::unique_ptr<std::ifstream> Open(const std::string& path) {
  // A directory opens as a stream on Linux and then reads as nothing; name
  // the real reason instead.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored))
    throw LoadError(ErrorKind::kUnreadable, path, 0, 0,
                    std::string("cannot open: ") + std::strerror(EISDIR));
  errno = 0;
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!in->is_open()) {
    const int reason = errno;
    throw LoadError(ErrorKind::kUnreadable, path, 0, 0,
                    std::string("cannot open: ") +
                        (reason ? std::strerror(reason) : "unknown reason"));
  }
  return in;
}

}  // namespace

std::string ReadSource(const std::string& path) {
  std::string bytes;
  if (path == "-") {
    ReadToEnd(std::cin, "-", bytes);
    return bytes;
  }
  const std::unique_ptr<std::ifstream> in = Open(path);
  ReadToEnd(*in, path, bytes, RegularFileSize(path));
  return bytes;
}

Source::Source(const std::string& path) : path_(path) {
  if (path == "-") {
    ReadToEnd(std::cin, "-", bytes_);
    return;
  }
  file_ = Open(path);
  // A file no larger than the start is read whole at once.
  const std::size_t size = RegularFileSize(path);
  if (size <= kBinaryWindow) {
    ReadToEnd(*file_, path, bytes_, size);
    file_.reset();
    return;
  }
  bytes_.resize(kBinaryWindow);
  file_->read(&bytes_[0], static_cast<std::streamsize>(kBinaryWindow));
  bytes_.resize(static_cast<std::size_t>(file_->gcount()));
  if (file_->bad())
    throw LoadError(ErrorKind::kUnreadable, path, 0, 0, "cannot read");
}

Source::~Source() = default;

Format Source::Sniff(Format forced) {
  if (forced != Format::kDetect) return forced;
  if (file_) {
    const Format format = SniffStart(bytes_, path_, false);
    if (format != Format::kDetect) return format;
  }
  return SniffStart(Bytes(), path_, true);
}

const std::string& Source::Bytes() {
  if (file_) {
    // From where the start ends, whatever was read since.
    file_->clear();
    if (!file_->seekg(static_cast<std::streamoff>(bytes_.size())))
      throw LoadError(ErrorKind::kUnreadable, path_, 0, 0, "cannot read");
    ReadToEnd(*file_, path_, bytes_, RegularFileSize(path_));
    file_.reset();
  }
  return bytes_;
}

std::unique_ptr<TarnBayesNet::IBNAlgorithm> Source::Restore(
    std::vector<LoadNote>& notes) {
  if (!file_) return RestoreDocument(bytes_, path_, notes);
  // The restore reads the file from its start, once, into the one buffer
  // it parses.
  file_->clear();
  if (!file_->seekg(0))
    throw LoadError(ErrorKind::kUnreadable, path_, 0, 0, "cannot read");
  return RestoreFrom(*file_->rdbuf(), path_, notes);
}

Loaded Load(std::istream& in, const std::string& source, Format format,
            const std::string& model) {
  return Loading(source, [&] {
    std::string bytes;
    ReadToEnd(in, source, bytes);
    return ReadBytes(bytes, source, format, model);
  });
}

Loaded Load(const std::string& path, Format format, const std::string& model) {
  return Loading(path, [&] {
    Source source(path);
    const Format sniffed = source.Sniff(format);
    if (sniffed == Format::kPmmlBn || sniffed == Format::kPmmlNb)
      return ReadBytes(source.Bytes(), path, format, model);
    if (sniffed != Format::kPmml)
      return ReadBytes(source.Bytes(), path, sniffed, model);
    Loaded loaded;
    loaded.format = Format::kPmml;
    loaded.network = ValueOf(*source.Restore(loaded.notes), path);
    return loaded;
  });
}

void Write(const Network& net, Format format, std::ostream& out,
           Dropped* dropped) {
  switch (format) {
    case Format::kPmml:
      return WritePmml(net, out, dropped);
    case Format::kBif:
      return WriteBif(net, out, dropped);
    case Format::kXmlBif:
      return WriteXmlBif(net, out, dropped);
    case Format::kJson:
      return WriteJson(net, out, dropped);
    case Format::kDot:
      return WriteDot(net, out, dropped);
    case Format::kSvg:
    case Format::kPng:
      return WritePicture(net, format, out, dropped);
    case Format::kPmmlBn:
      return WritePmmlBn(net, out, dropped);
    case Format::kPmmlNb:
      return WritePmmlNb(net, out, dropped);
    case Format::kDetect:
      break;
  }
  throw WriteError("cannot write: no format chosen");
}

}  // namespace bnpmml
