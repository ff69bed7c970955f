// Document helpers widgets use on the shared document.
#pragma once

#include <string_view>

#include "brem/expected.hpp"
#include "docstore/document.hpp"
#include "docstore/text_diff.hpp"

namespace brem_ui::doc {

// Leaves the text object holding `new_text`, written as one splice of its
// difference from the old text (common prefix and suffix kept, in Unicode
// scalars). Equal text writes nothing and answers false.
using docstore::splice_text_diffed;

}  // namespace brem_ui::doc
