// Opt-in notes of what a restore passed over.
//
// A restore reads a document as far as it can be used and passes over what
// it cannot use. A host that wants to hear about it makes a RestoreNotes on
// the thread that restores: while it lives, every restore on that thread
// adds one note per passed-over element, with the element's place, and the
// library's own messages become notes instead of text on std::cerr and
// std::cout. Without a collector a restore behaves, and writes, exactly as
// before. Collectors on different threads are independent; a collector made
// while another is active on the same thread stacks on it (the inner one
// collects until it is destroyed). Nothing here throws except std::bad_alloc
// when memory runs out.
#ifndef BNPMML_PARSER_BNPMML_NOTES_H_
#define BNPMML_PARSER_BNPMML_NOTES_H_

#include <string>
#include <utility>
#include <vector>

#include "bnpmml/export.h"

namespace bnpmml {

// What a note is about, for a host that matches notes to what it finds
// later (a table with no rows, a variable without states) without reading
// their words, which may change.
enum class NoteKind {
  kOther,           // none of those below
  kTable,           // the table of `variables[0]` or one of its rows
  kTableElsewhere,  // a table under the name `variables[0]` that is not
                    // kept: it names no variable, or replaces an earlier one
  kTablesStopped,   // a fault that stops the reading of all later tables
  kLink,            // a link entry that gives no arc; `variables` the names
                    // that may be its child (one when it is split)
  kField,           // the field `variables[0]`, passed over in part or whole
};

struct RestoreNote {
  RestoreNote() = default;
  RestoreNote(int line, int column, std::string text,
              NoteKind kind = NoteKind::kOther,
              std::vector<std::string> variables = {})
      : line(line),
        column(column),
        text(std::move(text)),
        kind(kind),
        variables(std::move(variables)) {}

  // The place of the element the note is about, from 1; 0 when unknown (the
  // library's own messages that name no element).
  int line = 0;
  int column = 0;
  // What was passed over and why, one sentence without a final full stop,
  // e.g. "Link 'tubb; dysp; yes' names no variable 'tubb'".
  std::string text;
  NoteKind kind = NoteKind::kOther;
  // The variables the note is about, by name as the document spells them.
  std::vector<std::string> variables;
};

class BNPMML_EXPORT RestoreNotes {
 public:
  RestoreNotes();
  ~RestoreNotes();
  RestoreNotes(const RestoreNotes&) = delete;
  RestoreNotes& operator=(const RestoreNotes&) = delete;

  // In the order the restore met them.
  const std::vector<RestoreNote>& Notes() const { return notes_; }
  void Clear() { notes_.clear(); }

  // Used by the library while the collector is the active one.
  void Add(RestoreNote note) { notes_.push_back(std::move(note)); }
  // The collector active on the calling thread, or null.
  static RestoreNotes* Active();

 private:
  std::vector<RestoreNote> notes_;
  RestoreNotes* previous_;
};

}  // namespace bnpmml

#endif  // BNPMML_PARSER_BNPMML_NOTES_H_
