// Scalar reads and put-if-changed writes on a map of the shared document.
// Reads never fail: anything missing, of another kind or unreadable is absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "docstore/document.hpp"

namespace cobble {

// The scalar under `key`; absent when the key is missing, holds an object, or
// `map` cannot be read.
std::optional<docstore::Scalar> get_scalar(const docstore::Document& doc,
                                           const docstore::ObjId& map, std::string_view key);
// Only a string scalar reads as text (an integer under "name" is absent).
std::optional<std::string> get_string(const docstore::Document& doc, const docstore::ObjId& map,
                                      std::string_view key);
std::optional<bool> get_bool(const docstore::Document& doc, const docstore::ObjId& map,
                             std::string_view key);

// Put the value unless the key already holds an equal scalar of the same kind.
// True when it wrote (or tried to: a failed put is swallowed and still answers
// true), so writing values that are already there leaves the heads alone.
bool put_str_if_changed(docstore::Document& doc, const docstore::ObjId& map, std::string_view key,
                        std::string_view text);
bool put_bool_if_changed(docstore::Document& doc, const docstore::ObjId& map, std::string_view key,
                         bool flag);

}  // namespace cobble
