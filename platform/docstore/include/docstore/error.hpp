// The document library's error value: what a read or write could not do.
#pragma once

#include <string>

namespace docstore {

struct DocError {
  enum class Kind : uint8_t {
    NoSuchObject,      // the id names no live object
    WrongObjectType,   // e.g. a list where a map was needed
    IndexOutOfBounds,  // a list or text position past the end
    TooDeep,           // nesting beyond kMaxDepth
    Corrupt,           // a saved document that does not load
  };

  Kind kind = Kind::Corrupt;
  std::string message;

  const std::string& to_string() const { return message; }
  bool operator==(const DocError&) const = default;
};

}  // namespace docstore
