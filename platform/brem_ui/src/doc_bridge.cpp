#include "doc_bridge.hpp"

namespace brem_ui::detail {

std::unique_ptr<docstore::Document> new_document() {
  return std::make_unique<docstore::Document>();
}

bool commit(docstore::Document& document) {
#if BREM_UI_HAS_DOCSTORE
  if (!document.has_pending()) return false;
  return document.commit().has_value();
#else
  (void)document;
  return false;
#endif
}

}  // namespace brem_ui::detail
