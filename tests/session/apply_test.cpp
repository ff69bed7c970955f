// Which worker replies the Session accepts, and what an accepted one changes.
#include <gtest/gtest.h>

#include "session/session.hpp"
#include "support/session_fixture.hpp"

namespace cobble {
namespace {

using namespace testing_support;

// Both relations are tables, so the default selection for this catalog is main.a.
const Catalog kTwoTables = {schema("main", {relation("a"), relation("b")})};

// Where a reply points relative to the Session's active connection.
enum class Target { Active, Other, NoActive };

// Returns the connection id the reply will carry and, for NoActive, also changes the Session:
// active becomes the list's size, which is no valid index. The returned id is then still that of a
// listed record, so the reply fails only for want of an active connection. Needs two records, and
// none may be appended afterwards, because that would make the index valid again.
brem::Uuid aim(Session& s, Target t) {
  if (t == Target::NoActive) {
    const brem::Uuid id = s.connections[0].id;
    s.active = s.connections.size();  // past the end: no active connection
    return id;
  }
  return s.connections[t == Target::Active ? 0 : 1].id;
}

TEST(SessionApply, ConnectRepliesCountOnlyForTheActiveConnection) {
  struct Case {
    const char* what;
    Target target;
    bool ok;  // Connected, else ConnectFailed
    bool applied;
  } cases[] = {
      {"connected, active", Target::Active, true, true},
      {"connected, another connection", Target::Other, true, false},
      {"connected, no active connection", Target::NoActive, true, false},
      {"failed, active", Target::Active, false, true},
      {"failed, another connection", Target::Other, false, false},
      {"failed, no active connection", Target::NoActive, false, false},
  };
  // A fresh Session per case, as aim() and the reply both change it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s = two_records();
    const brem::Uuid id = aim(s, c.target);
    // A state the reply must either replace or leave alone.
    s.connected = !c.ok;
    // set_catalog also selects old.kept, so an accepted reply has a selection to replace, or to
    // clear after a failure.
    s.set_catalog({schema("old", {relation("kept")})});
    // Marks the record that is not active, to show that an accepted reply clears marks on other
    // records as well as setting its own.
    s.connections[1].connected = true;
    s.status = SessionStatus::working("Connecting to alpha\xE2\x80\xA6");

    if (c.ok) {
      // The name in the reply differs from the record's name; the status text below must use the
      // one from the reply.
      s.apply(WorkerResponse::Connected{id, "name from the reply", kTwoTables});
    } else {
      s.apply(WorkerResponse::ConnectFailed{id, "ignored", "connection refused (os error 111)"});
    }

    if (!c.applied) {
      // A dropped reply leaves all of it: the connected flag, the catalog, the mark of the second
      // record and the Working status.
      EXPECT_EQ(s.connected, !c.ok);
      EXPECT_EQ(s.catalog[0].name, "old");
      EXPECT_TRUE(s.connections[1].connected);
      EXPECT_EQ(s.status.kind, SessionStatus::Working);
      continue;
    }
    EXPECT_EQ(s.connected, c.ok);
    // Exactly the record the worker now holds is marked, and none after a failure.
    EXPECT_EQ(s.connections[0].connected, c.ok);
    EXPECT_FALSE(s.connections[1].connected);
    if (c.ok) {
      EXPECT_EQ(s.catalog, kTwoTables);
      // Accepting a Connected reply applies the default selection, the first table of the first
      // schema.
      EXPECT_EQ(s.selected_table, std::pair(std::string("main"), std::string("a")));
      EXPECT_EQ(s.status, SessionStatus::info("Connected to name from the reply"));
    } else {
      // A failed connect leaves neither the earlier catalog nor its selection behind.
      EXPECT_TRUE(s.catalog.empty());
      EXPECT_FALSE(s.selected_table);
      EXPECT_EQ(s.status, SessionStatus::error("connection refused (os error 111)"));
    }
  }
}

TEST(SessionApply, SampleConnectsToReady) {
  Session s = Session::create();
  s.connections.push_back(ConnectionConfig::sample());
  // The sample gets the plain ready status, where a connection that is not the sample gets
  // "Connected to" and the reply's name.
  s.apply(WorkerResponse::Connected{s.connections[0].id, "Sample \xC2\xB7 chinook", kTwoTables});
  EXPECT_EQ(s.status, SessionStatus::ready());
  EXPECT_TRUE(s.connected);
}

TEST(SessionApply, AConnectWhoseCatalogFailedIsConnectedAndSaysSo) {
  for (bool sample : {false, true}) {
    SCOPED_TRACE(sample ? "sample" : "server");
    Session s = two_records();
    if (sample) s.connections[0] = ConnectionConfig::sample();
    // Gives the Session a catalog and a selection beforehand, so that the empty catalog of the
    // reply has something to replace.
    s.set_catalog(kTwoTables);
    // The fourth field is the error from reading the catalog. The connection still counts as live
    // and is marked, and the error takes precedence over both the sample's ready status and the
    // usual "Connected to" text.
    s.apply(WorkerResponse::Connected{
        s.connections[0].id, "alpha", {}, "error deserializing column 1"});
    EXPECT_TRUE(s.connected);
    EXPECT_TRUE(s.connections[0].connected);
    EXPECT_TRUE(s.catalog.empty());
    EXPECT_FALSE(s.selected_table);
    EXPECT_EQ(s.status, SessionStatus::error(
                            "Connected, but the schema could not be read: error deserializing "
                            "column 1"));
  }
}

// The tests of a statement's reply, in their order: a cancelled identity first,
// then the running mark, then the active connection.
TEST(SessionApply, StatementReplyStaleness) {
  // Two flags and a target span the decisions in apply. A cancelled identity is dropped whatever
  // else holds, and yields Ready only if it was running and its connection is still active.
  // Without a cancel, the connection alone decides whether the result is stored, and the running
  // mark is cleared only when it names this reply.
  struct Case {
    const char* what;
    bool running;    // `running` holds the reply's identity (else another one)
    bool cancelled;  // `cancel_requested` holds the reply's identity
    Target target;
    bool stored;         // the result becomes the current one
    bool running_after;  // `running` is still present afterwards
    SessionStatus::Kind status_after;
  } cases[] = {
      {"cancelled while running, active", true, true, Target::Active, false, false,
       SessionStatus::Ready},
      {"cancelled while running, other connection", true, true, Target::Other, false, false,
       SessionStatus::Working},
      {"cancelled while running, no active connection", true, true, Target::NoActive, false, false,
       SessionStatus::Working},
      {"cancelled but no longer running", false, true, Target::Active, false, true,
       SessionStatus::Working},
      {"running, active", true, false, Target::Active, true, false, SessionStatus::Info},
      {"running, other connection", true, false, Target::Other, false, false,
       SessionStatus::Working},
      {"running, no active connection", true, false, Target::NoActive, false, false,
       SessionStatus::Working},
      {"neither, active (sent before a reconnect)", false, false, Target::Active, true, true,
       SessionStatus::Info},
      {"neither, other connection", false, false, Target::Other, false, true,
       SessionStatus::Working},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s = two_records();
    const brem::Uuid conn = aim(s, c.target);
    const QueryIdentity identity{conn, 7};
    // Same connection, different query id, so a comparison of connections alone would wrongly
    // clear the running mark.
    const QueryIdentity other{conn, 8};
    s.running = c.running ? identity : other;
    if (c.cancelled) s.cancel_requested = identity;
    // Working is the starting status, so a case that expects Working afterwards expects the status
    // to be left alone.
    s.status = SessionStatus::working("Cancelling query\xE2\x80\xA6");
    s.result = rows_result({1});
    // Starts above zero so that a stored result shows as a step from 4 to 5, and the history entry
    // must carry the new number 5, not the old one.
    s.result_generation = 4;
    s.last_sql = "SELECT n";
    s.set_catalog(kTwoTables);

    const Catalog fresh = {schema("main", {relation("fresh")})};
    // The reply carries query id 7, three rows, 0.42 ms and a new catalog. Stored, it reads "3
    // rows · 0.4 ms"; dropped, neither its rows nor its catalog may show.
    s.apply(finished(conn, 7, rows_result({1, 2, 3}, 0.42), fresh));

    EXPECT_FALSE(s.cancel_requested) << "a cancelled identity is answered once";
    EXPECT_EQ(s.running.has_value(), c.running_after);
    if (c.running_after) {
      // When a mark remains it must be the same one as before, here that of statement 8, which
      // this reply does not answer.
      EXPECT_EQ(*s.running, c.running ? identity : other);
    }
    EXPECT_EQ(s.status.kind, c.status_after);
    if (c.stored) {
      EXPECT_EQ(s.result->rows.size(), 3u);
      EXPECT_EQ(s.result_generation, 5u);
      ASSERT_EQ(s.history.size(), 1u);
      // The entry is assembled from several places: the SQL from last_sql, the summary from the
      // result, the connection from the reply and the generation after it was raised. last_sql is
      // then emptied, so it cannot be credited to a later reply.
      EXPECT_EQ(s.history[0], (HistoryEntry{"SELECT n", "3 rows \xC2\xB7 0.4 ms", conn, 5}));
      EXPECT_TRUE(s.last_sql.empty());
      EXPECT_EQ(s.status.text, "3 rows \xC2\xB7 0.4 ms");
      EXPECT_EQ(s.catalog, fresh);
      EXPECT_EQ(s.selected_table, std::pair(std::string("main"), std::string("a")))
          << "a catalog refresh keeps the selection, even of a table it no longer lists";
    } else {
      EXPECT_EQ(s.result->rows.size(), 1u);
      EXPECT_EQ(s.result_generation, 4u);
      EXPECT_TRUE(s.history.empty());
      // last_sql stays in place when the reply is dropped, for the cancelled cases too.
      EXPECT_EQ(s.last_sql, "SELECT n");
      EXPECT_EQ(s.catalog, kTwoTables) << "the fresh catalog of a dropped reply is discarded";
    }
  }
}

TEST(SessionApply, FailedStatementKeepsResultHistoryAndCatalog) {
  Session s = two_records();
  const brem::Uuid conn = s.connections[0].id;
  s.running = QueryIdentity{conn, 1};
  s.last_sql = "SELECT 1";
  // A first success gives the failure something to preserve: one result, generation 1 and one
  // history entry.
  s.apply(finished(conn, 1, rows_result({1})));
  ASSERT_EQ(s.result_generation, 1u);

  s.running = QueryIdentity{conn, 2};
  s.last_sql = "SELEC 2";
  s.set_catalog(kTwoTables);
  // The failed reply brings a catalog as well. It is discarded together with the outcome: only the
  // status changes, to the bare error text, and the running mark is cleared.
  s.apply(finished(conn, 2, brem::unexpected(std::string("near \"SELEC\": syntax error")),
                   Catalog{schema("x", {})}));
  EXPECT_EQ(s.status, SessionStatus::error("near \"SELEC\": syntax error"));
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.result, rows_result({1}));
  EXPECT_EQ(s.result_generation, 1u);
  EXPECT_EQ(s.history.size(), 1u);
  EXPECT_EQ(s.catalog, kTwoTables);
}

TEST(SessionApply, TablePageMustMatchConnectionSelectionAndOffset) {
  // A page carries no query id; it is recognised by connection, schema, table and offset, and a
  // difference in one of them is enough to drop it. Names are compared with case, so "B" does not
  // match "b".
  struct Case {
    const char* what;
    Target target;
    const char* schema;
    const char* table;
    uint64_t offset;
    bool error;
    bool taken;
  } cases[] = {
      {"matching page", Target::Active, "main", "b", 0, false, true},
      {"other connection", Target::Other, "main", "b", 0, false, false},
      {"no active connection", Target::NoActive, "main", "b", 0, false, false},
      {"other table", Target::Active, "main", "a", 0, false, false},
      {"other schema", Target::Active, "temp", "b", 0, false, false},
      {"table name differs in case", Target::Active, "main", "B", 0, false, false},
      {"other offset", Target::Active, "main", "b", 100, false, false},
      {"matching error page", Target::Active, "main", "b", 0, true, true},
      {"stale error page", Target::Active, "main", "b", 100, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s = two_records();
    const brem::Uuid conn = aim(s, c.target);
    // Set directly instead of through select_table, so no request is sent and the page offset
    // keeps its initial 0, which the matching cases use.
    s.selected_table.emplace("main", "b");
    // An earlier page with a single row 9 makes it visible whether the reply replaced it.
    s.table_page = rows_result({9});
    s.status = SessionStatus::info("1 rows \xC2\xB7 1.0 ms");

    s.apply(page(conn, c.schema, c.table, c.offset,
                 c.error ? brem::Expected<QueryResult, std::string>(
                               brem::unexpected(std::string("no such table: b")))
                         : rows_result({1, 2})));

    if (c.taken && !c.error) {
      EXPECT_EQ(s.table_page, rows_result({1, 2}));
      // A taken page raises its own counter from 0 to 1; the status line, which may describe a
      // statement's result, is not the page's to change.
      EXPECT_EQ(s.page_generation, 1u);
      EXPECT_EQ(s.status, SessionStatus::info("1 rows \xC2\xB7 1.0 ms")) << "status untouched";
    } else {
      EXPECT_EQ(s.table_page, rows_result({9}));
      EXPECT_EQ(s.page_generation, 0u);
      // A matching error page is reported in the status but leaves the shown page and its
      // generation as they were. A stale one, at offset 100 instead of 0, does not even reach the
      // status.
      EXPECT_EQ(s.status, c.taken ? SessionStatus::error("no such table: b")
                                  : SessionStatus::info("1 rows \xC2\xB7 1.0 ms"));
    }
  }
}

TEST(SessionApply, PageWithoutSelectionIsDropped) {
  Session s = two_records();
  // The reply fits the active connection and offset 0, so only the absent selection can be the
  // reason it is dropped.
  s.apply(page(s.connections[0].id, "main", "b", 0, rows_result({1})));
  EXPECT_FALSE(s.table_page);
  EXPECT_EQ(s.page_generation, 0u);
}

}  // namespace
}  // namespace cobble
