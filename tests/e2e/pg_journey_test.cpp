// Journey 2: a database engineer on a PostgreSQL server of the journey's own,
// with a password login: the connection added with the form, two schemas
// browsed, a 250-row table paged, keys and indexes read in Structure, a
// syntax error, a transaction, a cancelled pg_sleep, then the server stopped
// under the open connection and started again.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/journey.hpp"
#include "e2e/server_journey.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace e2e {
namespace {

constexpr const char* kFixture = R"(
CREATE SCHEMA sales;
CREATE TABLE public.customers (id integer PRIMARY KEY, name text NOT NULL);
INSERT INTO public.customers SELECT g, 'customer ' || g FROM generate_series(1, 250) g;
CREATE TABLE sales.order_lines (
  customer_id integer NOT NULL REFERENCES public.customers (id),
  line integer NOT NULL,
  amount numeric(10, 2),
  PRIMARY KEY (customer_id, line));
CREATE INDEX order_lines_amount ON sales.order_lines (amount);
INSERT INTO sales.order_lines SELECT g % 250 + 1, g, g * 1.5 FROM generate_series(1, 40) g;
)";

class PgJourney : public ServerJourney {
 protected:
  void SetUp() override { start_server("pg"); }
};

TEST_F(PgJourney, FormBrowseStructureErrorsTransactionCancelAndAServerThatGoesAway) {
  psql(kFixture);
  Program app(dir.path(), Launch(dir / "doc.brem", {"--empty"}));
  const std::string name = "Orders on PostgreSQL";
  add_connection_with_form(app, "PostgreSQL", name);
  check(status_word(app) == "Connected to " + name, "after saving: " + app.status_text());

  // A syntax error reads with the server's own message.
  run_in_editor(app, "SELEC 1");
  expect_failure_line(app, "db error: ERROR: syntax error at or near \"SELEC\"");

  // A transaction: BEGIN, an INSERT confirmed in the dialog, COMMIT.
  run_in_editor(app, "BEGIN");
  run_in_editor(app, "INSERT INTO public.customers VALUES (251, 'late customer')");
  app.expect_drawn("INSERT INTO public.customers VALUES (251, 'late customer')", true);
  app.key("Enter", {"ctrl"});  // the dialog's Run
  check(psql("SELECT count(*) FROM public.customers WHERE id = 251") == "0\n",
        "the INSERT is visible before COMMIT");
  run_in_editor(app, "COMMIT");
  check(psql("SELECT name FROM public.customers WHERE id = 251") == "late customer\n",
        "the committed row is not in the table");

  // Two schemas browsed; the 250-row table paged.
  browse_table(app, "public", "customers");
  check_band(app, "public.customers", 100, 251);
  wheel_six_rows(app, "name", "customer 1", "customer 7");
  browse_table(app, "sales", "order_lines");
  check_band(app, "sales.order_lines", 40, 40);

  // Keys and indexes of order_lines.
  expect_order_lines_structure(app);

  // The server stops under the open connection, and says why; started again,
  // connecting anew works.
  server_goes_away_and_comes_back(app, name, "terminating connection");
  run_in_editor(app, "SELECT count(*) AS n FROM public.customers");
  app.expect_drawn("n");
  app.expect_drawn("251");

  // pg_sleep(30) cancelled from the palette; the server's backend stops too.
  cancel_from_palette(app, "SELECT pg_sleep(30)");
  check(test_support::eventually([&] {
          return psql(
                     "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE "
                     "'SELECT pg_sleep%'") == "0\n";
        }),
        "the server still sleeps after the cancel");

  EXPECT_EQ(app.quit(), 0);
}

}  // namespace
}  // namespace e2e
