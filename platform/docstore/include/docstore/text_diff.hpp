// Replacing a text object's content by its difference from the old text.
#pragma once

#include <string_view>

#include "brem/expected.hpp"
#include "docstore/document.hpp"

namespace docstore {

// Keeps the longest common prefix and suffix (in Unicode scalars) and splices
// the middle in one operation. Equal text writes nothing and answers false;
// otherwise answers true. Invalid UTF-8 in `new_text` is repaired first.
brem::Expected<bool, DocError> splice_text_diffed(Document& doc, const ObjId& text,
                                                  std::string_view new_text);

}  // namespace docstore
