// The Session's own operations: connecting, running, browsing, cancelling,
// passwords and the connection list. Each changes the Session at once and sends
// at most one request; the worker's answer is applied later by apply().
#include <limits>
#include <set>

#include "session/session.hpp"

namespace cobble {

// The first wait applies the connect reply before the statement is sent. The second applies the
// statement's result, so the returned Session already holds it. The two profiles are appended only
// afterwards, which leaves index 0, the sample, active.
Session Session::demo() {
  Session s = create();
  s.connections.push_back(ConnectionConfig::sample());
  s.active = 0;
  s.connect_active();
  s.wait_replies();
  s.run_query(std::string(kDefaultQuery));
  s.wait_replies();

  // Demo data only: names under a reserved top-level domain, so a profile that
  // is connected by hand never reaches a real machine or the local host.
  ConnectionConfig analytics =
      ConnectionConfig::create("Analytics \xC2\xB7 prod", EngineKind::Postgres);
  analytics.host = "analytics-db.prod.example";
  analytics.database = "analytics";
  analytics.user = "reader";
  s.connections.push_back(std::move(analytics));

  ConnectionConfig shop = ConnectionConfig::create("Shop \xC2\xB7 staging", EngineKind::Mysql);
  shop.host = "shop-db.staging.example";
  shop.database = "shop";
  shop.user = "app";
  s.connections.push_back(std::move(shop));
  return s;
}

// Also drops the selected table, since set_catalog resets it. The running statement, the page
// offset and the status are left for the caller to deal with.
void Session::forget_connection_state() {
  connected = false;
  result.reset();
  table_page.reset();
  set_catalog({});
}

void Session::close_removed(const brem::Uuid& id) {
  forget_connection_state();
  worker.send(WorkerRequest::Disconnect{id});
}

// Without an active record only the flag and the catalog are cleared, and nothing is sent.
// Otherwise the password goes into a copy, so the record in the list never carries it.
void Session::connect_active() {
  const ConnectionConfig* a = active_connection();
  if (a == nullptr) {
    connected = false;
    set_catalog({});
    return;
  }
  ConnectionConfig copy = *a;
  if (auto kept = passwords.find(copy.id); kept != passwords.end()) copy.password = kept->second;

  // Only the marks go. The entry in unanswered_ stays, so a late reply still finds the SQL it was
  // sent with and the destructor can still cancel the statement.
  running.reset();
  cancel_requested.reset();
  forget_connection_state();
  // Whatever the answer, the worker lets go of every other connection.
  for (size_t i = 0; i < connections.size(); ++i) {
    if (i != active) connections[i].connected = false;
  }
  status = SessionStatus::working("Connecting to " + copy.name + "\xE2\x80\xA6");
  worker.send(WorkerRequest::Connect{std::move(copy)});
}

// Needs an active record, not a finished connect: `connected` is not consulted. Every refusal
// returns before an id is used up.
void Session::run_query(std::string sql) {
  const ConnectionConfig* a = active_connection();
  if (a == nullptr) {
    status = SessionStatus::error("No live connection");
    return;
  }
  status = SessionStatus::working("Running\xE2\x80\xA6");
  if (running) {
    status = SessionStatus::error("A query is already running");
    return;
  }
  // One more would wrap to 0 and hand out ids a second time.
  if (last_query_id == std::numeric_limits<uint64_t>::max()) {
    status = SessionStatus::error("Query identity space exhausted; restart Cobble");
    return;
  }
  const uint64_t query_id = last_query_id + 1;
  const QueryIdentity identity{a->id, query_id};
  running = identity;
  last_query_id = query_id;
  // Two copies are kept before the text is moved into the request, so the send has to come last.
  last_sql = sql;
  unanswered_.push_back(Unanswered{identity, sql});
  worker.send(WorkerRequest::RunQuery{std::move(sql), identity.connection_id, query_id});
}

// The request carries the schema, table and offset of this moment. apply_page compares them with
// the current ones, so if page_offset moves from 0 to 100 before the answer arrives, the page for
// 0 is dropped.
void Session::browse_selected() {
  const ConnectionConfig* a = active_connection();
  if (!selected_table || a == nullptr) return;
  worker.send(WorkerRequest::BrowseTable{selected_table->first, selected_table->second, a->id,
                                         page_limit, page_offset});
}

void Session::select_table(std::string schema, std::string table) {
  selected_table.emplace(std::move(schema), std::move(table));
  page_offset = 0;
  browse_selected();
}

void Session::select_table_named(std::string_view name) {
  if (auto found = find_table_by_name(catalog, name)) {
    select_table(std::move(found->first), std::move(found->second));
  }
}

bool Session::cancel_query() {
  if (!running) return false;
  if (!worker.cancel_query(running->connection_id, running->query_id)) return false;
  // `running` stays set until the reply arrives, so run_query keeps refusing meanwhile.
  // apply_finished then matches this mark, discards the reply and clears both.
  cancel_requested = running;
  status = SessionStatus::working("Cancelling query\xE2\x80\xA6");
  return true;
}

void Session::set_password(const brem::Uuid& id, std::string password) {
  if (password.empty()) {
    passwords.erase(id);
  } else {
    passwords[id] = std::move(password);
  }
}

brem::Uuid Session::add_local_connection(ConnectionConfig record) {
  const brem::Uuid id = record.id;
  // The password must be in the map before connect_active looks it up there. An empty one forgets
  // whatever was kept for this id.
  set_password(id, std::exchange(record.password, std::string()));
  connections.push_back(std::move(record));
  active = connections.size() - 1;
  connect_active();
  wait_replies();
  return id;
}

void Session::sync_connections(std::vector<ConnectionConfig> list,
                               const std::optional<brem::Uuid>& pending_connect) {
  // Passwords stay in the map only; connect_active fills them into the copy it sends.
  std::set<brem::Uuid> listed;
  for (const ConnectionConfig& c : list) listed.insert(c.id);
  // Collected by id before the old list is replaced, because positions may differ in the new one.
  std::set<brem::Uuid> live;
  for (const ConnectionConfig& c : connections) {
    if (c.connected) live.insert(c.id);
  }
  // The document's records never say whether the worker holds them.
  for (ConnectionConfig& c : list) c.connected = live.count(c.id) > 0;

  std::optional<brem::Uuid> active_id;
  if (const ConnectionConfig* a = active_connection()) active_id = a->id;

  std::erase_if(passwords, [&](const auto& entry) {
    // An empty pending_connect equals no id, so then every unlisted password goes.
    return listed.count(entry.first) == 0 && entry.first != pending_connect;
  });

  connections = std::move(list);
  active = 0;
  if (!active_id) {
    forget_connection_state();
    return;
  }
  for (size_t i = 0; i < connections.size(); ++i) {
    if (connections[i].id == *active_id) {
      // Only the index moves: an active record going from place 2 to place 0 keeps its result,
      // page and catalog.
      active = i;
      return;
    }
  }
  // `active` is already 0 here, so the first listed record, if there is one, becomes active
  // without being connected.
  close_removed(*active_id);
}

}  // namespace cobble
