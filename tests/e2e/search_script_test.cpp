// The search index end to end in the demo workspace: found through the
// automation steps "search", "invoke", "resources" and "document", and
// through the command palette's keys, over the program's own launch record.
// Scripts that must name ids found by an earlier search run one after the
// other on the same window.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/cobble_app.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/services/command_palette.hpp"
#include "main/launch.hpp"
#include "support/run_script.hpp"
#include "support/temp_dir.hpp"

namespace cobble {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each test drives a window of its own inside the test process. The window lives as long as the
// fixture, so a resource id found by one script can be named in the next, and tests can read the
// session directly between scripts.
class SearchScript : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = std::make_unique<brem_ui::headless::Driver>(launch_record());
    driver->settle();
  }

  // The cast is unchecked and holds because the launch record's root view is a CobbleApp.
  CobbleApp& app() { return static_cast<CobbleApp&>(driver->root()); }

  // Runs the steps as one script; every step must succeed.
  std::vector<Json> run(const std::vector<Json>& steps) {
    // ASSERT macros need a void function, so a failed step is only recorded here and the caller
    // still gets the results. That is why callers test the size or emptiness before indexing.
    test_support::ScriptRun r = test_support::run_steps(*driver, steps);
    EXPECT_TRUE(r.all_ok()) << r.error << "\n" << r.output;
    EXPECT_EQ(r.results.size(), steps.size()) << r.output;
    return std::move(r.results);
  }

  // The hits of a search, best first.
  Json search(const std::string& query, int count = 10) {
    // The outer braces make the vector of steps, the inner ones the single JSON object {"search":
    // {...}}. A script without results yields an empty array, which callers can loop over.
    auto out = run({{{"search", {{"query", query}, {"count", count}}}}});
    return out.empty() ? Json::array() : out[0]["hits"];
  }

  Json invoke(const std::string& resource, const std::string& action,
              const std::string& text = "") {
    Json args = {{"resource", resource}, {"action", action}};
    // An action that takes no input gets no "text" key at all, rather than an empty one.
    if (!text.empty()) args["text"] = text;
    auto out = run({{{"invoke", args}}});
    return out.empty() ? Json() : out[0];
  }

  // The first hit whose title is `title`; null when there is none.
  static Json hit_titled(const Json& hits, const std::string& title) {
    // Titles are compared whole, so a hit for "albums" is not mistaken for "Top albums". Callers
    // test is_object() before reading fields, since a miss comes back as JSON null.
    for (const Json& h : hits)
      if (h.value("title", "") == title) return h;
    return nullptr;
  }

  std::unique_ptr<brem_ui::headless::Driver> driver;
};

TEST_F(SearchScript, FindsAlbumsAndBrowsesIt) {
  Json hits = search("albums");
  ASSERT_FALSE(hits.empty());
  const Json& first = hits[0];
  EXPECT_EQ(first["title"], "albums");
  EXPECT_EQ(first["detail"], "main.albums");
  EXPECT_EQ(first["source"], "Database");
  EXPECT_EQ(first["action"], "browse");
  // Cleared so that the table and page checked below can only have been set by the browse action.
  app().session.selected_table.reset();
  app().session.table_page.reset();

  Json done = invoke(first["resource"], "browse");
  EXPECT_EQ(done["outcome"], "succeeded") << done;
  ASSERT_TRUE(app().session.selected_table);
  EXPECT_EQ(*app().session.selected_table, (std::pair<std::string, std::string>{"main", "albums"}));
  ASSERT_TRUE(app().session.table_page);
  EXPECT_FALSE(app().session.table_page->rows.empty());

  // A column's hit browses its table too.
  Json column = hit_titled(search("albums rating"), "rating");
  ASSERT_TRUE(column.is_object());
  // Only the beginning is fixed: the table's qualified name and the separator. What follows
  // describes the column and is left open.
  EXPECT_EQ(column["detail"].get<std::string>().rfind("main.albums · ", 0), 0u) << column;
  EXPECT_EQ(column["action"], "browse");
}

TEST_F(SearchScript, ExportsTheCurrentResultToCsv) {
  test_support::TempDir dir;
  const fs::path path = dir / "result.csv";
  Json result = hit_titled(search("query result"), "Current query result");
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result["action"], "show");

  // The pick step goes first so that the path is known by the time the export runs; the same path
  // is read back below.
  auto out = run({{{"pick", path.string()}},
                  {{"invoke", {{"resource", result["resource"]}, {"action", "export_csv"}}}}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]["outcome"], "succeeded") << out[1];
  const std::string csv = test_support::read_file(path);
  EXPECT_EQ(csv.rfind("\"album\",\"artist\",\"rating\",\"release_date\"\n", 0), 0u) << csv;
  // One line break per row plus one for the header, so 3 rows give 4. The count works only while
  // no cell contains a line break of its own.
  EXPECT_EQ(static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')),
            app().session.result->rows.size() + 1);
}

TEST_F(SearchScript, RerunsAHistoryEntry) {
  ASSERT_EQ(app().session.history.size(), 1u);  // the demo's default query
  // A copy, not a reference: the run below appends to the history, which may move its entries.
  const HistoryEntry first = app().session.history[0];
  // The title is rebuilt as the index words it: generation 3 with the summary "12 rows" would read
  // "Query 3 · 12 rows".
  const std::string title = "Query " + std::to_string(first.generation) + " · " + first.summary;
  Json entry = hit_titled(search("query " + std::to_string(first.generation)), title);
  ASSERT_TRUE(entry.is_object());
  EXPECT_EQ(entry["detail"], "Local only — never shared with collaborators");
  EXPECT_EQ(entry["action"], "run");

  Json done = invoke(entry["resource"], "run");
  EXPECT_EQ(done["outcome"], "succeeded") << done;
  ASSERT_EQ(app().session.history.size(), 2u);
  EXPECT_EQ(app().session.history[1].sql, first.sql);
  // The generation must grow, since it is what tells the two titles apart when both runs have the
  // same summary.
  EXPECT_GT(app().session.history[1].generation, first.generation);
  // The new entry is searchable from the next frame on.
  const std::string again = "Query " + std::to_string(app().session.history[1].generation) + " · " +
                            app().session.history[1].summary;
  EXPECT_TRUE(hit_titled(search("query"), again).is_object());
}

TEST_F(SearchScript, SavesTheEditorsQueryFindsItAndRemovesIt) {
  auto listed = run({{{"resources", Json::object()}}});
  ASSERT_EQ(listed.size(), 1u);
  Json workspace;
  // The resource is picked by id because the list's order is not relied on; workspace stays null
  // when the id is missing, and the next check stops the test.
  for (const Json& r : listed[0]["resources"])
    if (r["id"] == "database") workspace = r;
  ASSERT_TRUE(workspace.is_object()) << listed[0];
  EXPECT_EQ(workspace["kind"], "database.workspace");
  ASSERT_EQ(workspace["actions"].size(), 2u);
  EXPECT_EQ(workspace["actions"][0]["id"], "query");
  EXPECT_TRUE(workspace["actions"][0]["disabled"].is_null());  // the sample is connected
  EXPECT_EQ(workspace["actions"][1]["id"], "save_query");
  EXPECT_EQ(workspace["actions"][1]["input"]["placeholder"], "Saved query");

  Json saved = invoke("database", "save_query", "Top albums");
  // Saving and removing report "completed", while browsing, exporting and running a query report
  // "succeeded".
  EXPECT_EQ(saved["outcome"], "completed") << saved;
  Json hit = hit_titled(search("top albums"), "Top albums");
  ASSERT_TRUE(hit.is_object());
  EXPECT_EQ(hit["detail"], "Collaborative saved query");
  EXPECT_EQ(hit["action"], "run");

  auto doc = run({{{"document", Json::object()}}});
  ASSERT_EQ(doc.size(), 1u);
  const Json& queries = doc[0]["document"]["saved_queries"];
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0]["name"], "Top albums");
  EXPECT_EQ(queries[0]["sql"], std::string(kDefaultQuery));
  // A search hit addresses a saved query by the document's id behind a fixed prefix, so the hit
  // and the stored entry are shown to be the same one.
  EXPECT_EQ(hit["resource"], "saved-query:" + queries[0]["id"].get<std::string>());

  // Running it runs its SQL on the active connection.
  Json ran = invoke(hit["resource"], "run");
  EXPECT_EQ(ran["outcome"], "succeeded") << ran;
  EXPECT_EQ(app().session.history.back().sql, std::string(kDefaultQuery));

  Json removed = invoke(hit["resource"], "remove");
  EXPECT_EQ(removed["outcome"], "completed") << removed;
  EXPECT_FALSE(hit_titled(search("top albums"), "Top albums").is_object());
  doc = run({{{"document", Json::object()}}});
  // Removal marks the entry instead of erasing it: it keeps index 0 in the document with removed
  // set, while the search above no longer returns it. Code that reads saved_queries has to skip
  // such entries.
  EXPECT_EQ(doc[0]["document"]["saved_queries"][0]["removed"], true);
}

TEST_F(SearchScript, ThePaletteFindsBrowsesAndSaves) {
  auto* palette = driver->runtime().service<brem_ui::CommandPalette>();
  ASSERT_NE(palette, nullptr);
  brem_ui::Modifiers ctrl;
  ctrl.control = true;
  // Settling after the shortcut lets the palette open before the text is typed, and settling again
  // lets its entries catch up. A failed ASSERT in here leaves only the lambda, so the test itself
  // goes on to its own checks.
  auto open_and_type = [&](const std::string& text) {
    driver->key_char("k", ctrl);
    driver->settle();
    ASSERT_TRUE(palette->is_open());
    driver->type(text);
    driver->settle();
  };

  // Cleared for the same reason as in the browse test: a table left selected earlier would satisfy
  // the checks after Enter.
  app().session.selected_table.reset();
  app().session.table_page.reset();
  open_and_type("albums");
  ASSERT_FALSE(palette->entries().empty());
  EXPECT_EQ(palette->entries()[0].title, "albums");
  EXPECT_EQ(palette->entries()[0].source, "Database");
  driver->key(brem_ui::NamedKey::Enter);
  driver->settle();
  EXPECT_FALSE(palette->is_open());
  ASSERT_TRUE(app().session.selected_table);
  EXPECT_EQ(app().session.selected_table->second, "albums");
  ASSERT_TRUE(app().session.table_page);

  // The workspace's own action collects the name in the palette's field.
  open_and_type("save current query");
  ASSERT_FALSE(palette->entries().empty());
  EXPECT_EQ(palette->entries()[0].title, "Save current query");
  driver->key(brem_ui::NamedKey::Enter);
  driver->settle();
  // The first Enter does not save yet; it turns the palette's field into the input for the name.
  // Only the second Enter hands "Mine" over and closes the palette.
  ASSERT_EQ(palette->mode(), brem_ui::CommandPalette::Mode::Input);
  driver->type("Mine");
  driver->key(brem_ui::NamedKey::Enter);
  driver->settle();
  EXPECT_FALSE(palette->is_open());

  open_and_type("mine");
  ASSERT_FALSE(palette->entries().empty());
  EXPECT_EQ(palette->entries()[0].title, "Mine");
  EXPECT_EQ(palette->entries()[0].detail, "Collaborative saved query");
  // Escape rather than Enter, because Enter on this entry would run the saved query.
  driver->key(brem_ui::NamedKey::Escape);
  driver->settle();
}

}  // namespace
}  // namespace cobble
