// The few document operations the frame engine needs: a fresh in-memory
// document and committing its open transaction.
//
// Until platform/docstore is part of the build, an empty stand-in keeps the
// engine usable by widgets that never touch the document.
#pragma once

#include <memory>

#if __has_include("docstore/document.hpp")
#include "docstore/document.hpp"
#define BREM_UI_HAS_DOCSTORE 1
#else
#define BREM_UI_HAS_DOCSTORE 0
namespace docstore {
class Document {};
}  // namespace docstore
#endif

namespace brem_ui::detail {

std::unique_ptr<docstore::Document> new_document();
// Commits the open transaction; answers whether a change was recorded.
bool commit(docstore::Document& document);

}  // namespace brem_ui::detail
