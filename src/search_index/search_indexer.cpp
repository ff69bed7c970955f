/*
 * Hands index building from the window thread to one worker through a single pending slot. refresh
 * compares the new signature with the last one asked for, fills the slot and wakes run, which
 * empties it, publishes unlocked and leaves any failure text for a later refresh. The mutex guards
 * the slot, the flags and that text, while asked_ stays outside it.
 */
#include "search_index/search_indexer.hpp"

#include <pthread.h>

#include <utility>

#include "doc/shared_doc.hpp"

namespace cobble {

// The worker may run before this constructor returns, so thread_ must stay the last member
// declared, after the mutex and flags it uses.
SearchIndexer::SearchIndexer(std::shared_ptr<SearchRegistry> registry)
    : registry_(std::move(registry)), thread_([this] { run(); }) {}

SearchIndexer::~SearchIndexer() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

std::optional<std::string> SearchIndexer::refresh(const Session& session,
                                                  const docstore::Document& document,
                                                  bool document_backed) {
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mu_);
    failure = std::exchange(failure_, std::nullopt);
  }
  // A refused publication is asked for again, as the registry still holds
  // the signature before it.
  if (failure) asked_.reset();

  // Only a signature that changed has the Session's parts copied.
  std::vector<SavedQuery> saved = read_saved_queries(document);
  IndexSignature sig = index_signature_of(session, saved, document, document_backed);
  if (asked_ && asked_->catalog_revision == sig.catalog_revision && asked_->head == sig.head &&
      asked_->tail == sig.tail)
    return failure;
  // Kept without the catalog handle, since the revision stands in for it; the fields must be
  // copied before sig is moved below.
  asked_ = IndexSignature();
  asked_->head = sig.head;
  asked_->tail = sig.tail;
  asked_->catalog_revision = sig.catalog_revision;
  IndexInput in = index_input(session, std::move(saved), std::move(sig), document_backed);
  {
    std::lock_guard lock(mu_);
    if (pending_) dropped_.push_back(std::move(*pending_));
    pending_ = std::move(in);
  }
  cv_.notify_all();
  return failure;
}

bool SearchIndexer::busy() const {
  std::lock_guard lock(mu_);
  return pending_ || running_;
}

void SearchIndexer::wait_idle() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !pending_ && !running_; });
}

void SearchIndexer::run() {
  pthread_setname_np(pthread_self(), "cobble-search");
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || pending_ || !dropped_.empty(); });
    if (stop_) return;
    std::vector<IndexInput> dropped = std::move(dropped_);
    dropped_.clear();
    std::optional<IndexInput> in = std::exchange(pending_, std::nullopt);
    // Set under the same lock that empties pending_, so busy and wait_idle see no idle gap between
    // them.
    running_ = in.has_value();
    lock.unlock();
    dropped.clear();
    std::optional<std::string> failure;
    if (in) failure = publish_index(*registry_, std::move(*in));
    in.reset();
    lock.lock();
    running_ = false;
    if (failure) failure_ = std::move(failure);
    cv_.notify_all();
  }
}

}  // namespace cobble
