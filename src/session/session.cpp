// The Session's state and how each worker reply is applied.
#include "session/session.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "brem/overloaded.hpp"

namespace cobble {

Session Session::create() {
  return Session();
}

Session::~Session() {
  // Quitting never waits long on a server that stopped answering (a frozen
  // backend, a stopped server): the cancels and the worker's end share one
  // short bound, and a worker still stuck after it is left behind to end
  // with the process.
  const auto give_up = std::chrono::steady_clock::now() + kDropWait;
  cancel_unanswered(give_up);
  (void)worker.stop_by(give_up);
}

void Session::cancel_unanswered(std::chrono::steady_clock::time_point give_up) {
  // A statement can be cancelled only once the worker has taken it up, so keep
  // trying until each one was cancelled; then wait for the answers, sending the
  // cancel again now and then: a server drops a cancel that reaches it before
  // the statement started (PostgreSQL, MariaDB), and the worker would then
  // finish the whole statement first.
  using Clock = std::chrono::steady_clock;
  constexpr auto kResend = std::chrono::milliseconds(100);
  std::vector<Unanswered> left = std::move(unanswered_);
  std::vector<std::optional<Clock::time_point>> cancelled_at(left.size());
  while (!left.empty() && worker.pending() > 0 && Clock::now() < give_up) {
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < left.size(); ++i) {
      if (cancelled_at[i] && now - *cancelled_at[i] < kResend) continue;
      if (worker.cancel_query(left[i].identity.connection_id, left[i].identity.query_id)) {
        cancelled_at[i] = now;
      }
    }
    for (const WorkerResponse& reply : worker.poll_replies()) {
      const auto* f = std::get_if<WorkerResponse::QueryFinished>(&reply.value);
      if (f == nullptr) continue;
      const QueryIdentity done{f->connection_id, f->query_id};
      for (size_t i = 0; i < left.size(); ++i) {
        if (left[i].identity == done) {
          left.erase(left.begin() + static_cast<ptrdiff_t>(i));
          cancelled_at.erase(cancelled_at.begin() + static_cast<ptrdiff_t>(i));
          break;
        }
      }
    }
    if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

const ConnectionConfig* Session::active_connection() const {
  return active < connections.size() ? &connections[active] : nullptr;
}

ConnectionConfig* Session::active_connection() {
  return active < connections.size() ? &connections[active] : nullptr;
}

bool Session::is_active(const brem::Uuid& id) const {
  const ConnectionConfig* a = active_connection();
  return a != nullptr && a->id == id;
}

std::optional<std::string> Session::take_unanswered(const QueryIdentity& identity) {
  auto it = std::find_if(unanswered_.begin(), unanswered_.end(),
                         [&](const Unanswered& u) { return u.identity == identity; });
  if (it == unanswered_.end()) return std::nullopt;
  std::string sql = std::move(it->sql);
  unanswered_.erase(it);
  return sql;
}

void Session::apply(WorkerResponse reply) {
  std::visit(brem::Overloaded{
                 [&](WorkerResponse::Connected& r) { apply_connected(std::move(r)); },
                 [&](WorkerResponse::ConnectFailed& r) { apply_connect_failed(std::move(r)); },
                 [&](WorkerResponse::QueryFinished& r) { apply_finished(std::move(r)); },
                 [&](WorkerResponse::TablePage& r) { apply_page(std::move(r)); },
                 // The connection's state was forgotten when its close was sent.
                 [](WorkerResponse::Disconnected&) {},
             },
             reply.value);
}

void Session::apply_connected(WorkerResponse::Connected reply) {
  if (!is_active(reply.connection_id)) return;
  connected = true;
  set_catalog(std::move(reply.catalog));
  // The worker now holds this connection and no other.
  for (size_t i = 0; i < connections.size(); ++i) connections[i].connected = i == active;
  if (reply.catalog_error) {
    // Connected all the same, but an empty navigator must not pass for an
    // empty database.
    status = SessionStatus::error("Connected, but the schema could not be read: " +
                                  std::move(*reply.catalog_error));
  } else if (connections[active].is_sample) {
    status = SessionStatus::ready();
  } else {
    status = SessionStatus::info("Connected to " + reply.name);
  }
}

void Session::apply_connect_failed(WorkerResponse::ConnectFailed reply) {
  if (!is_active(reply.connection_id)) return;
  connected = false;
  set_catalog({});
  // A failed open leaves the worker without any live connection.
  for (ConnectionConfig& c : connections) c.connected = false;
  status = SessionStatus::error(std::move(reply.error));
}

void Session::apply_finished(WorkerResponse::QueryFinished reply) {
  const QueryIdentity identity{reply.connection_id, reply.query_id};
  std::optional<std::string> sent_sql = take_unanswered(identity);

  if (cancel_requested == identity) {
    cancel_requested.reset();
    if (running == identity) {
      running.reset();
      if (is_active(reply.connection_id)) status = SessionStatus::ready();
    }
    return;  // whatever it holds, a fresh catalog included
  }
  if (running == identity) running.reset();
  if (!is_active(reply.connection_id)) return;

  if (!reply.result) {
    status = SessionStatus::error(std::move(reply.result).error());
    return;
  }
  std::string text = summary(*reply.result);
  status = SessionStatus::info(text);
  result = std::move(*reply.result);
  ++result_generation;

  // The entry takes the SQL this statement was sent with: after a reconnect an
  // older statement can answer while last_sql already holds a newer one.
  std::string sql;
  if (sent_sql) {
    sql = std::move(*sent_sql);
    if (reply.query_id == last_query_id) last_sql.clear();
  } else {
    sql = std::exchange(last_sql, std::string());
  }
  history.push_back(
      HistoryEntry{std::move(sql), std::move(text), reply.connection_id, result_generation});
  if (history.size() > kHistoryLimit) history.erase(history.begin());

  // Replaced unchanged: the selection and the page stay, even when the statement
  // dropped the selected table.
  if (reply.catalog) {
    catalog = std::move(*reply.catalog);
    ++catalog_revision;
  }
}

void Session::apply_page(WorkerResponse::TablePage reply) {
  if (!is_active(reply.connection_id)) return;
  if (!selected_table || selected_table->first != reply.schema ||
      selected_table->second != reply.table) {
    return;
  }
  if (page_offset != reply.offset) return;
  if (!reply.result) {
    status = SessionStatus::error(std::move(reply.result).error());
    return;
  }
  table_page = std::move(*reply.result);
  ++page_generation;
}

void Session::poll_replies() {
  if (worker.pending() == 0) return;
  for (WorkerResponse& reply : worker.poll_replies()) apply(std::move(reply));
}

void Session::wait_replies() {
  for (WorkerResponse& reply : worker.wait_pending()) apply(std::move(reply));
}

void Session::set_catalog(Catalog new_catalog) {
  // An empty catalog emptied again is no change: the document-backed sync
  // does this every frame while no connection is listed, and a new revision
  // would have the search index rebuilt and published each time.
  if (!catalog.empty() || !new_catalog.empty()) ++catalog_revision;
  catalog = std::move(new_catalog);
  selected_table.reset();
  if (catalog.empty()) return;
  const SchemaInfo& first = catalog.front();
  for (const TableInfo& t : first.tables) {
    if (t.kind == RelationKind::Table) {
      selected_table.emplace(first.name, t.name);
      return;
    }
  }
}

size_t Session::table_count() const {
  size_t n = 0;
  for (const SchemaInfo& s : catalog) n += s.tables.size();
  return n;
}

const TableInfo* Session::selected_table_info() const {
  if (!selected_table) return nullptr;
  return find_table(catalog, selected_table->first, selected_table->second);
}

int64_t Session::selected_row_count() const {
  const TableInfo* t = selected_table_info();
  return t != nullptr && t->row_count ? *t->row_count : 0;
}

}  // namespace cobble
