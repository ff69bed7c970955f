/*
 * Supplies a document store with nothing behind it on disk: in_memory() hands out an object that
 * owns one fresh document, whose flush() succeeds without writing and whose path() is empty.
 */
#include "brem_ui/core/document_store.hpp"
#include "doc_bridge.hpp"

namespace brem_ui::persist {

namespace {
class MemoryStore : public DocumentStore {
 public:
  MemoryStore() : doc_(detail::new_document()) {}
  docstore::Document& document() override { return *doc_; }
  brem::Expected<void, std::string> flush() override { return {}; }
  std::filesystem::path path() const override { return {}; }

 private:
  std::unique_ptr<docstore::Document> doc_;
};
}  // namespace

std::unique_ptr<DocumentStore> in_memory() {
  return std::make_unique<MemoryStore>();
}

}  // namespace brem_ui::persist
