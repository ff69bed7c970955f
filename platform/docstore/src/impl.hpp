// The document's state, shared by the files that implement Document.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "docstore/document.hpp"
#include "text_state.hpp"

namespace docstore {

// What a map key or list position holds inside the document.
using Slot = std::variant<Scalar, ObjId>;

// One object. Flat storage keyed by id: nothing is owned through pointers, so
// dropping a document never recurses however deep it is.
struct Node {
  static constexpr uint64_t kNoParent = ~uint64_t{0};

  ObjType type = ObjType::Map;
  uint32_t depth = 0;           // the root is 0
  uint64_t parent = kNoParent;  // the object holding this one
  uint64_t changed = 0;         // the revision of the latest write to this object or below it
  std::vector<std::pair<std::string, Slot>> entries;  // map, insertion order
  std::vector<Slot> items;                            // list
  TextState text;                                     // text
};

struct Document::Impl {
  std::unordered_map<uint64_t, Node> nodes;  // every live object, the root included
  uint64_t next_id = 1;
  std::array<uint8_t, 16> actor{};  // this replica; part of every change it makes
  std::vector<ChangeHash> heads;    // sorted
  std::string pending;              // canonical bytes of the open transaction's operations
  uint64_t pending_ops = 0;
  uint64_t revision = 0;
  uint64_t lineage = 0;  // this state's own number in the process; see Stamp
};

}  // namespace docstore
