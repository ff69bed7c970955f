// The few document operations the frame engine needs.
#pragma once

#include <memory>

#include "docstore/document.hpp"

namespace brem_ui::detail {

std::unique_ptr<docstore::Document> new_document();
// Commits the open transaction; answers whether a change was recorded.
bool commit(docstore::Document& document);

}  // namespace brem_ui::detail
