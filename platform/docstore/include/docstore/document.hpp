// A document of maps, lists, text objects and scalars, with a history of
// changes named by their hashes.
//
// Writes go into an open transaction and are visible to reads at once;
// commit() turns the transaction into one change whose hash covers its
// operations and its parents, and which becomes the only head. Committing an
// empty transaction makes no change, so the heads only move when something was
// written.
//
// Texts are valid UTF-8 everywhere: strings, keys and inserted text that arrive
// with invalid sequences are repaired (U+FFFD) on the way in, so saving and
// encoding can never fail later. Text positions count Unicode scalars, or
// bytes where a name says so.
//
// A splice costs about the same however long the text is: scalar positions
// are found through an index, and readers that keep a copy of a text (an
// editor) take up the latest splices instead of comparing whole texts.
//
// Not thread-safe: one thread uses a document at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "brem/expected.hpp"
#include "docstore/change.hpp"
#include "docstore/error.hpp"
#include "docstore/value.hpp"

namespace docstore {

// Deepest nesting of objects below the root. Anything the API builds can be
// saved, loaded and dumped without deep recursion.
inline constexpr uint32_t kMaxDepth = 128;

// Version of the saved form written by save().
inline constexpr int kFormatVersion = 1;

// Where a reader stands: a document and its revision. Every document has its
// own number, copies and loaded ones included, so a stamp taken from one
// never matches another.
struct Stamp {
  uint64_t document = 0;
  uint64_t revision = 0;
  bool operator==(const Stamp&) const = default;
};

// One write to a text object as a reader with a copy of the text replays it:
// `removed` bytes at byte offset `at` of the text as it was then gave way to
// `inserted`.
struct TextSplice {
  size_t at = 0;
  size_t removed = 0;
  std::string inserted;
  bool operator==(const TextSplice&) const = default;
};

class Document {
 public:
  Document();  // an empty root map, no changes
  ~Document();
  Document(const Document& other);
  Document& operator=(const Document& other);
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;

  // --- reads (they see the open transaction) ---

  // The value under a map key; nullopt when the key is missing. Fails when
  // `map` names no live object or an object that is not a map.
  brem::Expected<std::optional<Value>, DocError> get(const ObjId& map, std::string_view key) const;
  // The element at a list position; nullopt past the end. Fails when `list`
  // names no live list.
  brem::Expected<std::optional<Value>, DocError> get(const ObjId& list, size_t index) const;
  // The scalar under a map key, read in place rather than copied: null when
  // the key is missing or holds an object, or `map` names no live map. Valid
  // until the next write.
  const Scalar* scalar_at(const ObjId& map, std::string_view key) const;
  // Elements of a list, keys of a map, scalars of a text; 0 for a dead id.
  size_t length(const ObjId& obj) const;
  // The whole text of a text object.
  brem::Expected<std::string, DocError> text(const ObjId& text) const;
  // The same without a copy; the view lasts until the next write.
  brem::Expected<std::string_view, DocError> text_view(const ObjId& text) const;
  std::optional<ObjType> object_type(const ObjId& obj) const;
  // Keys of a map in insertion order (empty for anything else).
  std::vector<std::string> keys(const ObjId& map) const;

  // --- writes (into the open transaction) ---

  // Puts a scalar under a key, replacing whatever was there (a replaced
  // object and everything below it is gone).
  brem::Expected<void, DocError> put(const ObjId& map, std::string_view key, Scalar value);
  // Creates an empty map, list or text under a key, replacing whatever was there.
  brem::Expected<ObjId, DocError> put_object(const ObjId& map, std::string_view key, ObjType type);
  // Inserts before `index`; index == length appends.
  brem::Expected<void, DocError> insert(const ObjId& list, size_t index, Scalar value);
  brem::Expected<ObjId, DocError> insert_object(const ObjId& list, size_t index, ObjType type);
  // Deletes `del` scalars at `pos` and inserts `ins` there.
  brem::Expected<void, DocError> splice_text(const ObjId& text, size_t pos, size_t del,
                                             std::string_view ins);
  // The same splice given in bytes: `del` bytes at byte offset `at`, both
  // ends on scalar boundaries (IndexOutOfBounds otherwise). It is the same
  // change as the splice in scalars that does the same.
  brem::Expected<void, DocError> splice_text_bytes(const ObjId& text, size_t at, size_t del,
                                                   std::string_view ins);

  // --- transaction and history ---

  bool has_pending() const;
  // Makes the open transaction a change and answers its hash; nullopt (and
  // nothing changes) when nothing was written since the last commit.
  std::optional<ChangeHash> commit();
  // Heads of the committed history, sorted; empty for a document without changes.
  std::vector<ChangeHash> get_heads() const;
  // Counts every successful write; a cheap "did anything change" test.
  uint64_t revision() const;
  // The revision of the latest write to `obj` or to any object below it; 0
  // when there was none since the document was made or loaded, or when `obj`
  // names no live object. With the stamp's document it tells a reader of one
  // part of the document whether that part changed.
  uint64_t revision_of(const ObjId& obj) const;
  Stamp stamp() const;
  // The splices written to a text object after `since`, oldest first (empty
  // when it did not change); nullopt when they are not all known: `since`
  // comes from another document, from before the object was created, or
  // from longer ago than the document remembers (it keeps the last few
  // dozen). A reader then reads the whole text.
  std::optional<std::vector<TextSplice>> text_splices_since(const ObjId& text,
                                                            const Stamp& since) const;

  // --- whole-document forms ---

  // The saved form: JSON text with a version field, the current state (object
  // ids and kinds kept) and the heads. Save after commit: writes still pending
  // are part of the state but of no change.
  std::string save() const;
  // Reads what save() wrote. Invalid UTF-8 in the input is repaired first.
  static brem::Expected<Document, DocError> load(std::string_view saved);

  // The current state as plain JSON: maps as objects with keys in insertion
  // order, lists as arrays, text objects as {"text": "..."}, scalars as JSON
  // values (a non-finite float as null). Include <nlohmann/json.hpp> to use it.
  nlohmann::ordered_json to_json() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace docstore
