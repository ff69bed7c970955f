// Quitting while the server under a running statement has stopped answering:
// the document is saved and its lock let go at once, and the program ends
// on its own bound instead of waiting for the server. PostgreSQL: only the
// backend of the program's own session is frozen, on the shared server.
// MariaDB: a server of the journey's own, frozen whole (stopping the shared
// one would stall every other test).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "e2e/journey.hpp"
#include "e2e/server_journey.hpp"
#include "support/eventually.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

namespace e2e {
namespace {

bool lock_is_free(const fs::path& document) {
  fs::path lock = document;
  lock += ".lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

class FrozenServerJourney : public ServerJourney {
 protected:
  // Starts the statement and answers once the server runs it: the step that
  // started it cannot settle while it runs, so its answer waits.
  void start_statement(Program& app, const std::string& sql) {
    app.ctrl("a");
    app.type(sql);
    app.send(Json{{"key", {{"key", "Enter"}, {"mods", {"ctrl"}}}}});
  }

  // Quits with the server frozen: the window's answer to quit comes, the
  // process ends, and the document is free and holds what was typed.
  void quit_and_expect_a_free_document(Program& app, const fs::path& document,
                                       const std::string& marker) {
    app.answer();  // "did not settle": the statement still runs
    // The bound is a safety net: the program's own wait is far shorter. It
    // ends by itself, not by a signal, though its worker is still stuck.
    EXPECT_LT(app.quit(), 128);
    EXPECT_TRUE(lock_is_free(document));
    EXPECT_NE(test_support::read_file(document).find(marker), std::string::npos)
        << "the document was not saved at quit";
  }

  std::string marker = "frozen_at_quit_" + std::to_string(::getpid());
};

TEST_F(FrozenServerJourney, PostgresBackendFrozenUnderAStatement) {
  use_shared_server("pg");
  const fs::path document = dir / "doc.json";
  Program app(dir.path(), Launch(document, {"--empty"}));
  add_connection_with_form(app, "PostgreSQL", "Frozen backend");
  start_statement(app, "SELECT pg_sleep(40) AS " + marker);

  pid_t backend = 0;
  check(test_support::eventually([&] {
          const std::string out = psql(
              "SELECT pid FROM pg_stat_activity WHERE state = 'active' AND pid <> "
              "pg_backend_pid() AND query LIKE '%" +
              marker + "%'");
          backend = out.empty() ? 0 : static_cast<pid_t>(std::stol(out));
          return backend > 0;
        }),
        "the statement never ran on the server");
  const auto frozen = test_support::FrozenProcess::freeze(backend);
  check(frozen != nullptr, "cannot stop the session's backend");
  quit_and_expect_a_free_document(app, document, marker);
}

TEST_F(FrozenServerJourney, MariaDbServerStoppedUnderAStatement) {
  start_server("mariadb");
  const fs::path document = dir / "doc.json";
  Program app(dir.path(), Launch(document, {"--empty"}));
  add_connection_with_form(app, "MySQL", "Stopped server");
  start_statement(app, "SELECT SLEEP(40) AS " + marker);

  check(test_support::eventually([&] {
          return mariadb(
                     "SELECT count(*) FROM information_schema.processlist WHERE id <> "
                     "CONNECTION_ID() AND info LIKE '%" +
                     marker + "%'") == "1\n";
        }),
        "the statement never ran on the server");
  const auto frozen = test_support::FrozenProcess::freeze(server->pid());
  check(frozen != nullptr, "cannot stop the journey's server");
  quit_and_expect_a_free_document(app, document, marker);
}

}  // namespace
}  // namespace e2e
