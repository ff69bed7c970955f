// Journey 4: the program closed and started again on the same document. What
// the user saved comes back (the connection, the saved query, the editor's
// text); the password does not: it was never written anywhere, so connecting
// again needs it typed again.
#include <gtest/gtest.h>

#include "e2e/journey.hpp"
#include "e2e/server_journey.hpp"
#include "support/temp_dir.hpp"

namespace e2e {
namespace {

class RestartJourney : public ServerJourney {
 protected:
  void SetUp() override { use_shared_server("pg"); }
};

// The saved queries of a document output that are not removed, as name and SQL.
std::vector<std::pair<std::string, std::string>> saved_queries(const Json& document) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!document.contains("saved_queries")) return out;
  for (const Json& q : document["saved_queries"]) {
    if (q.value("removed", false)) continue;
    const Json& sql = q.contains("sql") ? q["sql"] : Json();
    out.emplace_back(q.value("name", ""), sql.is_object()   ? sql.value("text", "")
                                          : sql.is_string() ? sql.get<std::string>()
                                                            : "");
  }
  return out;
}

TEST_F(RestartJourney, SavedWorkComesBackAndThePasswordIsAskedForAgain) {
  const std::string name = "Reports";
  const std::string sql = "SELECT 42 AS answer";
  const fs::path document = dir / "workspace.brem";
  const std::string password = login("PASSWORD");
  ASSERT_GE(password.size(), 8u) << "too short to look for";
  {
    Program app(dir.path(), Launch(document, {"--empty"}));
    add_connection_with_form(app, "PostgreSQL", name);
    check(status_word(app) == "Connected to " + name, "after saving: " + app.status_text());
    run_in_editor(app, sql);
    app.expect_drawn("answer");
    const Json saved = app.step(
        Json{{"invoke", {{"resource", "database"}, {"action", "save_query"}, {"text", "Answer"}}}});
    check(saved.value("outcome", "") == "completed" || saved.value("outcome", "") == "succeeded",
          "saving the query: " + saved.dump());
    EXPECT_EQ(app.quit(), 0);
  }
  // Nothing the program wrote holds the password.
  const std::string bytes = test_support::read_file(document);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find(password), std::string::npos) << "the document file holds the password";
  EXPECT_EQ(test_support::read_file(dir / "stderr.txt").find(password), std::string::npos)
      << "standard error holds the password";

  Program app(dir.path(), Launch(document, {"--empty"}));
  const Json doc = app.document();
  check(doc.dump().find(name) != std::string::npos, "the connection is not in the document");
  check(doc["editor"]["sql"].value("text", "") == sql, "the editor's text was not kept");
  app.expect_drawn(name);      // listed in the navigator
  app.expect_drawn("answer");  // the editor shows the kept text
  check(status_word(app).rfind("Connected", 0) != 0,
        "connected at start without a password: " + app.status_text());
  const auto queries = saved_queries(doc);
  check(queries.size() == 1 && queries[0].first == "Answer" && queries[0].second == sql,
        "the saved queries read " + doc.dump());

  // The saved connection connects without its password: the server refuses.
  const double left = app.expect_drawn("Query").x - 20;
  app.click(app.expect_drawn_where(
                   name, [&](const Drawn& d) { return d.x < left; }, "in the navigator")
                .inside());
  check(status_word(app) == "error", "connecting without the password: " + app.status_text());
  check(!failure_line(app).empty(), "the refused connection shows no failure");

  // Typed again in the form, it connects.
  add_connection_with_form(app, "PostgreSQL", name + " again");
  check(status_word(app) == "Connected to " + name + " again",
        "after typing the password again: " + app.status_text());
  EXPECT_EQ(app.quit(), 0);
  EXPECT_EQ(test_support::read_file(document).find(password), std::string::npos)
      << "the document file holds the password";
}

}  // namespace
}  // namespace e2e
