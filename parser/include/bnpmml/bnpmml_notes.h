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
// collects until it is destroyed).
#ifndef BNPMML_PARSER_BNPMML_NOTES_H_
#define BNPMML_PARSER_BNPMML_NOTES_H_

#include <string>
#include <utility>
#include <vector>

#include "bnpmml/export.h"

namespace bnpmml {

struct RestoreNote {
  // The place of the element the note is about, from 1; 0 when unknown (the
  // library's own messages that name no element).
  int line = 0;
  int column = 0;
  // What was passed over and why, one sentence without a final full stop,
  // e.g. "Link 'tubb; dysp; yes' names no variable 'tubb'".
  std::string text;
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
