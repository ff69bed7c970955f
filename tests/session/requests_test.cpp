// The Session's requests against the real worker and the sample database.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <limits>
#include <thread>

#include "session/session.hpp"
#include "support/session_fixture.hpp"
#include "support/temp_dir.hpp"
#include "worker/live_connection.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using Pair = std::pair<std::string, std::string>;

// Far longer than any test run: only a cancel ends it.
const std::string kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000000) "
    "SELECT count(*) FROM c";

// A Session connected to a fresh sample database.
Session connected_sample() {
  // The record is added and becomes the active one, since a new Session's active index is 0. The
  // connect is only a request; wait_replies applies the answer. The check is an EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  Session s = Session::create();
  s.connections.push_back(ConnectionConfig::sample());
  s.connect_active();
  s.wait_replies();
  EXPECT_TRUE(s.connected);
  return s;
}

// Spins until the worker has taken up the running statement, then cancels it.
void cancel_once_running(Session& s) {
  while (!s.cancel_query()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// A hang here would otherwise only show as the test runner's timeout.
void expect_returns_promptly(std::function<void()> body) {
  // The body runs on a second thread so this one can watch the clock. After a timeout the process
  // has to abort: the future returned by std::async blocks in its destructor until the body ends,
  // so merely returning would hang here as well.
  auto done = std::async(std::launch::async, std::move(body));
  if (done.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
    ADD_FAILURE() << "did not return";
    std::abort();
  }
}

TEST(SessionDemo, StartsConnectedWithTheDefaultQueryAndTwoProfiles) {
  // Pins the length of the default query, so an accidental edit of its text, whitespace included,
  // is noticed.
  EXPECT_EQ(kDefaultQuery.size(), 158u);
  Session s = Session::demo();
  ASSERT_EQ(s.connections.size(), 3u);
  EXPECT_EQ(s.active, 0u);
  EXPECT_TRUE(s.connections[0].is_sample);
  EXPECT_TRUE(s.connected);
  // demo() has already applied all its replies, so a caller can show the result without waiting.
  EXPECT_EQ(s.worker.pending(), 0u);
  EXPECT_EQ(s.selected_table, (Pair{"main", "albums"}));
  EXPECT_EQ(s.table_count(), 7u);

  ASSERT_TRUE(s.result);
  EXPECT_EQ(s.result->columns,
            (std::vector<std::string>{"album", "artist", "rating", "release_date"}));
  EXPECT_EQ(s.result->rows.size(), 8u);
  // The query's summary replaces the ready status that the sample's connect leaves, because its
  // reply comes later.
  EXPECT_EQ(s.status, SessionStatus::info(summary(*s.result)));
  EXPECT_EQ(s.result_generation, 1u);
  ASSERT_EQ(s.history.size(), 1u);
  EXPECT_EQ(s.history[0].sql, kDefaultQuery);
  EXPECT_EQ(s.history[0].connection_id, s.connections[0].id);
  EXPECT_EQ(s.last_query_id, 1u);
  EXPECT_FALSE(s.running);

  struct Profile {
    const char* name;
    EngineKind engine;
    const char* database;
    const char* user;
    uint16_t port;
  } profiles[] = {{"Analytics \xC2\xB7 prod", EngineKind::Postgres, "analytics", "reader", 5432},
                  {"Shop \xC2\xB7 staging", EngineKind::Mysql, "shop", "app", 3306}};
  for (size_t i = 0; i < 2; ++i) {
    // The sample sits at index 0, so profile i is record i + 1.
    const ConnectionConfig& c = s.connections[i + 1];
    const Profile& p = profiles[i];
    EXPECT_EQ(c.name, p.name);
    EXPECT_EQ(c.engine, p.engine);
    EXPECT_EQ(c.database, p.database);
    EXPECT_EQ(c.user, p.user);
    EXPECT_EQ(c.port, p.port);
    EXPECT_FALSE(c.connected);
    EXPECT_FALSE(c.is_sample);
    EXPECT_TRUE(c.password.empty());
    // The host must be neither empty nor one of these names for the local machine.
    for (const char* local : {"", "localhost", "127.0.0.1", "::1", "localhost.localdomain"}) {
      EXPECT_NE(c.host, local);
    }
    EXPECT_NE(c.id, s.connections[0].id);
  }
  EXPECT_NE(s.connections[1].host, s.connections[2].host);
  EXPECT_NE(s.connections[1].id, s.connections[2].id);
}

TEST(SessionRun, QueryIdsStartAtOneAndAreNeverReusedAcrossConnections) {
  Session s = connected_sample();
  s.connections.push_back(ConnectionConfig::sample());
  const brem::Uuid first = s.connections[0].id;
  const brem::Uuid second = s.connections[1].id;

  // The ids run 1 to 5 straight through the switches: the third step is the first on the second
  // connection and still gets 3. A counter per connection would give 1 there.
  struct Step {
    size_t active;
    uint64_t want_id;
  } steps[] = {{0, 1}, {0, 2}, {1, 3}, {0, 4}, {1, 5}};
  for (const Step& step : steps) {
    // Both records are samples, but the worker holds one connection at a time, so each switch
    // needs a connect and its reply before the next statement.
    if (s.active != step.active) {
      s.active = step.active;
      s.connect_active();
      s.wait_replies();
    }
    s.run_query("SELECT " + std::to_string(step.want_id));
    ASSERT_TRUE(s.running);
    EXPECT_EQ(*s.running, (QueryIdentity{step.active == 0 ? first : second, step.want_id}));
    EXPECT_EQ(s.status, SessionStatus::working("Running\xE2\x80\xA6"));
    s.wait_replies();
    EXPECT_FALSE(s.running);
    ASSERT_TRUE(s.result);
    // Each statement selects its own expected id, so the value proves that the stored result
    // belongs to this statement and not to an earlier one.
    EXPECT_EQ(s.result->rows[0][0], CellValue::integer(static_cast<int64_t>(step.want_id)));
  }
  EXPECT_EQ(s.last_query_id, 5u);
  ASSERT_EQ(s.history.size(), 5u);
  // Entry 2 is the third step, the first one run on the second connection.
  EXPECT_EQ(s.history[2].connection_id, second);
  EXPECT_EQ(s.history[2].sql, "SELECT 3");
}

TEST(SessionRun, HistoryKeepsTheLatestTwenty) {
  Session s = connected_sample();
  for (int q = 1; q <= 22; ++q) {
    s.run_query("SELECT " + std::to_string(q));
    s.wait_replies();
    // The limit holds after every statement, not only at the end.
    EXPECT_LE(s.history.size(), kHistoryLimit);
  }
  ASSERT_EQ(s.history.size(), 20u);
  // Of 22 statements the two oldest are dropped from the front, so 3 to 22 remain. The generations
  // are not renumbered: the first entry left still has 3, and the Session's counter stands at 22.
  EXPECT_EQ(s.history.front().sql, "SELECT 3");
  EXPECT_EQ(s.history.front().generation, 3u);
  EXPECT_EQ(s.history.back().sql, "SELECT 22");
  EXPECT_EQ(s.history.back().generation, 22u);
  EXPECT_EQ(s.history.back().summary, summary(*s.result));
  EXPECT_EQ(s.result_generation, 22u);
}

TEST(SessionRun, RefusalsSendNothingAndChangeNothingElse) {
  struct Case {
    const char* what;
    bool connect;
    bool busy;
    bool exhausted;
    const char* status;
  } cases[] = {
      {"no active connection", false, false, false, "No live connection"},
      {"a statement in flight", true, true, false, "A query is already running"},
      {"query ids used up", true, false, true, "Query identity space exhausted; restart Cobble"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s = c.connect ? connected_sample() : Session::create();
    // The statement is still in flight when the case ends, so this case also relies on the
    // Session's destructor stopping it.
    if (c.busy) s.run_query(kEndless);
    // One more increment would wrap the counter round to 0 and ids would start to repeat, so the
    // Session refuses instead.
    if (c.exhausted) s.last_query_id = std::numeric_limits<uint64_t>::max();
    // Taken after the setup and before the refused call, so the comparisons below show what that
    // call alone changed. In the busy case they include the mark and the SQL of the endless
    // statement, which its reply will still need.
    const auto running = s.running;
    const auto last_id = s.last_query_id;
    const auto last_sql = s.last_sql;
    const auto pending = s.worker.pending();

    s.run_query("SELECT 'second'");
    EXPECT_EQ(s.status, SessionStatus::error(c.status));
    EXPECT_EQ(s.running, running);
    EXPECT_EQ(s.last_query_id, last_id);
    EXPECT_EQ(s.last_sql, last_sql);
    EXPECT_EQ(s.worker.pending(), pending) << "nothing was sent";
  }
}

TEST(SessionRun, ReplyAfterAReconnectKeepsItsOwnSql) {
  // The worker answers in order: the first statement, the reconnect, then the
  // statement sent after it; each history entry must name its own statement.
  Session s = connected_sample();
  s.run_query("SELECT 'before'");
  // The reconnect is not waited for, so its request queues behind the first statement. It also
  // drops the running mark at once; otherwise the next run_query would be refused with "A query is
  // already running".
  s.connect_active();
  s.run_query("SELECT 'after'");
  s.wait_replies();
  ASSERT_EQ(s.history.size(), 2u);
  EXPECT_EQ(s.history[0].sql, "SELECT 'before'");
  EXPECT_EQ(s.history[1].sql, "SELECT 'after'");
  EXPECT_TRUE(s.last_sql.empty());
  // The replies are applied in order, so the later statement's result is the current one.
  EXPECT_EQ(s.result->rows[0][0], CellValue::text("after"));
}

TEST(SessionCancel, CancelledStatementLeavesNoTrace) {
  Session s = connected_sample();
  // With nothing running, cancel_query returns false and leaves the status alone.
  EXPECT_FALSE(s.cancel_query()) << "nothing runs";
  EXPECT_EQ(s.status, SessionStatus::ready());

  s.run_query("SELECT 1");
  s.wait_replies();
  // A copy, because the Session's result could be replaced by the time it is compared.
  const QueryResult before = *s.result;

  s.run_query(kEndless);
  const QueryIdentity identity = *s.running;
  // Retries until cancel_query succeeds; a cancel right after sending may come before the worker
  // has started the statement.
  cancel_once_running(s);
  EXPECT_EQ(s.status, SessionStatus::working("Cancelling query\xE2\x80\xA6"));
  // The cancel only records the identity and changes the status. The running mark and
  // cancel_requested are cleared later, when the statement's reply arrives, which is how that
  // reply is recognised and discarded.
  EXPECT_EQ(s.cancel_requested, identity);

  s.wait_replies();
  EXPECT_EQ(s.status, SessionStatus::ready());
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.cancel_requested);
  EXPECT_EQ(s.result, before);
  // The generation and history still count only "SELECT 1": neither a result nor an error of the
  // cancelled statement is recorded.
  EXPECT_EQ(s.result_generation, 1u);
  EXPECT_EQ(s.history.size(), 1u);

  EXPECT_FALSE(s.cancel_query());
  EXPECT_EQ(s.status, SessionStatus::ready());

  // The connection is still usable.
  s.run_query("SELECT 2");
  s.wait_replies();
  EXPECT_EQ(s.result->rows[0][0], CellValue::integer(2));
}

TEST(SessionCancel, LateReplyWhenTheConnectionIsNoLongerActive) {
  Session s = connected_sample();
  s.connections.push_back(ConnectionConfig::create("other", EngineKind::Postgres));
  s.run_query(kEndless);
  cancel_once_running(s);
  // The list loses the connection the statement ran on; the reply still clears
  // the marks but must not claim Ready for the connection now shown.
  s.sync_connections({s.connections[1]});
  s.wait_replies();
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.cancel_requested);
  // Setting Ready here would describe "other", so the earlier text is left in place.
  EXPECT_EQ(s.status, SessionStatus::working("Cancelling query\xE2\x80\xA6"));
}

TEST(SessionConnect, SendsAndAnswers) {
  test_support::TempDir dir;
  Session s = connected_sample();
  // Keeps the worker busy, so the page request and the connect below queue behind it and the state
  // right after connect_active can be examined before a reply arrives.
  s.run_query(kEndless);
  s.select_table("main", "albums");

  ConnectionConfig broken = ConnectionConfig::create("broken", EngineKind::Sqlite);
  broken.file_path = dir.file("missing-folder/x.db");
  // Opening the same record directly gives the exact message the worker should report, so the text
  // of the SQLite error need not be written into the test.
  const std::string expected_error = open_live_connection(broken).error();
  s.connections.push_back(broken);
  s.active = 1;
  s.connect_active();
  // Everything of the previous connection is forgotten at once.
  EXPECT_EQ(s.status, SessionStatus::working("Connecting to broken\xE2\x80\xA6"));
  EXPECT_FALSE(s.connected);
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.cancel_requested);
  EXPECT_FALSE(s.result);
  EXPECT_FALSE(s.table_page);
  EXPECT_TRUE(s.catalog.empty());
  EXPECT_FALSE(s.selected_table);
  EXPECT_FALSE(s.connections[0].connected) << "no longer the worker's connection";

  // The endless statement still holds the worker, its mark already forgotten.
  while (!s.worker.cancel_query(s.connections[0].id, 1)) {
    // The Session's own cancel needs the running mark, which the connect cleared, so the worker is
    // asked directly by connection id and query id. The id is 1 because this is the first
    // statement of the Session; false means it has not started yet.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Three answers arrive in order: the cancelled statement, the albums page and the failed
  // connect. The first two name connection 0, which is no longer active, so only the last may set
  // the status.
  s.wait_replies();
  EXPECT_EQ(s.status, SessionStatus::error(expected_error));
  EXPECT_FALSE(s.connected);
  EXPECT_FALSE(s.connections[1].connected);
  EXPECT_TRUE(s.catalog.empty());
  EXPECT_EQ(s.result_generation, 0u) << "the late statement reply was not stored";
}

TEST(SessionConnect, WithoutActiveConnectionNothingIsSent) {
  Session s = Session::create();
  // A connected flag and a catalog without any record to match: connect_active must clear them
  // even though it has nothing to connect to, and must not announce a connect in the status.
  s.connected = true;
  s.set_catalog({schema("main", {relation("t")})});
  s.status = SessionStatus::info("kept");
  s.connect_active();
  EXPECT_FALSE(s.connected);
  EXPECT_TRUE(s.catalog.empty());
  EXPECT_FALSE(s.selected_table);
  EXPECT_EQ(s.status, SessionStatus::info("kept"));
  EXPECT_EQ(s.worker.pending(), 0u);
}

TEST(SessionConnect, OnlyTheRecordTheWorkerHoldsIsMarkedConnected) {
  test_support::TempDir dir;
  Session s = Session::demo();
  // Reads the list anew on each call, as it grows during the test.
  auto marks = [&] {
    std::vector<bool> m;
    for (const ConnectionConfig& c : s.connections) m.push_back(c.connected);
    return m;
  };
  EXPECT_EQ(marks(), (std::vector<bool>{true, false, false}));

  ConnectionConfig file = ConnectionConfig::create("file", EngineKind::Sqlite);
  file.file_path = dir.file("a.db");
  file.password = "not used by SQLite";
  // No wait_replies follows: the status below is already the answer, so add_local_connection sends
  // the connect and applies its reply before it returns. It also appends the record and makes it
  // the active one, hence index 3 after the demo's three.
  const brem::Uuid id = s.add_local_connection(file);
  EXPECT_EQ(id, file.id);
  EXPECT_EQ(s.active, 3u);
  EXPECT_TRUE(s.connections[3].password.empty()) << "the password lives in the map only";
  // The typed password moves from the record into the map under the record's id, even for an
  // engine that makes no use of it.
  EXPECT_EQ(s.passwords.at(id), "not used by SQLite");
  EXPECT_EQ(s.status, SessionStatus::info("Connected to file"));
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, false, true}));

  // Back to the sample: connecting it again opens a fresh one.
  s.active = 0;
  s.connect_active();
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, false, false}))
      << "the connection being replaced is cleared when the connect is sent";
  s.wait_replies();
  EXPECT_EQ(s.status, SessionStatus::ready());
  EXPECT_EQ(marks(), (std::vector<bool>{true, false, false, false}));

  ConnectionConfig broken = ConnectionConfig::create("broken", EngineKind::Sqlite);
  // The failure also takes the mark from the sample, since connecting replaced that connection.
  // The record itself stays in the list, the fifth one.
  s.add_local_connection(broken);  // no file path: fails
  EXPECT_EQ(s.status, SessionStatus::error("SQLite connection has no file path"));
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, false, false, false}));
}

TEST(SessionSync, FollowsTheActiveConnectionById) {
  // For "active moved", {1, -1, 0} puts the old second record first, a new one next and the active
  // one last, so active must go from 0 to 2. When the active record is gone, active falls back to
  // 0 and everything shown for the old connection is cleared.
  struct Case {
    const char* what;
    std::vector<int> list;  // positions in the old list; -1 for a new record
    std::optional<size_t> active;
    bool kept;
  } cases[] = {
      {"same list", {0, 1}, 0, true},
      {"active moved", {1, -1, 0}, 2, true},
      {"active gone", {1, -1}, 0, false},
      {"empty list", {}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s = connected_sample();
    s.connections.push_back(ConnectionConfig::create("second", EngineKind::Postgres));
    s.run_query("SELECT 1");
    s.wait_replies();
    s.select_table("main", "albums");
    s.wait_replies();
    ASSERT_TRUE(s.table_page);
    // Holds the worker for the rest of the case, so the number of pending requests can only change
    // by what sync_connections sends.
    s.run_query(kEndless);
    const auto running = s.running;
    // Query id 99 belongs to no statement sent here, so no reply can clear it.
    s.cancel_requested = QueryIdentity{s.connections[0].id, 99};
    s.status = SessionStatus::info("status stays");

    // As the document reader gives them: no password, never connected.
    std::vector<ConnectionConfig> list;
    for (int from : c.list) {
      ConnectionConfig r = from < 0 ? ConnectionConfig::create("new", EngineKind::Mysql)
                                    : s.connections[static_cast<size_t>(from)];
      // Clears the mark in the copies, so a mark found after the sync was set by the Session and
      // not carried over from this list.
      r.connected = false;
      list.push_back(r);
    }
    const uint64_t pending = s.worker.pending();
    s.sync_connections(list);

    // Only the removed active connection's close is sent.
    EXPECT_EQ(s.worker.pending(), pending + (c.kept ? 0 : 1));
    EXPECT_EQ(s.connections.size(), list.size());
    if (c.active) {
      EXPECT_EQ(s.active, *c.active);
    } else {
      EXPECT_EQ(s.active_connection(), nullptr);
    }
    // The connected flag, result, page, catalog and selection belong to the active connection and
    // stay or go together.
    EXPECT_EQ(s.connected, c.kept);
    EXPECT_EQ(s.result.has_value(), c.kept);
    EXPECT_EQ(s.table_page.has_value(), c.kept);
    EXPECT_EQ(s.catalog.empty(), !c.kept);
    EXPECT_EQ(s.selected_table.has_value(), c.kept);
    for (const ConnectionConfig& r : s.connections) {
      // Compares addresses within s.connections: exactly the active record may be marked, and none
      // when the old active one is gone.
      EXPECT_EQ(r.connected, c.kept && &r == s.active_connection()) << r.name;
    }
    // Untouched either way.
    EXPECT_EQ(s.running, running);
    EXPECT_TRUE(s.cancel_requested);
    EXPECT_EQ(s.status, SessionStatus::info("status stays"));
    EXPECT_EQ(s.history.size(), 1u);
    EXPECT_EQ(s.last_sql, kEndless);
  }
}

TEST(SessionSync, PasswordsFollowTheListedIds) {
  Session s = Session::create();
  const ConnectionConfig a = ConnectionConfig::create("a", EngineKind::Postgres);
  const ConnectionConfig b = ConnectionConfig::create("b", EngineKind::Mysql);
  const brem::Uuid saved = brem::Uuid::new_v4();  // saved from the form, not yet in the document
  // Setting a password again replaces the earlier one, and setting an empty one removes the entry
  // rather than storing "".
  s.set_password(a.id, "first");
  s.set_password(a.id, "replaced");
  s.set_password(b.id, "bee");
  s.set_password(saved, "typed");
  s.set_password(b.id, "");  // forgets
  EXPECT_EQ(s.passwords.count(b.id), 0u);
  s.set_password(b.id, "bee");

  // The optional second argument names one id whose password is kept although no record in the
  // list has it. Without it, a password typed for a record not yet listed would be lost at the
  // next sync.
  s.sync_connections({a, b}, saved);
  EXPECT_EQ(s.passwords, (std::map<brem::Uuid, std::string>{
                             {a.id, "replaced"}, {b.id, "bee"}, {saved, "typed"}}));
  for (const ConnectionConfig& r : s.connections) {
    EXPECT_TRUE(r.password.empty()) << "passwords are not copied into the list";
  }

  // "a" left the list, so its password goes too, while the pending id keeps its entry.
  s.sync_connections({b}, saved);
  EXPECT_EQ(s.passwords, (std::map<brem::Uuid, std::string>{{b.id, "bee"}, {saved, "typed"}}));

  s.sync_connections({b});  // no longer pending and still not listed
  EXPECT_EQ(s.passwords, (std::map<brem::Uuid, std::string>{{b.id, "bee"}}));

  // With nothing listed and nothing pending, no password is kept.
  s.sync_connections({});
  EXPECT_TRUE(s.passwords.empty());
}

TEST(SessionSync, ConnectedMarkSurvivesTheRebuild) {
  // The document-backed workspace rebuilds the list every frame from records
  // that never say connected; the live one must still show as connected.
  Session s = Session::create();
  ConnectionConfig sample = ConnectionConfig::sample();
  sample.connected = false;
  const ConnectionConfig other = ConnectionConfig::create("other", EngineKind::Postgres);
  s.sync_connections({sample, other});
  // Active index 0 is the sample here, the first record given to sync_connections.
  s.connect_active();
  s.wait_replies();
  for (int frame = 0; frame < 3; ++frame) {
    // Passes the same two records again, both with connected false. The mark must therefore be
    // restored by the Session on each sync, and only on the active record.
    s.sync_connections({sample, other});
    EXPECT_TRUE(s.connected);
    EXPECT_TRUE(s.connections[0].connected);
    EXPECT_FALSE(s.connections[1].connected);
  }
}

TEST(SessionBrowse, PagesFollowTheSelection) {
  Session s = connected_sample();
  EXPECT_EQ(s.selected_table, (Pair{"main", "albums"}));

  // A second selection before the first page arrives: the late page is dropped.
  s.select_table("main", "albums");
  s.select_table("main", "artists");
  EXPECT_EQ(s.worker.pending(), 2u);
  s.wait_replies();
  ASSERT_TRUE(s.table_page);
  EXPECT_EQ(s.page_generation, 1u);
  EXPECT_EQ(s.table_page->rows.size(), 7u) << "the artists page";

  // Selecting the selected table again asks again, from offset 0.
  s.page_offset = 100;
  s.select_table("main", "artists");
  EXPECT_EQ(s.page_offset, 0u);
  s.wait_replies();
  EXPECT_EQ(s.page_generation, 2u);

  // An unknown name changes nothing: no request is sent and the artists stay selected.
  s.select_table_named("no_such_table");
  EXPECT_EQ(s.worker.pending(), 0u);
  EXPECT_EQ(s.selected_table, (Pair{"main", "artists"}));

  s.select_table_named("track_catalog");
  EXPECT_EQ(s.selected_table, (Pair{"main", "track_catalog"})) << "a view can be selected";
  s.wait_replies();
  EXPECT_EQ(s.page_generation, 3u);
  EXPECT_EQ(s.table_page->rows.size(), 15u);
  // A view has no stored count, so this is 0 although the page just shown has 15 rows.
  EXPECT_EQ(s.selected_row_count(), 0);
}

TEST(SessionBrowse, WithoutLiveConnectionTheWorkerAnswers) {
  Session s = Session::create();
  // The selection is still stored; browse_selected below uses it, and the error page is accepted
  // only because it matches it.
  s.select_table("main", "albums");  // no active connection: nothing sent
  EXPECT_EQ(s.worker.pending(), 0u);
  s.connections.push_back(ConnectionConfig::create("never connected", EngineKind::Postgres));
  // A listed record is enough for the request to be sent. That nothing is connected is found out
  // by the worker, whose error comes back as a page reply.
  s.browse_selected();
  s.wait_replies();
  EXPECT_EQ(s.status, SessionStatus::error("No live connection"));
  EXPECT_FALSE(s.table_page);
}

TEST(SessionDrop, DuringALongStatementReturnsPromptly) {
  struct Case {
    const char* what;
    std::function<void(Session&)> setup;
  } cases[] = {
      {"just sent", [](Session& s) { s.run_query(kEndless); }},
      {"already running",
       [](Session& s) {
         s.run_query(kEndless);
         // Gives the worker time to start the statement, so this case covers a running one where
         // the first covers one that may still be queued.
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
       }},
      {"cancel already requested",
       [](Session& s) {
         s.run_query(kEndless);
         cancel_once_running(s);
       }},
      {"orphaned by a reconnect",
       [](Session& s) {
         s.run_query(kEndless);
         s.connect_active();  // clears the running mark; the statement still runs
       }},
      {"one before and one after a reconnect",
       [](Session& s) {
         s.run_query(kEndless);
         s.connect_active();
         // Two endless statements with a connect between them: stopping only the one that runs
         // would leave the worker to start the second.
         s.run_query(kEndless);
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Held by pointer so that the destructor can be run at a chosen moment.
    auto s = std::make_unique<Session>(connected_sample());
    c.setup(*s);
    // reset() runs the Session's destructor on the watching helper's thread, and it has to end the
    // statement itself, since nothing else will. Capturing by reference works because the helper
    // does not return before the body has finished.
    expect_returns_promptly([&] { s.reset(); });
  }
}

}  // namespace
}  // namespace cobble
