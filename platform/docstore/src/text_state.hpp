// A text object's content, with what keeps an edit of a long text as cheap as
// an edit of a short one: an index from scalar positions to byte offsets, and
// the latest splices, for readers that keep a copy of the text and would
// otherwise compare all of it to find what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docstore/document.hpp"

namespace docstore {

class TextState {
 public:
  TextState() = default;
  // An empty text made by the write that takes the document to `created_at`.
  explicit TextState(uint64_t created_at) : splices_from_(created_at) {}

  // Scalars in valid UTF-8.
  static size_t count_scalars(std::string_view s);

  const std::string& bytes() const { return bytes_; }
  size_t chars() const { return chars_; }

  // Replaces the whole content by valid UTF-8, forgetting every splice
  // (loading does this).
  void assign(std::string text);

  // Byte offset of scalar position `pos` (at most chars()).
  size_t byte_of(size_t pos);
  // Scalar position of byte offset `at`, which must be on a scalar boundary.
  size_t scalar_of(size_t at);
  // Whether byte offset `at` (at most the size) starts a scalar or is the end.
  bool on_boundary(size_t at) const;

  // Replaces bytes [from, to), both on scalar boundaries and holding
  // `removed_chars` scalars, with valid UTF-8 `ins` of `ins_chars` scalars;
  // `revision` is the document's revision this write makes.
  void replace(size_t from, size_t to, size_t removed_chars, std::string_view ins, size_t ins_chars,
               uint64_t revision);

  // The splices written after `revision`, oldest first; nullopt when some of
  // them are no longer kept.
  std::optional<std::vector<TextSplice>> splices_since(uint64_t revision) const;

 private:
  // A scalar boundary whose scalar position is known. Marks lie at least
  // kMarkSpacing bytes apart where a walk placed them, so finding a position
  // walks at most about that far from the nearest mark.
  struct Mark {
    size_t byte = 0, scalar = 0;
  };
  struct Logged {
    uint64_t revision = 0;
    TextSplice splice;
  };

  // The last mark at or before a byte offset or a scalar position, after
  // walking from it to the target; answers the target's (byte, scalar).
  Mark walk_to(size_t target, bool by_byte);

  std::string bytes_;
  size_t chars_ = 0;
  std::vector<Mark> marks_;  // sorted; empty or starting at {0, 0}

  std::vector<Logged> splices_;  // oldest first
  size_t logged_bytes_ = 0;      // inserted bytes the kept splices hold
  uint64_t splices_from_ = 0;    // every splice after this revision is kept
};

}  // namespace docstore
