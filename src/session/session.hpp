// The window thread's model of the database work: the saved connections and the
// active one, the live connection's catalog, the statement in flight, the
// current result and table page, the local history, the in-memory passwords and
// the status. The Session owns the worker and is the only party that sends it
// requests or takes its replies. Window thread only; fields are public because
// the window reads them directly.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brem/uuid.hpp"
#include "cells/catalog.hpp"
#include "cells/query_result.hpp"
#include "records/records.hpp"
#include "session/catalog_lookup.hpp"
#include "session/result_summary.hpp"
#include "session/session_types.hpp"
#include "worker/protocol.hpp"
#include "worker/worker.hpp"

namespace cobble {

// The demo workspace's statement over the sample database (158 bytes, no final line feed).
inline constexpr std::string_view kDefaultQuery =
    "SELECT al.title AS album, ar.name AS artist, al.rating, al.release_date\n"
    "FROM albums al\n"
    "JOIN artists ar ON ar.artist_id = al.artist_id\n"
    "ORDER BY al.rating DESC;";

inline constexpr size_t kHistoryLimit = 20;
// How long dropping a Session waits for its statements' cancels and its worker.
inline constexpr std::chrono::seconds kDropWait{2};
inline constexpr uint64_t kPageLimit = 100;

class Session {
 public:
  // Starts the "db-worker" thread; no connections, status Ready.
  static Session create();
  // The sample connected and kDefaultQuery run (both waited for), then two
  // unconnected server profiles; the sample stays active.
  static Session demo();

  Session(Session&&) = default;
  // Not assignable: the replaced Session would have to stop its statements
  // first. Build a new one in place instead.
  Session& operator=(Session&&) = delete;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Cancels this Session's unanswered statements and lets the worker end,
  // waiting kDropWait at most: a worker stuck on a server that stopped
  // answering is left behind, so closing never waits on a long query.
  ~Session();

  // --- replies ---

  // Applies one reply; a stale one is dropped silently.
  void apply(WorkerResponse reply);
  // Applies every reply already queued, without blocking. Cheap when none is.
  void poll_replies();
  // Blocks until every outstanding request is answered, then applies the replies.
  void wait_replies();
  // Replaces the catalog and selects the first table of the first schema.
  void set_catalog(Catalog new_catalog);

  // --- requests ---

  // Reconnects the active connection (its kept password filled in), forgetting
  // the result, page, catalog and statement marks first.
  void connect_active();
  // Starts a statement on the active connection; refusals land in the status.
  void run_query(std::string sql);
  // Asks for the page of the selected table at page_offset.
  void browse_selected();
  void select_table(std::string schema, std::string table);
  // Selects the first relation of that name in any schema; nothing when none.
  void select_table_named(std::string_view name);
  // True when the running statement's cancel was started.
  bool cancel_query();
  // A non-empty password is kept for the id; an empty one forgets it.
  void set_password(const brem::Uuid& id, std::string password);
  // Demo workspace: appends the record (its password moved into the map), makes
  // it active and connects it, waiting for the answer. Returns its id.
  brem::Uuid add_local_connection(ConnectionConfig record);
  // Document-backed workspace: the document's list replaces ours. The active
  // connection is followed by id; when it is gone, as by close_removed.
  // Passwords of unlisted ids are dropped, except that of `pending_connect`,
  // the connection saved from the form whose entry has not reached the
  // document yet.
  void sync_connections(std::vector<ConnectionConfig> list,
                        const std::optional<brem::Uuid>& pending_connect = std::nullopt);
  // Forgets the connected state, result, page and catalog; sends nothing, so
  // the worker's live connection stays open until the next connect.
  void forget_connection_state();
  // The active connection `id` has left the list: forgets its state and has
  // the worker close its live connection, so that the server ends the
  // session and rolls back what was left open instead of holding its locks.
  // A statement still running finishes first, as before a connect.
  void close_removed(const brem::Uuid& id);

  // --- lookups ---

  // The record at `active`, or null when there is none.
  const ConnectionConfig* active_connection() const;
  ConnectionConfig* active_connection();
  // Relations, tables and views alike, over every schema.
  size_t table_count() const;
  const TableInfo* selected_table_info() const;
  // The selected relation's row count, else 0.
  int64_t selected_row_count() const;

  // --- state (initial values are those of create()) ---

  std::optional<QueryIdentity> running;           // the statement in flight
  std::optional<QueryIdentity> cancel_requested;  // its reply is discarded
  std::optional<QueryResult> result;              // the Query tab's result
  std::optional<QueryResult> table_page;          // the Data tab's page
  WorkerHandle worker = WorkerHandle::spawn();
  SessionStatus status;
  std::vector<ConnectionConfig> connections;  // display order
  SharedCatalog catalog;
  std::vector<HistoryEntry> history;  // oldest first, at most kHistoryLimit
  std::string last_sql;               // the statement last started
  std::optional<std::pair<std::string, std::string>> selected_table;  // (schema, table)
  // Memory only: never written to the document or a payload. Holds only listed
  // ids (and the pending one) after each sync.
  std::map<brem::Uuid, std::string> passwords;
  size_t active = 0;  // an active connection exists only while active < connections.size()
  uint64_t page_offset = 0;
  uint64_t page_limit = kPageLimit;
  uint64_t result_generation = 0;  // one more per stored query result
  // One more whenever `catalog` is replaced by a different one: a reader
  // that saw this number knows the catalog has not changed since. Whoever
  // writes `catalog` directly counts it up too.
  uint64_t catalog_revision = 0;
  uint64_t page_generation = 0;  // one more per accepted table page
  uint64_t last_query_id = 0;    // the last query id handed out
  bool connected = false;        // the worker holds a live connection for the active one
  WorkspaceTab tab = WorkspaceTab::Query;

 private:
  Session() = default;

  // A statement sent whose reply has not been applied yet. More than one can be
  // outstanding: a reconnect clears `running` while the old statement still runs.
  struct Unanswered {
    QueryIdentity identity;
    std::string sql;
  };

  void apply_connected(WorkerResponse::Connected reply);
  void apply_connect_failed(WorkerResponse::ConnectFailed reply);
  void apply_finished(WorkerResponse::QueryFinished reply);
  void apply_page(WorkerResponse::TablePage reply);
  bool is_active(const brem::Uuid& id) const;
  std::optional<std::string> take_unanswered(const QueryIdentity& identity);
  void cancel_unanswered(std::chrono::steady_clock::time_point give_up);

  std::vector<Unanswered> unanswered_;
};

}  // namespace cobble
