/*
 * Drives a running program through its drawn texts, keys and clicks, and reads results back from
 * the frame, the document or the database's own client. A fixture first settles which server is
 * used, because the login values that the clients and the connection form need are looked up from
 * that choice. Gestures find their target among the drawn texts at the moment of the click, and
 * readings split those texts by position into navigator and workspace. Failed expectations go
 * through check with the text that was found, so a broken step reports what the window showed.
 */
#include "e2e/server_journey.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>

namespace e2e {

namespace {

const std::string kFailureMark = "\xE2\x9C\x95 ";  // ✕ and a space
const std::string kSeparator = "  \xC2\xB7  ";     // the status line's "  ·  "

// The navigator lies left of the workspace's tab strip, whose first label
// sits a padding in from the strip's edge; the workspace's own texts start
// nearer that edge than the label does.
double content_left(Program& app) {
  // Needs the "Query" label on screen. A label at x 300 with size 14 puts the border at 300 - 21 =
  // 279.
  const Drawn query = app.expect_drawn("Query");
  return query.x - query.size * 1.5;
}

}  // namespace

void ServerJourney::start_server(const std::string& which) {
  // Only the variable's presence matters here: it marks a machine that has test servers, and its
  // value is not used to start one. Anything other than "pg" takes the MySQL variable.
  const char* shared =
      std::getenv(which == "pg" ? "COBBLE_TEST_PG_HOST" : "COBBLE_TEST_MYSQL_HOST");
  if (shared == nullptr || *shared == '\0') {
    // Skipping, like the ASSERT below, returns from this function only; a caller has to look at
    // the test's state before it uses the server.
    GTEST_SKIP() << "no test servers on this machine (scripts/test-servers starts them)";
  }
  std::string why_not;
  server = OwnServers::start(which, &why_not);
  ASSERT_TRUE(server) << why_not;
}

void ServerJourney::use_shared_server(const std::string& which) {
  // Set before the check below, since login builds the variable's name from it: "PG_" and "HOST"
  // end up as COBBLE_TEST_PG_HOST.
  shared_prefix = which == "pg" ? "COBBLE_TEST_PG_" : "COBBLE_TEST_MYSQL_";
  if (login("HOST").empty()) {
    GTEST_SKIP() << "no test servers on this machine (scripts/test-servers starts them)";
  }
}

std::string ServerJourney::login(const std::string& key) const {
  // A server of the journey's own wins over the shared prefix. For the shared one an unset
  // variable reads as empty, which is what use_shared_server tests.
  if (server) return server->env(key);
  const char* v = std::getenv((shared_prefix + key).c_str());
  return v != nullptr ? v : "";
}

std::string ServerJourney::psql(const std::string& sql) const {
  std::string out;
  // The user's psqlrc is left out (-X) so that it cannot alter the output, and the password
  // travels in the environment, not on the command line.
  const int code =
      run_command({"psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", login("HOST"), "-p",
                   login("PORT"), "-U", login("USER"), "-d", login("DATABASE"), "-c", sql},
                  &out, {"PGPASSWORD=" + login("PASSWORD")});
  check(code == 0, "psql failed on " + sql + ":\n" + out);
  return out;
}

std::string ServerJourney::mariadb(const std::string& sql) const {
  std::string out;
  // --no-defaults has to be the first option for the client to accept it.
  const int code = run_command({"mariadb", "--no-defaults", "-N", "-B", "-h", login("HOST"), "-P",
                                login("PORT"), "-u", login("USER"), login("DATABASE"), "-e", sql},
                               &out, {"MYSQL_PWD=" + login("PASSWORD")});
  check(code == 0, "mariadb failed on " + sql + ":\n" + out);
  return out;
}

void ServerJourney::add_connection_with_form(Program& app, const std::string& engine_label,
                                             const std::string& name) {
  app.ctrl("n");
  app.click_text(engine_label);
  // Name has the focus when the form opens; each field's text is replaced.
  for (const std::string& text :
       {name, login("HOST"), login("PORT"), login("DATABASE"), login("USER"), login("PASSWORD")}) {
    // Selecting all first makes the typing replace a prefilled value such as a default port. Tab
    // then moves on, so the list above must keep the form's own field order.
    app.ctrl("a");
    app.type(text);
    app.key("Tab");
  }
  app.key("Enter");
  check(!app.drawn("Save"), "the form is still open after Enter");
  // Listed in the document, and to a screen reader under its own id.
  std::string id;
  for (const Json& c : app.document().value("connections", Json::array()))
    if (c.value("name", "") == name) id = c.value("id", "");
  check(!id.empty(), "the document lists no connection " + name);
  const std::optional<Json> node = app.node("db.connection:" + id);
  check(node && node->value("label", "") == name,
        "the connection's node reads " + (node ? node->dump() : std::string("nothing")));
}

void ServerJourney::server_goes_away_and_comes_back(Program& app, const std::string& name,
                                                    const std::string& why) {
  // Works only after start_server; with a shared server this pointer is empty.
  server->halt();
  run_in_editor(app, "SELECT 1");
  const std::string lost = failure_line(app);
  check(lost.find(why) != std::string::npos,
        "a statement on the server that went away shows \"" + lost + "\"");
  check(status_word(app) == "error", "after the failure: " + app.status_text());
  // Leaving the tab and returning makes the results header be drawn anew; the failure must survive
  // that unchanged.
  app.click_text("Structure");
  app.click_text("Query");
  check(failure_line(app) == lost, "the failure text changed by itself: " + failure_line(app));
  server->resume();
  reconnect(app, name);
}

std::string status_word(Program& app) {
  const std::string line = app.status_text();
  // The last separator counts, so earlier parts may contain it: "a  ·  b  ·  ready" gives "ready".
  const size_t at = line.rfind(kSeparator);
  check(at != std::string::npos, "the status line reads \"" + line + "\"");
  return line.substr(at + kSeparator.size());
}

void run_in_editor(Program& app, const std::string& sql) {
  app.ctrl("a");
  app.type(sql);
  // Read back before running, so that lost keystrokes are reported as such and not as a puzzling
  // SQL error.
  const std::string typed = app.document()["editor"]["sql"].value("text", "");
  check(typed == sql, "the editor holds \"" + typed + "\" instead of what was typed");
  app.key("Enter", {"ctrl"});
}

std::string failure_line(Program& app) {
  for (const Drawn& d : app.texts())
    if (d.text.rfind(kFailureMark, 0) == 0) return d.text.substr(kFailureMark.size());
  return "";
}

void expect_failure_line(Program& app, const std::string& text) {
  const std::string shown = failure_line(app);
  // The length test comes first because the subtraction is unsigned and would wrap for a shorter
  // line. With 30 bytes shown and 12 expected, the comparison starts at byte 18.
  check(shown.size() >= text.size() &&
            shown.compare(shown.size() - text.size(), text.size(), text) == 0,
        "the results header shows \"" + shown + "\", not the failure \"" + text + "\"");
}

void browse_table(Program& app, const std::string& schema, const std::string& table) {
  const double left = content_left(app);
  auto in_navigator = [&](const Drawn& d) { return d.x < left; };
  bool listed = false;
  for (const Drawn& d : app.texts())
    if (d.text == table && in_navigator(d)) listed = true;
  // Another schema's table of the same name may be listed; the schema's own
  // rows follow its row, so a closed schema is opened first.
  if (!listed) app.click(app.expect_drawn_where(schema, in_navigator, "in the navigator").inside());
  // Looked up again, since opening the schema may have changed what is drawn; the table is then
  // sought below this row's height.
  const Drawn schema_row = app.expect_drawn_where(schema, in_navigator, "in the navigator");
  app.click(app.expect_drawn_where(
                   table, [&](const Drawn& d) { return in_navigator(d) && d.y > schema_row.y; },
                   "under " + schema + " in the navigator")
                .inside());
  app.click_text("Data");
}

void check_band(Program& app, const std::string& name, size_t shown, size_t total) {
  // For "customers", 100 and 250 this is "customers   ·   rows 1–100 of 250", with three spaces on
  // each side of the dot where the status line has two.
  const std::string band = name + "   \xC2\xB7   rows 1\xE2\x80\x93" + std::to_string(shown) +
                           " of " + std::to_string(total);
  app.expect_drawn(band);
}

std::vector<std::vector<std::string>> rows_after(Program& app, const std::string& first) {
  const double left = content_left(app);
  // Cells of one row are centred on it, so their tops differ by a pixel or so.
  std::vector<std::vector<Drawn>> by_height;
  for (const Drawn& d : app.texts()) {
    if (d.x < left) continue;
    // Compared with the row's first text, not its latest, so small offsets cannot add up and chain
    // two rows together. At size 14 the tolerance is 4.2 pixels.
    auto row = std::find_if(by_height.begin(), by_height.end(), [&](const std::vector<Drawn>& r) {
      return std::abs(r.front().y - d.y) < d.size * 0.3;
    });
    if (row == by_height.end()) {
      by_height.push_back({d});
    } else {
      row->push_back(d);
    }
  }
  std::sort(by_height.begin(), by_height.end(),
            [](const auto& a, const auto& b) { return a.front().y < b.front().y; });
  std::vector<std::vector<std::string>> rows;
  for (auto& texts : by_height) {
    // Must precede the test of the first text, as texts arrive in drawing order, not left to
    // right. Each group was created with one text, so front() exists.
    std::sort(texts.begin(), texts.end(), [](const Drawn& a, const Drawn& b) { return a.x < b.x; });
    if (texts.front().text != first) continue;
    std::vector<std::string> row;
    for (const Drawn& d : texts) row.push_back(d.text);
    rows.push_back(std::move(row));
  }
  return rows;
}

void wheel_six_rows(Program& app, const std::string& column, const std::string& first,
                    const std::string& after) {
  const Drawn header = app.expect_drawn(column);
  const std::vector<std::string> top = app.cells_below(header);
  check(!top.empty() && top.front() == first, "the page does not start at " + first);
  // Three text sizes below the header's top puts the pointer over the grid's cells, so the wheel
  // goes to the grid.
  app.wheel({header.inside().x, header.y + 3 * header.size}, -2);
  const std::vector<std::string> moved = app.cells_below(header);
  check(!moved.empty() && moved.front() == after,
        "after the wheel the page starts at " + (moved.empty() ? "nothing" : moved.front()));
}

void expect_order_lines_structure(Program& app) {
  app.click_text("Structure");
  const std::vector<std::vector<std::string>> keys = rows_after(app, "PRIMARY KEY");
  // A composite key takes one drawn row per column, in key order, with the column's name as the
  // second text.
  check(keys.size() == 2 && keys[0][1] == "customer_id" && keys[1][1] == "line",
        "the composite key reads " + Json(keys).dump());
  const std::vector<std::vector<std::string>> foreign = rows_after(app, "FOREIGN KEY");
  check(foreign.size() == 1 && foreign[0][1] == "customer_id" && foreign[0][2] == "customers.id",
        "the foreign key reads " + Json(foreign).dump());
  app.expect_drawn("order_lines_amount");
  app.click_text("Query");
}

void cancel_from_palette(Program& app, const std::string& sql) {
  // The statement must run well past 300 ms, or there is nothing left to cancel and the outcome
  // differs.
  const Json answer = app.step(Json{
      {"invoke",
       {{"resource", "database"}, {"action", "query"}, {"text", sql}, {"cancel_after_ms", 300}}}});
  check(answer.value("outcome", "") == "cancelled", "the cancel of " + sql + ": " + answer.dump());
  check(status_word(app) == "ready", "after the cancel the status reads " + app.status_text());
}

void reconnect(Program& app, const std::string& name) {
  const double left = content_left(app);
  app.click(app.expect_drawn_where(
                   name, [&](const Drawn& d) { return d.x < left; }, "in the navigator")
                .inside());
  // status_word keeps only what follows the last separator, so this holds for names that do not
  // contain that separator themselves.
  check(status_word(app) == "Connected to " + name, "reconnecting: " + app.status_text());
}

}  // namespace e2e
