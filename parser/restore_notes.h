// What the readers use to note what they pass over (see bnpmml_notes.h).
//
// Every note is built only while a collector is active: a reader asks
// Noting() first, so a host that does not opt in pays one thread-local read
// per decision and sees the library's messages exactly as before.
#ifndef BNPMML_PARSER_RESTORE_NOTES_H_
#define BNPMML_PARSER_RESTORE_NOTES_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "bnpmml/bnpmml_notes.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

namespace bnpmml {

struct Place {
  int line = 0;
  int column = 0;
};

inline bool Noting() { return RestoreNotes::Active() != nullptr; }

// Adds a note to the active collector, if any.
void Note(Place place, std::string text, NoteKind kind = NoteKind::kOther,
          std::vector<std::string> variables = {});

// Where `node` starts in the document: the '<' of an element, or of the
// element holding a text node. Known only for documents parsed while a
// collector was active; {0, 0} otherwise. `parser` is the restore's DOM
// parser.
Place PlaceOf(const XERCES_CPP_NAMESPACE::XercesDOMParser* parser,
              const XERCES_CPP_NAMESPACE::DOMNode* node);

// The place of `section`, or of the document's root element when the
// section is missing: where a missing part of the document was looked for.
Place PlaceOfSection(const XERCES_CPP_NAMESPACE::XercesDOMParser* parser,
                     const XERCES_CPP_NAMESPACE::DOMNode* section);

// `text` in single quotes for a note: control characters written as \n, \t
// or \xHH, and a long text cut after 60 characters with "...".
std::string Quoted(std::string_view text);

// A library message: a note at `place` while a collector is active, else
// `message` as it always was written to `stream` (with std::endl). The note
// is the message without its leading line breaks, each inner line break and
// tab run becoming " / ".
void Message(std::ostream& stream, const std::string& message, Place place);

}  // namespace bnpmml

#endif  // BNPMML_PARSER_RESTORE_NOTES_H_
