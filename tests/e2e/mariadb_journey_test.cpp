// Journey 3: the same engineer on a MariaDB server of the journey's own: the
// connection added with the form, a table paged and its keys read, a
// multi-statement text whose later statement fails, a cancelled SLEEP(30),
// then the server killed under the open connection and started again.
#include <gtest/gtest.h>

#include "e2e/journey.hpp"
#include "e2e/server_journey.hpp"
#include "support/eventually.hpp"

namespace e2e {
namespace {

constexpr const char* kFixture = R"(
CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL);
INSERT INTO customers SELECT seq, CONCAT('customer ', seq) FROM seq_1_to_250;
CREATE TABLE order_lines (
  customer_id INT NOT NULL,
  line INT NOT NULL,
  amount DECIMAL(10, 2),
  PRIMARY KEY (customer_id, line),
  KEY order_lines_amount (amount),
  FOREIGN KEY (customer_id) REFERENCES customers (id));
INSERT INTO order_lines SELECT seq % 250 + 1, seq, seq * 1.5 FROM seq_1_to_40;
)";

class MariaDbJourney : public ServerJourney {
 protected:
  void SetUp() override { start_server("mariadb"); }
};

TEST_F(MariaDbJourney, FormBrowseStructureMultiStatementFailureCancelAndAKilledServer) {
  mariadb(kFixture);
  Program app(dir.path(), Launch(dir / "doc.brem", {"--empty"}));
  const std::string name = "Orders on MariaDB";
  add_connection_with_form(app, "MySQL", name);
  check(status_word(app) == "Connected to " + name, "after saving: " + app.status_text());

  // Two statements, the second failing: the text goes through the
  // confirmation (it is not one statement), and the failure is not lost.
  run_in_editor(app, "SELECT 1; SELECT nope FROM customers");
  app.key("Enter", {"ctrl"});  // the dialog's Run
  expect_failure_line(app, "MySqlError { ERROR 1054 (42S22): Unknown column 'nope' in 'SELECT' }");
  check(status_word(app) == "error", "after the failure: " + app.status_text());

  browse_table(app, "cobble_test", "customers");
  check_band(app, "cobble_test.customers", 100, 250);
  wheel_six_rows(app, "name", "customer 1", "customer 7");
  app.click_text("Query");
  browse_table(app, "cobble_test", "order_lines");
  expect_order_lines_structure(app);

  // The server is killed under the open connection; started again,
  // connecting anew works.
  server_goes_away_and_comes_back(app, name, "IoError { ");
  run_in_editor(app, "SELECT count(*) AS n FROM customers");
  app.expect_drawn("250");

  // SLEEP(30) cancelled from the palette; the server's thread stops too.
  cancel_from_palette(app, "SELECT SLEEP(30)");
  check(test_support::eventually([&] {
          return mariadb(
                     "SELECT count(*) FROM information_schema.processlist "
                     "WHERE info LIKE 'SELECT SLEEP%'") == "0\n";
        }),
        "the server still sleeps after the cancel");

  EXPECT_EQ(app.quit(), 0);
}

}  // namespace
}  // namespace e2e
