// The root widget's answers about action resources and search: the
// workspace's own resource, the search index's resources by id, the search
// provider, and the index's refresh at the end of each synchronisation.
#include "app/cobble_app.hpp"
#include "search_index/search_index.hpp"
#include "search_index/search_provider.hpp"
#include "search_index/workspace_resource.hpp"

namespace cobble {

std::vector<brem_actions::ActionResource> CobbleApp::action_resources(
    const docstore::Document& document) {
  return {workspace_resource(session, document)};
}

std::optional<brem_ui::ResourcePage> CobbleApp::action_resources_if(
    const docstore::Document& document, const brem_ui::ResourceFilter&, size_t start,
    size_t count) {
  brem_ui::ResourcePage page;
  if (start == 0 && count != 0) page.resources = action_resources(document);
  page.offset = 0;
  page.total = 1;
  page.revision = 0;
  page.complete = true;
  return page;
}

std::optional<brem_actions::ActionResource> CobbleApp::resource_by_id(
    const docstore::Document& document, std::string_view id) {
  if (id == kWorkspaceResourceId) return action_resources(document).back();
  return search_registry->resource_by_id(id);
}

std::vector<std::shared_ptr<brem_ui::SearchProvider>> CobbleApp::search_providers() {
  return {std::make_shared<DatabaseSearchProvider>(search_registry)};
}

void CobbleApp::refresh_search(const docstore::Document& document) {
  if (auto failure = search_indexer.refresh(session, document, !demo))
    session.status = SessionStatus::error(std::move(*failure));
}

}  // namespace cobble
