/*
 * Creates documents, commits their open changes and captures a document's heads as hex strings for
 * an action context. Without docstore in the build, commits answer false and the heads stay empty.
 */
#include "doc_bridge.hpp"

#include "brem_ui/context.hpp"

namespace brem_ui::detail {

std::unique_ptr<docstore::Document> new_document() {
  return std::make_unique<docstore::Document>();
}

bool commit(docstore::Document& document) {
#if BREM_UI_HAS_DOCSTORE
  // False means either that nothing was pending or that the commit failed.
  if (!document.has_pending()) return false;
  return document.commit().has_value();
#else
  (void)document;
  return false;
#endif
}

}  // namespace brem_ui::detail

namespace brem_ui {

ActionContext ActionContext::from(const docstore::Document& document, std::string origin) {
  ActionContext c;
  c.origin = std::move(origin);
#if BREM_UI_HAS_DOCSTORE
  for (const auto& h : document.get_heads()) c.heads.push_back(h.to_hex());
#else
  (void)document;
#endif
  return c;
}

}  // namespace brem_ui
