// Removing the active connection while it holds an open transaction, against
// the PostgreSQL test server, in both workspaces: the server session must end,
// rolling back what was open and releasing its row locks, rather than stay idle
// in transaction until the program exits.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/cobble_app.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "main/launch.hpp"
#include "support/eventually.hpp"
#include "support/pg_server.hpp"

namespace cobble {
namespace {

using test_support::eventually;

// One workspace holding the test database as a connection of its own.
class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual CobbleApp& app() = 0;
  // Saves the record as the form does; it is connected once this returns.
  virtual void add(ConnectionConfig record) = 0;
  // The remove button of the connection at `position`, and the frame after.
  virtual void remove(size_t position) = 0;

  // Runs `sql` on the active connection and waits for its reply.
  QueryResult run(const std::string& sql) {
    app().session.run_query(sql);
    app().session.wait_replies();
    EXPECT_TRUE(app().session.result && app().session.status.kind == SessionStatus::Info)
        << sql << ": " << app().session.status.text;
    return app().session.result ? *app().session.result : QueryResult{};
  }
};

// The demo: the list lives in the Session, removal changes only that.
class Demo : public Workspace {
 public:
  CobbleApp& app() override { return app_; }
  void add(ConnectionConfig record) override { app_.add_connection(std::move(record), {}); }
  void remove(size_t position) override { app_.remove_connection(position, {}); }

 private:
  CobbleApp app_{Session::demo(), true};
};

// The document-backed workspace: removal is a document action, and the
// next synchronisation finds the active id gone.
class Documented : public Workspace {
 public:
  Documented() {
    brem_ui::headless::Options o;
    o.args = {"--empty"};
    driver_ = std::make_unique<brem_ui::headless::Driver>(launch_record(), o);
    driver_->frame();
  }
  CobbleApp& app() override { return static_cast<CobbleApp&>(driver_->root()); }
  void add(ConnectionConfig record) override {
    app().add_connection(std::move(record), brem_ui::ActionContext::from(driver_->document()));
    driver_->runtime().drain_requests();
    driver_->frame();  // lists it and connects it
    app().session.wait_replies();
  }
  void remove(size_t position) override {
    app().remove_connection(position, brem_ui::ActionContext::from(driver_->document()));
    driver_->runtime().drain_requests();
    driver_->frame();
  }

 private:
  std::unique_ptr<brem_ui::headless::Driver> driver_;
};

int64_t count(PgConnection& c, const std::string& sql) {
  QueryResult r = pgtest::must(c, sql);
  if (r.rows.empty() || r.rows[0].empty() || !r.rows[0][0].as_int()) return -1;
  return *r.rows[0][0].as_int();
}

TEST(RemoveActiveConnection, EndsItsServerSessionAndReleasesItsLocks) {
  COBBLE_REQUIRE_PG(server);
  for (bool documented : {false, true}) {
    SCOPED_TRACE(documented ? "document-backed workspace" : "demo workspace");
    pgtest::ScratchDatabase db(server);
    PgConnection watch = pgtest::connect_or_fail(db.config());
    pgtest::must(watch, "CREATE TABLE t (id int PRIMARY KEY, v int)");
    pgtest::must(watch, "INSERT INTO t VALUES (1, 1)");

    std::unique_ptr<Workspace> w;
    if (documented) {
      w = std::make_unique<Documented>();
    } else {
      w = std::make_unique<Demo>();
    }
    ConnectionConfig record = db.config();
    record.name = "scratch";
    const brem::Uuid id = record.id;
    w->add(record);
    Session& s = w->app().session;
    ASSERT_TRUE(s.connected) << s.status.text;
    const size_t position = s.active;
    ASSERT_EQ(s.connections.at(position).id, id);

    const QueryResult pid_result = w->run("SELECT pg_backend_pid()");
    ASSERT_EQ(pid_result.rows.size(), 1u);
    const int64_t pid = *pid_result.rows[0][0].as_int();
    w->run("BEGIN");
    w->run("UPDATE t SET v = 2 WHERE id = 1");
    const std::string state =
        "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid);
    ASSERT_EQ(count(watch, state + " AND state = 'idle in transaction'"), 1);

    // Another session waits on the row; its own timeout is only a safety net.
    PgConnection waiter = pgtest::connect_or_fail(db.config());
    pgtest::must(waiter, "SET lock_timeout = '120s'");
    const int waiter_pid = waiter.backend_pid();
    auto waited = std::async(std::launch::async,
                             [&] { return pg_run(waiter, "UPDATE t SET v = 3 WHERE id = 1"); });
    ASSERT_TRUE(eventually([&] {
      return count(watch, "SELECT count(*) FROM pg_stat_activity WHERE pid = " +
                              std::to_string(waiter_pid) + " AND wait_event_type = 'Lock'") == 1;
    })) << "the second session never waited on the row";

    w->remove(position);
    EXPECT_FALSE(s.connected);
    EXPECT_TRUE(s.catalog.empty());

    ASSERT_EQ(waited.wait_for(test_support::kEventBound), std::future_status::ready);
    auto updated = waited.get();
    ASSERT_TRUE(updated) << "the lock was never released: " << updated.error();
    EXPECT_EQ(updated->affected, 1u);
    EXPECT_TRUE(eventually([&] { return count(watch, state) == 0; }))
        << "the removed connection's server session is still there";
    // What the removed connection left open was rolled back, not committed.
    EXPECT_EQ(count(watch, "SELECT v FROM t WHERE id = 1"), 3);
  }
}

}  // namespace
}  // namespace cobble
