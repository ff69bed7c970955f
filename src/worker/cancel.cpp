#include "worker/cancel.hpp"

#include "brem/overloaded.hpp"

namespace cobble {

void CancelHandle::cancel() const {
  std::visit(brem::Overloaded{
                 [](const Sqlite& s) {
                   if (s.interrupt) s.interrupt->interrupt();
                 },
                 [](const Postgres& p) { p.token.cancel(); },
                 [](const Mysql& m) { m.token.cancel(); },
             },
             engine);
}

void CancelHandle::arm() const {
  std::visit(brem::Overloaded{
                 [](const Sqlite& s) {
                   if (s.interrupt) s.interrupt->arm();
                 },
                 // The server ignores a cancel request that finds the backend idle,
                 // so there is nothing to arm on this side.
                 [](const Postgres&) {},
                 // The server forgets a KILL QUERY that finds the connection idle, so
                 // there is nothing to arm on this side.
                 [](const Mysql&) {},
             },
             engine);
}

void CancelHandle::disarm() const {
  std::visit(brem::Overloaded{
                 [](const Sqlite& s) {
                   if (s.interrupt) s.interrupt->disarm();
                 },
                 [](const Postgres&) {},
                 [](const Mysql&) {},
             },
             engine);
}

void CancelSlot::publish(RunningStatement running) {
  std::optional<RunningStatement> previous;  // released outside the lock
  std::lock_guard lock(mu_);
  previous = std::move(running_);
  running_ = std::move(running);
}

void CancelSlot::clear(const brem::Uuid& connection_id, uint64_t query_id) {
  std::optional<RunningStatement> finished;
  std::lock_guard lock(mu_);
  if (running_ && running_->connection_id == connection_id && running_->query_id == query_id) {
    finished = std::move(running_);
    running_.reset();
  }
}

bool CancelSlot::cancel(const brem::Uuid& connection_id, uint64_t query_id) {
  std::optional<CancelHandle> handle;
  {
    std::lock_guard lock(mu_);
    if (!running_ || running_->connection_id != connection_id || running_->query_id != query_id) {
      return false;
    }
    handle = running_->handle;
  }
  handle->cancel();
  return true;
}

}  // namespace cobble
