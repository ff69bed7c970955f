// Builds and publishes the search index on a thread of its own,
// "cobble-search", so that a large catalog's arrival never holds up a frame:
// the window thread hands over what the entries are made from (copies of the
// small parts, a handle to the catalog), the thread builds the entries,
// publishes them into the registry and frees the index it replaces, and the
// window thread takes up the outcome at its next refresh.
//
// Threads: `refresh`, `busy` and `wait_idle` belong to the window thread; the
// registry's lock is taken only as SearchRegistry says, by the indexing thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "docstore/document.hpp"
#include "search_index/search_index.hpp"
#include "search_index/search_registry.hpp"
#include "session/session.hpp"

namespace cobble {

class SearchIndexer {
 public:
  explicit SearchIndexer(std::shared_ptr<SearchRegistry> registry);
  // Waits for the build under way, if any; one asked for and not begun is dropped.
  ~SearchIndexer();
  SearchIndexer(const SearchIndexer&) = delete;
  SearchIndexer& operator=(const SearchIndexer&) = delete;

  // Asks for a publication when the signature differs from the one asked
  // for last (or that one failed), replacing one asked for and not begun.
  // Answers the failure text of a publication refused since the last call.
  std::optional<std::string> refresh(const Session& session, const docstore::Document& document,
                                     bool document_backed);
  // A publication was asked for and has not ended.
  bool busy() const;
  // Blocks until no publication is asked for or under way.
  void wait_idle() const;

 private:
  void run();

  std::shared_ptr<SearchRegistry> registry_;
  // The window thread's: the signature asked for last (none after a failure).
  std::optional<IndexSignature> asked_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::optional<IndexInput> pending_;
  std::vector<IndexInput> dropped_;  // replaced before they began: freed by the thread
  bool running_ = false;
  bool stop_ = false;
  std::optional<std::string> failure_;
  std::thread thread_;
};

}  // namespace cobble
