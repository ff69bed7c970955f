// The operation executor against a Session whose state each case sets, and
// the connection-list changes of the demo workspace.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/cobble_app.hpp"
#include "brem/utf8.hpp"

namespace cobble {
namespace {

using Op = CobbleOperation;

// Fields other than name and kind keep their defaults. A view has to be asked for by kind, because
// the default argument gives a plain table.
TableInfo relation(std::string name, RelationKind kind = RelationKind::Table) {
  TableInfo t;
  t.name = std::move(name);
  t.kind = kind;
  return t;
}

// Builds an equal value on each call, so a test can compare a result taken from the fixture with a
// second one_row() and needs no saved copy.
QueryResult one_row() {
  QueryResult r;
  r.columns = {"n"};
  r.rows.push_back({CellValue::integer(1)});
  r.returns_rows = true;
  return r;
}

// Two server records, the first active and marked connected, a catalog, a
// current result of generation 2 and two history entries. Nothing is sent
// to the worker, which holds no connection.
struct Fixture {
  std::unique_ptr<CobbleApp> app = std::make_unique<CobbleApp>(Session::create(), false);
  // The ids differ from one Fixture to the next, so an operation that names them has to be built
  // from the Fixture it will run on.
  brem::Uuid alpha, beta;

  Fixture() {
    Session& s = app->session;
    s.connections.push_back(ConnectionConfig::create("alpha", EngineKind::Postgres));
    s.connections.push_back(ConnectionConfig::create("beta", EngineKind::Mysql));
    alpha = s.connections[0].id;
    beta = s.connections[1].id;
    // An index into connections, not an id. With two records, 2 is one past the end, and a case
    // below uses that to stand for no active connection.
    s.active = 0;
    s.connected = true;
    // The connected state is held twice, on the Session and on the record. Cases that disconnect
    // clear the Session's flag and leave this one set, so they show that the executor goes by the
    // Session.
    s.connections[0].connected = true;
    // "log" exists in audit but not in main, so browsing main.log must fail although some schema
    // has a table of that name. The view lets a test browse something that is not a table.
    s.catalog = {SchemaInfo{"main", {relation("albums"), relation("catalog", RelationKind::View)}},
                 SchemaInfo{"audit", {relation("log")}}};
    s.result = one_row();
    s.result_generation = 2;
    // Generation 1 belongs to beta and 2 to alpha. Asking for alpha with 1 therefore finds no
    // entry, while beta with 1 names a real entry whose connection is not the active one; the two
    // failures have different texts.
    s.history.push_back(HistoryEntry{"SELECT 2", "1 rows", beta, 1});
    s.history.push_back(HistoryEntry{"SELECT 1", "1 rows", alpha, 2});
  }
};

// What a failed operation must leave as it was.
struct Observed {
  size_t active;
  bool connected;
  SessionStatus status;
  WorkspaceTab tab;
  NavigatorOverride navigator;
  std::set<std::string> expanded;
  std::optional<std::pair<std::string, std::string>> selected;
  bool has_result;
  // Catches an operation that sends a request to the worker before one of its checks refuses it.
  uint64_t pending;
  size_t history;
  // Compares member by member. A field added to the struct takes part without further work here,
  // provided its type has an equality operator.
  bool operator==(const Observed&) const = default;
};

// Copies the values out, so the snapshot stays as it was while the app goes on changing.
Observed observe(const CobbleApp& app) {
  const Session& s = app.session;
  // The values are matched to the members of Observed by position, so both lists must keep the
  // same order.
  return {s.active,
          s.connected,
          s.status,
          s.tab,
          app.navigator_override,
          app.schema_tree.expanded_schemas,
          s.selected_table,
          s.result.has_value(),
          s.worker.pending(),
          s.history.size()};
}

// Each row pairs an operation with the exact text of its refusal. The texts tell apart a malformed
// id, a connection that is not active, one that is not connected and a target that is gone, so a
// changed order of checks can show up as a different text.
TEST(Executor, FailureTexts) {
  // Well formed but in no list, so it gets past the UUID parsing and fails at the lookup instead.
  const std::string unknown = brem::Uuid::new_v4().to_string();
  struct Case {
    const char* name;
    // A function rather than a ready operation, because the ids exist only once the case has its
    // Fixture.
    std::function<Op(const Fixture&)> op;
    std::function<void(Fixture&)> setup;
    const char* expected;
  };
  auto none = [](Fixture&) {};
  // Leaves active at 0, so alpha is still the active connection and just the connected check can
  // refuse.
  auto disconnected = [](Fixture& f) { f.app->session.connected = false; };
  const Case cases[] = {
      {"not a UUID, FocusCatalog",
       [](const Fixture&) {
         return Op{Op::FocusCatalog{"main", {}}};
       },
       none, "invalid database connection id"},
      {"not a UUID, RunQuery",
       [](const Fixture&) {
         return Op{Op::RunQuery{"", "SELECT 1"}};
       },
       none, "invalid database connection id"},
      {"not a UUID, Connect",
       [](const Fixture& f) { return Op{Op::Connect{f.alpha.to_string() + "0"}}; }, none,
       "invalid database connection id"},
      {"not a UUID, ExportCsv",
       [](const Fixture&) {
         // Generation 2 is the current one, so the id is the part that is refused.
         return Op{Op::ExportCsv{"x", 2}};
       },
       none, "invalid database connection id"},
      {"focus on another connection",
       [](const Fixture& f) {
         return Op{Op::FocusCatalog{f.beta.to_string(), {}}};
       },
       none, "the catalog connection is no longer active"},
      {"focus without any active connection",
       [](const Fixture& f) {
         // alpha is still in the list; the setup moves active to 2, past the last record, so no id
         // can match an active connection.
         return Op{Op::FocusCatalog{f.alpha.to_string(), {}}};
       },
       [](Fixture& f) { f.app->session.active = 2; }, "the catalog connection is no longer active"},
      {"focus on a schema by another case",
       [](const Fixture& f) {
         // Schema names are compared exactly, so "Main" does not find "main", whereas a UUID is
         // accepted in either case.
         return Op{Op::FocusCatalog{f.alpha.to_string(), "Main"}};
       },
       none, "schema is no longer available in the active catalog"},
      {"an older result",
       [](const Fixture& f) {
         return Op{Op::ShowResult{f.alpha.to_string(), 1}};
       },
       none, "the query result is no longer current"},
      {"a result of another connection",
       [](const Fixture& f) {
         // The generation alone would match the current result; the connection has to match as
         // well.
         return Op{Op::ShowResult{f.beta.to_string(), 2}};
       },
       none, "the query result is no longer current"},
      {"a result dropped by a reconnect",
       [](const Fixture& f) {
         // The setup clears the result but leaves result_generation at 2, so the number still
         // matches and the absent result must be what refuses.
         return Op{Op::ShowResult{f.alpha.to_string(), 2}};
       },
       [](Fixture& f) { f.app->session.result.reset(); }, "the query result is no longer current"},
      {"a generation no longer in the history",
       [](const Fixture& f) {
         return Op{Op::RunHistory{f.alpha.to_string(), 1}};
       },
       none, "the local history entry is no longer available"},
      {"history of another connection",
       [](const Fixture& f) {
         return Op{Op::RunHistory{f.beta.to_string(), 1}};
       },
       none, "the history entry's connection is no longer open"},
      {"history while not connected",
       [](const Fixture& f) {
         return Op{Op::RunHistory{f.alpha.to_string(), 2}};
       },
       disconnected, "the history entry's connection is no longer open"},
      {"run on the active connection while not connected",
       [](const Fixture& f) {
         // The same operation on alpha and on beta gives different texts: an active but closed
         // connection asks the user to connect, a record that is not active is reported as such.
         return Op{Op::RunQuery{f.alpha.to_string(), "SELECT 1"}};
       },
       disconnected, "connect to this database before running SQL"},
      {"run on another connection",
       [](const Fixture& f) {
         return Op{Op::RunQuery{f.beta.to_string(), "SELECT 1"}};
       },
       none, "the requested connection is no longer active"},
      {"run on an unknown connection",
       [unknown](const Fixture&) {
         // An id in no list gets the same answer as a listed connection that is not active.
         return Op{Op::RunQuery{unknown, "SELECT 1"}};
       },
       none, "the requested connection is no longer active"},
      {"connect to an unknown connection",
       [unknown](const Fixture&) { return Op{Op::Connect{unknown}}; }, none,
       "connection is no longer available"},
      {"browse a table that is gone",
       [](const Fixture& f) {
         return Op{Op::BrowseTable{f.alpha.to_string(), "main", "nope"}};
       },
       none, "table is no longer available in the active schema"},
      {"browse a table of another schema",
       [](const Fixture& f) {
         return Op{Op::BrowseTable{f.alpha.to_string(), "main", "log"}};
       },
       none, "table is no longer available in the active schema"},
      {"browse on another connection",
       [](const Fixture& f) {
         return Op{Op::BrowseTable{f.beta.to_string(), "main", "albums"}};
       },
       none, "the table's connection is no longer open"},
      {"browse while not connected",
       [](const Fixture& f) {
         return Op{Op::BrowseTable{f.alpha.to_string(), "main", "albums"}};
       },
       disconnected, "the table's connection is no longer open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Fixture for each row keeps one case's setup out of the next.
    Fixture f;
    c.setup(f);
    // Taken after the setup, so the case's own changes are part of the expected state and not
    // counted as effects of the operation.
    const Observed before = observe(*f.app);
    // perform_operation returns the failure text, or nullopt when the operation was accepted.
    EXPECT_EQ(f.app->perform_operation(c.op(f)), std::optional<std::string>(c.expected));
    EXPECT_EQ(observe(*f.app), before) << "a failed operation changes nothing";
  }
}

// Each block has its own Fixture and starts from a value the operation must change, so a check
// cannot pass on what was there before.
TEST(Executor, FocusShowAndBrowseOnTheCurrentState) {
  {
    Fixture f;
    f.app->session.connected = false;  // focusing needs only the active id
    EXPECT_EQ(f.app->perform_operation(Op::FocusCatalog{f.alpha.to_string(), {}}), std::nullopt);
    EXPECT_EQ(f.app->navigator_override, NavigatorOverride::Open);
    // The operation names no schema, and main ends up expanded.
    EXPECT_EQ(f.app->schema_tree.expanded_schemas, std::set<std::string>{"main"});

    // The UUID is parsed, not compared as text.
    const std::string upper = brem::utf8::ascii_upper(f.alpha.to_string());
    // Closed again, since the first focus left it Open and the check below would otherwise pass
    // without the second one doing anything.
    f.app->navigator_override = NavigatorOverride::Closed;
    EXPECT_EQ(f.app->perform_operation(Op::FocusCatalog{upper, "audit"}), std::nullopt);
    EXPECT_EQ(f.app->navigator_override, NavigatorOverride::Open);
    // Focusing adds to the expanded set: main stays from the first focus and audit joins it.
    EXPECT_EQ(f.app->schema_tree.expanded_schemas, (std::set<std::string>{"audit", "main"}));
  }
  {
    Fixture f;
    f.app->session.tab = WorkspaceTab::Data;
    EXPECT_EQ(f.app->perform_operation(Op::ShowResult{f.alpha.to_string(), 2}), std::nullopt);
    EXPECT_EQ(f.app->session.tab, WorkspaceTab::Query);
  }
  {
    Fixture f;
    f.app->session.tab = WorkspaceTab::Structure;
    f.app->session.page_offset = 300;
    EXPECT_EQ(f.app->perform_operation(Op::BrowseTable{f.alpha.to_string(), "main", "catalog"}),
              std::nullopt)
        << "a view is browsed like a table";
    EXPECT_EQ(f.app->session.selected_table,
              (std::pair<std::string, std::string>{"main", "catalog"}));
    EXPECT_EQ(f.app->session.page_offset, 0u);
    // The Fixture sends nothing, so the one outstanding request comes from this browse.
    EXPECT_EQ(f.app->session.worker.pending(), 1u) << "its first page is asked for";
    EXPECT_EQ(f.app->session.tab, WorkspaceTab::Structure) << "the tab stays";
  }
  {
    Fixture f;
    // No query is really running; the identity alone makes the Session refuse a new one.
    f.app->session.running = QueryIdentity{f.alpha, 9};
    EXPECT_EQ(f.app->perform_operation(Op::RunQuery{f.alpha.to_string(), "SELECT 1"}), std::nullopt)
        << "the Session's refusal is the status, not the operation's failure";
    EXPECT_EQ(f.app->session.status, SessionStatus::error("A query is already running"));
    // The refusal comes before anything is sent to the worker.
    EXPECT_EQ(f.app->session.worker.pending(), 0u);
  }
  {
    Fixture f;
    EXPECT_EQ(f.app->perform_operation(Op::ExportCsv{f.alpha.to_string(), 2}), std::nullopt)
        << "the export starts: its destination is asked for";
    EXPECT_TRUE(f.app->csv_pick);
    // The result to be written is already held by the app while the destination is still being
    // chosen.
    EXPECT_EQ(f.app->csv_export_result, one_row());
  }
}

// Uses the demo session, whose worker answers, so each step can be checked both before and after
// its reply. The steps build on each other and must keep their order.
TEST(Executor, ConnectAndHistoryOnTheSample) {
  CobbleApp app(Session::demo(), true);
  Session& s = app.session;
  const std::string sample = s.connections[0].id.to_string();
  ASSERT_TRUE(s.result);
  const uint64_t generation = s.history.back().generation;

  // The operation carries no SQL; the text is looked up in the history entry by connection and
  // generation.
  EXPECT_EQ(app.perform_operation(Op::RunHistory{sample, generation}), std::nullopt);
  // The run is finished by a reply, so the new history entry can be checked only after this wait.
  s.wait_replies();
  ASSERT_EQ(s.history.size(), 2u);
  EXPECT_EQ(s.history.back().sql, kDefaultQuery);

  EXPECT_EQ(app.perform_operation(Op::Connect{sample}), std::nullopt);
  EXPECT_FALSE(s.result) << "reconnecting drops the result";
  // Checked before wait_replies: the call itself marks the session as disconnected, and the reply
  // sets it back to true below.
  EXPECT_FALSE(s.connected);
  s.wait_replies();
  EXPECT_TRUE(s.connected);
  EXPECT_EQ(s.active, 0u);

  // The generation is read from the session at this moment, so it cannot be stale. The refusal
  // comes from the result that the reconnect dropped.
  EXPECT_EQ(app.perform_operation(Op::ShowResult{sample, s.result_generation}),
            std::optional<std::string>("the query result is no longer current"));

  // Connecting another record makes it active, whatever comes of it.
  const std::string profile = s.connections[1].id.to_string();
  EXPECT_EQ(app.perform_operation(Op::Connect{profile}), std::nullopt);
  EXPECT_EQ(s.active, 1u);
  EXPECT_EQ(s.worker.pending(), 1u);
  // How the attempt ends is not under test, so it is cancelled here instead of waited for.
  app.session.cancel_query();
}

TEST(Connections, DemoRemovalFollowsTheActiveConnectionById) {
  struct Case {
    const char* name;
    size_t position;      // removed
    // Active starts at 1. Removing 0 shifts the sample down to 0, removing 2 leaves it at 1, and
    // position 4 is one past the four records and changes nothing. Removing 1 itself leaves index
    // 0.
    size_t active_after;  // index of the active record afterwards
    bool keeps_state;     // connected, catalog and result stay
  };
  // The list: [extra, sample (active, connected), analytics, shop].
  const Case cases[] = {
      {"a record before the active one", 0, 0, true},
      {"a record after the active one", 2, 1, true},
      {"the active one itself", 1, 0, false},
      {"no record at that position", 4, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CobbleApp app(Session::demo(), true);
    Session& s = app.session;
    s.connections.insert(s.connections.begin(),
                         ConnectionConfig::create("extra", EngineKind::Postgres));
    // The insert at the front moved the sample from 0 to 1. The index does not follow by itself,
    // so it is set by hand.
    s.active = 1;
    // Copied before the removal, because afterwards the same index may hold another record.
    const brem::Uuid sample = s.connections[1].id;
    const size_t before = s.connections.size();

    app.remove_connection(c.position, {});
    EXPECT_EQ(s.connections.size(), c.position < before ? before - 1 : before);
    EXPECT_EQ(s.active, c.active_after);
    // Only the removed active connection's close is sent.
    EXPECT_EQ(s.worker.pending(), c.keeps_state ? 0u : 1u);
    if (c.keeps_state) {
      // An ASSERT, because the next line dereferences the pointer.
      ASSERT_NE(s.active_connection(), nullptr);
      EXPECT_EQ(s.active_connection()->id, sample);
      EXPECT_TRUE(s.connected);
      EXPECT_TRUE(s.result);
      EXPECT_FALSE(s.catalog.empty());
    } else {
      EXPECT_FALSE(s.connected);
      EXPECT_FALSE(s.result);
      EXPECT_FALSE(s.table_page);
      EXPECT_TRUE(s.catalog.empty());
      EXPECT_FALSE(s.selected_table);
      // SQL now goes nowhere rather than to the removed database.
      app.run_sql("SELECT 1");
      // Index 0 is now the extra record, which was never connected. A connection is active but not
      // open, hence this text and not the one for having no active connection.
      EXPECT_EQ(s.status, SessionStatus::error("connect to this database before running SQL"));
    }
  }
}

TEST(Connections, DemoRemovalOfTheLastRecordLeavesNoActiveConnection) {
  CobbleApp app(Session::demo(), true);
  while (!app.session.connections.empty()) app.remove_connection(0, {});
  // An empty list gives a null pointer, so callers have to test it before use.
  EXPECT_EQ(app.session.active_connection(), nullptr);
  app.run_sql("SELECT 1");
  EXPECT_EQ(app.session.status, SessionStatus::error("Connect to a database before running SQL"));
}

TEST(Connections, DemoAddConnectsAtOnceAndKeepsThePasswordInMemory) {
  // The new UUID in the name keeps test runs that share the temporary folder from using the same
  // database file.
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("cobble-add-" + brem::Uuid::new_v4().to_string() + ".db");
  CobbleApp app(Session::demo(), true);
  ConnectionConfig record = ConnectionConfig::create("Local file", EngineKind::Sqlite);
  record.file_path = file.string();
  record.password = "not stored";
  const brem::Uuid id = record.id;

  app.add_connection(record, {});
  Session& s = app.session;
  // The demo starts with three records and the new one goes to the end, at index 3.
  ASSERT_EQ(s.connections.size(), 4u);
  EXPECT_EQ(s.active, 3u);
  EXPECT_EQ(s.connections[3].id, id);
  // Nothing here calls wait_replies, so add_connection must itself have waited for the worker's
  // reply.
  EXPECT_TRUE(s.connected) << "the window waited for the answer";
  EXPECT_EQ(s.worker.pending(), 0u);
  EXPECT_EQ(s.status, SessionStatus::info("Connected to Local file"));
  // The password leaves the listed record and is kept in the Session's map under the record's id,
  // where the next line finds it.
  EXPECT_TRUE(s.connections[3].password.empty());
  EXPECT_EQ(s.passwords.at(id), "not stored");
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace cobble
