/*
 * Builds the exception's what() text from source, position and message, and keeps each part in its
 * own member.
 */
#include <utility>

#include "bnpmml/load.h"

namespace bnpmml {

namespace {

std::string Whole(const std::string& source, int line, int column,
                  const std::string& message) {
  // Without a positive line the position is left out, column included.
  if (line <= 0) return source + ": " + message;
  return source + ":" + std::to_string(line) + ":" + std::to_string(column) +
         ": " + message;
}

}  // namespace

// The base is initialized first, so Whole reads both strings before they are moved from.
LoadError::LoadError(Kind kind, std::string source, int line, int column,
                     std::string message)
    : std::runtime_error(Whole(source, line, column, message)),
      kind_(kind),
      source_(std::move(source)),
      line_(line),
      column_(column),
      message_(std::move(message)) {}

}  // namespace bnpmml
