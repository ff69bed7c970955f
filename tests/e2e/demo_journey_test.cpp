// Journey 1: a user tours the demo workspace with the pointer and the command
// palette: a snippet run with Run, a sorted column, a table chosen in the
// navigator and paged in Data, its structure, a table found by search and
// browsed, the result exported to CSV, a runaway query cancelled and a history
// entry run again.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/journey.hpp"
#include "support/temp_dir.hpp"

namespace e2e {
namespace {

// "12 rows · 0.3 ms": the results header's summary of a query that returned rows.
const std::regex kRowsSummary("([0-9]+) rows \xC2\xB7 [0-9]+\\.[0-9] ms");

std::optional<Drawn> summary_of(const std::vector<Drawn>& texts, size_t* rows = nullptr) {
  for (const Drawn& d : texts) {
    std::smatch m;
    if (std::regex_match(d.text, m, kRowsSummary)) {
      if (rows != nullptr) *rows = std::stoul(m[1]);
      return d;
    }
  }
  return std::nullopt;
}

TEST(DemoJourney, SnippetSortNavigatorStructureSearchExportCancelAndHistory) {
  test_support::TempDir dir;
  Program app(dir.path(), Launch(dir / "doc.brem"));

  // The demo opens with the default query's result.
  std::vector<Drawn> first = app.texts();
  check(summary_of(first).has_value(), "the demo opened without its default query's result");
  app.expect_drawn("album");

  // --- a snippet, run with the Run button ---
  app.click_text("Snippets \u25BE");
  app.click_text("Top tracks by price");
  check(!app.drawn("Tracks per genre"), "the snippet list stayed open after a snippet was chosen");
  const std::string sql = app.document()["editor"]["sql"].value("text", "");
  check(sql.rfind("SELECT name, unit_price, duration_ms\nFROM tracks", 0) == 0,
        "the chosen snippet is not the editor's text: " + sql);
  app.click_text("\u25B6  Run");
  size_t rows = 0;
  const std::vector<Drawn> ran = app.texts();
  check(summary_of(ran, &rows).has_value() && rows > 1, "Run showed no row summary");
  const Drawn name_header = app.expect_drawn("name");
  app.expect_drawn("unit_price");
  check(!app.drawn("album"), "the grid still shows the default query's columns");
  // A screen reader hears what the frame shows.
  const std::optional<Json> results_node = app.node("db.query-results");
  check(results_node && results_node->value("value", "") == summary_of(ran)->text,
        "the results node reads " + (results_node ? results_node->dump() : "nothing"));
  const std::optional<Json> status_node = app.node("db.status");
  check(status_node && status_node->value("label", "") == app.status_text(),
        "the status node reads " + (status_node ? status_node->dump() : "nothing"));

  // --- sort by a column: a click on its header ---
  auto column = [&](const Drawn& header) { return app.cells_below(header); };
  app.click(name_header.inside());
  const Drawn sorted_header = app.expect_drawn("name \u25B2");
  std::vector<std::string> names = column(sorted_header);
  check(names.size() > 1, "the sorted grid shows no names");
  check(std::is_sorted(names.begin(), names.end()), "the names are not in ascending order");
  app.click(sorted_header.inside());
  names = column(app.expect_drawn("name \u25BC"));
  check(std::is_sorted(names.rbegin(), names.rend()), "the names are not in descending order");

  // --- a table chosen in the navigator, paged in the Data tab ---
  // The navigator lies left of the workspace tabs.
  const double content_x = app.expect_drawn("Query").x - 20;
  app.click(app.expect_drawn_where(
                   "tracks", [&](const Drawn& d) { return d.x < content_x; }, "in the navigator")
                .inside());
  app.click_text("Data");
  const std::optional<Json> tab = app.node("db.tab:data");
  check(tab && has_state(*tab, "selected"), "the Data tab is not the selected tab node");
  const Drawn band = app.expect_drawn("main.tracks   \xC2\xB7   rows 1\xE2\x80\x93", true);
  std::smatch m;
  check(std::regex_search(band.text, m, std::regex("rows 1\xE2\x80\x93([0-9]+) of ([0-9]+)")),
        "the Data band reads " + band.text);
  const size_t shown = std::stoul(m[1]), total = std::stoul(m[2]);
  check(shown > 0 && shown <= total, "the Data band reads " + band.text);
  // Text cells start where their header does; numbers are aligned right.
  const Drawn track_header = app.expect_drawn("name");
  const std::vector<std::string> top = column(track_header);
  // Over the rows, towards the end of the table.
  app.wheel({track_header.inside().x, track_header.y + 3 * track_header.size}, -1);
  check(!top.empty(), "the Data tab shows no track names");
  // Only a table longer than the view can move.
  if (top.size() < shown) {
    check(column(track_header) != top, "the wheel did not move the table's rows");
  }

  // --- its structure ---
  app.click_text("Structure");
  app.expect_drawn("COLUMNS");
  app.expect_drawn("PRIMARY KEY");
  app.expect_drawn("FOREIGN KEY");
  app.expect_drawn("album_id");

  // --- a table found by search (Control+K's palette), browsed ---
  const Json found = app.step(Json{{"search", {{"query", "albums"}, {"count", 20}}}})["hits"];
  std::optional<Json> albums;
  for (const Json& hit : found)
    if (hit.value("title", "") == "albums" && hit.value("detail", "") == "main.albums")
      albums = hit;
  check(albums.has_value(), "search finds no table albums: " + found.dump());
  const Json browsed = app.step(
      Json{{"invoke", {{"resource", (*albums)["resource"]}, {"action", (*albums)["action"]}}}});
  check(browsed.value("outcome", "") == "succeeded", "browsing albums: " + browsed.dump());
  app.click_text("Data");
  app.expect_drawn("main.albums   \xC2\xB7   rows 1\xE2\x80\x93", true);

  // --- the query result exported to CSV through the palette ---
  app.click_text("Query");
  const Json results =
      app.step(Json{{"search", {{"query", "query result"}, {"count", 5}}}})["hits"];
  std::optional<std::string> result_id;
  for (const Json& hit : results)
    if (hit.value("title", "") == "Current query result") result_id = hit.value("resource", "");
  check(result_id.has_value(), "search finds no current query result: " + results.dump());
  const fs::path csv = dir / "tracks.csv";
  app.step(Json{{"pick", csv.string()}});
  const Json exported =
      app.step(Json{{"invoke", {{"resource", *result_id}, {"action", "export_csv"}}}});
  check(exported.value("outcome", "") == "succeeded", "exporting: " + exported.dump());
  const std::string bytes = test_support::read_file(csv);
  check(bytes.rfind("\"name\",\"unit_price\",\"duration_ms\"\n", 0) == 0,
        "the CSV file begins otherwise: " + bytes.substr(0, 200));
  check(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) == rows + 1,
        "the CSV file has not one line per row and the header");

  // --- a runaway recursive query, cancelled from the palette ---
  const Json cancelled =
      app.step(Json{{"invoke",
                     {{"resource", "database"},
                      {"action", "query"},
                      {"text",
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                       "SELECT count(*) FROM n"},
                      {"cancel_after_ms", 300}}}});
  check(cancelled.value("outcome", "") == "cancelled", "the cancel: " + cancelled.dump());
  const std::string status = app.status_text();
  check(status.size() > 5 && status.substr(status.size() - 5) == "ready",
        "after the cancel the status reads " + status);

  // --- a history entry run again ---
  const Json history = app.step(Json{{"search", {{"query", "query 1"}, {"count", 50}}}})["hits"];
  std::optional<Json> entry;
  for (const Json& hit : history)
    if (hit.value("title", "").rfind("Query 1 \xC2\xB7 ", 0) == 0) entry = hit;
  check(entry.has_value(), "search finds no history entry: " + history.dump());
  const Json rerun = app.step(
      Json{{"invoke", {{"resource", (*entry)["resource"]}, {"action", (*entry)["action"]}}}});
  check(rerun.value("outcome", "") == "succeeded", "running the history entry: " + rerun.dump());
  check(summary_of(app.texts()).has_value(), "the history entry showed no row summary");
  // The session's first query was the default one; the grid keeps its sort
  // column across results, so the header may carry the mark.
  app.expect_drawn("album", true);

  EXPECT_EQ(app.quit(), 0);
}

}  // namespace
}  // namespace e2e
