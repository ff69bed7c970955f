// What the two server journeys share: a server of their own, and the user's
// gestures and readings on the document-backed workspace, each built from
// what the frame shows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/journey.hpp"
#include "support/temp_dir.hpp"

namespace e2e {

class ServerJourney : public ::testing::Test {
 protected:
  // Starts the journey's own "pg" or "mariadb"; skips when this machine runs
  // no test servers at all (no COBBLE_TEST_*_HOST), fails when it should but cannot.
  void start_server(const std::string& which);
  // The shared test server of `which` instead, for a journey that leaves it running.
  void use_shared_server(const std::string& which);
  // HOST, PORT, USER, PASSWORD or DATABASE of the journey's server.
  std::string login(const std::string& key) const;
  // The statement run by the server's own client on the journey's database;
  // its output, one row a line, fields split by tabs. A failure is a
  // JourneyFailure.
  std::string psql(const std::string& sql) const;
  std::string mariadb(const std::string& sql) const;

  // Control+N, the engine chosen with the pointer, every field typed, Enter.
  void add_connection_with_form(Program& app, const std::string& engine_label,
                                const std::string& name);

  // Takes the server away under the open connection: the next statement
  // fails with `why` in its text, the status shows the error and the window
  // keeps answering. Brought back, a click on the connection connects again.
  void server_goes_away_and_comes_back(Program& app, const std::string& name,
                                       const std::string& why);

  test_support::TempDir dir;
  std::unique_ptr<OwnServers> server;
  std::string shared_prefix;  // COBBLE_TEST_PG_ or COBBLE_TEST_MYSQL_ when shared
};

// The status line's last part: "ready", "working…", an info text or "error".
std::string status_word(Program& app);

// Replaces the editor's text by typing and runs it with Control+Enter.
void run_in_editor(Program& app, const std::string& sql);

// The failure shown in the results header, without its mark; empty when none is.
std::string failure_line(Program& app);
// The results header shows `text` as the failure (at its end, after any
// "previous result remains" lead).
void expect_failure_line(Program& app, const std::string& text);

// Chooses schema.table in the navigator (opening the schema when it is
// closed) and switches to the Data tab.
void browse_table(Program& app, const std::string& schema, const std::string& table);
// The Data band reads "<name>   ·   rows 1–<shown> of <total>".
void check_band(Program& app, const std::string& name, size_t shown, size_t total);

// The Data grid's text column `column` starts at `first`; two wheel lines
// down (three rows a line) it starts at `after`.
void wheel_six_rows(Program& app, const std::string& column, const std::string& first,
                    const std::string& after);

// The Structure tab of both journeys' order_lines: the composite key
// (customer_id, line), the foreign key to customers.id and the index
// order_lines_amount; back on the Query tab after.
void expect_order_lines_structure(Program& app);

// The rows of drawn texts (texts at one height, left to right) whose first
// text is `first`, top to bottom.
std::vector<std::vector<std::string>> rows_after(Program& app, const std::string& first);

// The workspace's Run SQL action through the palette, cancelled while it runs.
void cancel_from_palette(Program& app, const std::string& sql);

// A click on the connection's row in the navigator; it is connected after.
void reconnect(Program& app, const std::string& name);

}  // namespace e2e
