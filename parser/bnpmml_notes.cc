// The per-thread stack of note collectors.
#include "bnpmml/bnpmml_notes.h"

#include <cstdio>
#include <utility>

#include "restore_notes.h"

namespace bnpmml {
namespace {

// The innermost collector of this thread; each collector remembers the one
// it covers, so the stack needs no storage of its own.
thread_local RestoreNotes* active = nullptr;

}  // namespace

RestoreNotes::RestoreNotes() : previous_(active) { active = this; }

RestoreNotes::~RestoreNotes() {
  // Collectors are scoped objects, so they end innermost first; should one
  // outlive an inner one all the same, the inner one is unlinked.
  if (active == this) {
    active = previous_;
    return;
  }
  for (RestoreNotes* n = active; n; n = n->previous_)
    if (n->previous_ == this) {
      n->previous_ = previous_;
      return;
    }
}

RestoreNotes* RestoreNotes::Active() { return active; }

void Note(Place place, std::string text, NoteKind kind,
          std::vector<std::string> variables) {
  if (active)
    active->Add({place.line, place.column, std::move(text), kind,
                 std::move(variables)});
}

std::string Quoted(std::string_view text) {
  constexpr size_t kLongest = 60;
  std::string quoted = "'";
  size_t shown = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Count characters, not bytes, so that a cut never splits one.
    if ((c & 0xC0) != 0x80 && shown++ == kLongest) {
      quoted += "...";
      break;
    }
    if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      quoted += hex;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "'";
}

void Message(std::ostream& stream, const std::string& message, Place place) {
  if (!active) {
    stream << message << std::endl;
    return;
  }
  std::string text;
  for (size_t i = 0; i < message.size();) {
    if (message[i] != '\n' && message[i] != '\t') {
      text += message[i++];
      continue;
    }
    while (i < message.size() && (message[i] == '\n' || message[i] == '\t'))
      ++i;
    if (!text.empty() && i < message.size()) text += " / ";
  }
  // A note is a sentence without its full stop.
  while (!text.empty() && (text.back() == '.' || text.back() == '!'))
    text.pop_back();
  Note(place, std::move(text));
}

}  // namespace bnpmml
