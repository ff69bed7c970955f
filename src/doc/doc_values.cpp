/*
 * Both setters wrap their value in a scalar and pass it to one helper, which reads the key through
 * get_scalar and writes only on a difference; the typed getters inspect the stored scalar in place
 * and copy out only its text or flag.
 */
#include "doc/doc_values.hpp"

namespace cobble {
namespace {

// A missing key counts as different: putting false where "removed" is absent writes it, while
// putting false over a stored false returns false without a write.
bool put_if_changed(docstore::Document& doc, const docstore::ObjId& map, std::string_view key,
                    docstore::Scalar value) {
  auto current = get_scalar(doc, map, key);
  if (current && *current == value) return false;
  (void)doc.put(map, key, std::move(value));
  return true;
}

}  // namespace

// Read in place: a long connection list is read field by field at start-up.
std::optional<docstore::Scalar> get_scalar(const docstore::Document& doc,
                                           const docstore::ObjId& map, std::string_view key) {
  const docstore::Scalar* s = doc.scalar_at(map, key);
  if (!s) return std::nullopt;
  return *s;
}

std::optional<std::string> get_string(const docstore::Document& doc, const docstore::ObjId& map,
                                      std::string_view key) {
  const docstore::Scalar* s = doc.scalar_at(map, key);
  if (!s || !s->as_str()) return std::nullopt;
  return *s->as_str();
}

std::optional<bool> get_bool(const docstore::Document& doc, const docstore::ObjId& map,
                             std::string_view key) {
  const docstore::Scalar* s = doc.scalar_at(map, key);
  if (!s) return std::nullopt;
  // A stored false comes back as a present value, so callers must test presence separately from
  // the flag.
  return s->as_bool();
}

bool put_str_if_changed(docstore::Document& doc, const docstore::ObjId& map, std::string_view key,
                        std::string_view text) {
  return put_if_changed(doc, map, key, docstore::Scalar::str(std::string(text)));
}

bool put_bool_if_changed(docstore::Document& doc, const docstore::ObjId& map, std::string_view key,
                         bool flag) {
  return put_if_changed(doc, map, key, docstore::Scalar::boolean(flag));
}

}  // namespace cobble
