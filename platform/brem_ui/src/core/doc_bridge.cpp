/*
 * Creates and commits documents for the frame engine and records a document's current heads, as
 * text, in an action context.
 */
#include "doc_bridge.hpp"

#include "brem_ui/core/context.hpp"

namespace brem_ui::detail {

std::unique_ptr<docstore::Document> new_document() {
  return std::make_unique<docstore::Document>();
}

bool commit(docstore::Document& document) {
  if (!document.has_pending()) return false;
  // A failed commit gives false as well, so callers cannot tell it from having nothing to commit.
  return document.commit().has_value();
}

}  // namespace brem_ui::detail

namespace brem_ui {

ActionContext ActionContext::from(const docstore::Document& document, std::string origin) {
  ActionContext c;
  c.origin = std::move(origin);
  for (const auto& h : document.get_heads()) c.heads.push_back(h.to_string());
  return c;
}

}  // namespace brem_ui
