// Small builders for hand-made shared documents.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "docstore/document.hpp"

namespace cobble::testing {

using docstore::Document;
using docstore::ObjId;
using docstore::ObjType;
using docstore::ROOT;
using docstore::Scalar;

using Pairs = std::initializer_list<std::pair<const char*, Scalar>>;

// The result is dereferenced unchecked, so the document must accept the new list.
inline ObjId root_list(Document& doc, const char* key) {
  return *doc.put_object(ROOT, key, ObjType::List);
}

// Appends a map holding `values` to `list`.
inline ObjId add_entry(Document& doc, const ObjId& list, Pairs values) {
  // Inserting at the current length puts the map last, so entries keep the order of the calls and
  // tests can refer to them by index.
  ObjId e = *doc.insert_object(list, doc.length(list), ObjType::Map);
  for (const auto& [k, v] : values) (void)doc.put(e, k, v);
  return e;
}

inline Scalar s(std::string text) {
  return Scalar::str(std::move(text));
}

}  // namespace cobble::testing
