// The built program in a hostile environment: a file-size limit under an
// export and under a save of the document, a memory limit smaller than the
// document file, and links planted beside the document before it starts.
// Each case lives in the process itself (its signals, its start-up), so it is
// run on the program, not on the parts in a test of their own.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "e2e/journey.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace e2e {
namespace {

// The label of the toolkit's notice at the foot of the window, if one shows.
std::optional<std::string> notice_label(const Json& node) {
  // Absent texts are null.
  const auto text = [&](const char* key) {
    return node.contains(key) && node[key].is_string() ? node[key].get<std::string>()
                                                       : std::string();
  };
  if (text("id") == "brem.notice") return text("label");
  if (node.contains("children"))
    for (const Json& c : node["children"])
      if (auto found = notice_label(c)) return found;
  return std::nullopt;
}

std::optional<std::string> notice_after_a_frame(Program& app) {
  app.step(Json{{"frames", 1}});
  return notice_label(app.a11y());
}

void set_editor_text(Program& app, const std::string& sql) {
  app.step(Json{{"semantic", {{"id", "db.editor.sql"}, {"action", "set_value"}, {"value", sql}}}});
}

TEST(LimitsJourney, AnExportPastTheFileSizeLimitFailsWithTheSystemsText) {
  test_support::TempDir dir;
  Launch launch(dir / "doc.json");
  launch.limits = {"--fsize=32768"};  // the document fits, the export does not
  Program app(dir.path(), launch);

  // 840 rows of some 90 bytes each.
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 840) "
      "SELECT i, printf('%080d', i) AS line FROM n";
  const Json ran =
      app.step(Json{{"invoke", {{"resource", "database"}, {"action", "query"}, {"text", sql}}}});
  check(ran.value("outcome", "") == "succeeded", "running the query: " + ran.dump());
  const Json hits = app.step(Json{{"search", {{"query", "query result"}, {"count", 5}}}})["hits"];
  std::optional<std::string> result_id;
  for (const Json& hit : hits)
    if (hit.value("title", "") == "Current query result") result_id = hit.value("resource", "");
  check(result_id.has_value(), "search finds no current query result: " + hits.dump());

  const fs::path csv = dir / "rows.csv";
  app.step(Json{{"pick", csv.string()}});
  const Json exported =
      app.step(Json{{"invoke", {{"resource", *result_id}, {"action", "export_csv"}}}});
  EXPECT_EQ(exported.value("outcome", ""), "failed") << exported;
  EXPECT_EQ(exported.value("message", ""), "CSV export failed: File too large (os error 27)");
  EXPECT_LE(fs::file_size(csv), 32768u);
  EXPECT_EQ(app.quit(), 0);
}

TEST(LimitsJourney, ASavePastTheFileSizeLimitIsToldAndTheNoticeGoesWhenASaveSucceeds) {
  test_support::TempDir dir;
  const fs::path document = dir / "doc.json";
  Launch launch(document);
  launch.limits = {"--fsize=16384:unlimited"};  // the test may lift it again
  Program app(dir.path(), launch);

  set_editor_text(app, "SELECT '" + std::string(40000, 'x') + "'");
  std::optional<std::string> notice;
  check(test_support::eventually([&] {
          notice = notice_after_a_frame(app);
          return notice && notice->find("Saving the document failed") != std::string::npos;
        }),
        "no notice that saving failed");
  EXPECT_NE(notice->find("File too large (os error 27)"), std::string::npos) << *notice;

  // Room again: the next change is saved and the notice goes with the failure.
  const struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(app.pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);
  set_editor_text(app, "SELECT 'saved after all'");
  check(test_support::eventually([&] {
          notice = notice_after_a_frame(app);
          return !notice &&
                 test_support::read_file(document).find("saved after all") != std::string::npos;
        }),
        "after a save that succeeded the window still says: " + notice.value_or("(nothing)"));
  EXPECT_EQ(app.quit(), 0);
}

TEST(LimitsJourney, ADocumentTooLargeForTheMemoryLimitIsSetAsideAtStart) {
  test_support::TempDir dir;
  const fs::path document = dir / "doc.json";
  // Sparse: larger than the memory the program may have, nothing on the disk.
  constexpr uintmax_t kSize = uintmax_t{3} << 30;
  test_support::write_file(document, "");
  fs::resize_file(document, kSize);
  Launch launch(document, {"--empty"});
  launch.limits = {"--as=" + std::to_string(uintmax_t{2} << 30)};
  Program app(dir.path(), launch);

  const std::optional<std::string> notice = notice_label(app.a11y());
  check(notice.has_value(), "the window does not say the document was set aside");
  EXPECT_NE(notice->find("could not be read"), std::string::npos) << *notice;
  EXPECT_NE(notice->find("too large to hold in memory"), std::string::npos) << *notice;
  std::vector<fs::path> aside;
  for (auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("doc.json.unreadable-", 0) == 0)
      aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(fs::file_size(aside[0]), kSize);
  EXPECT_NE(test_support::read_file(document).find("\"format\":\"docstore\""), std::string::npos);
  EXPECT_EQ(app.quit(), 0);
}

TEST(LimitsJourney, LinksPlantedBesideTheDocumentAreNeitherFollowedNorReplaced) {
  struct Case {
    const char* name;
    const char* planted;  // the link's name beside the document
    bool victim_exists;   // the link points at a file of the user's, else at nothing
    int exit_code;        // the program refuses to start (1) or starts (0)
    const char* says;     // its line on standard error when it refuses
  };
  const Case cases[] = {
      {"the document a link to a file that is no document", "doc.json", true, 1,
       "is a symbolic link to"},
      {"the document a dangling link", "doc.json", false, 1, "is a symbolic link to"},
      {"the lock a dangling link", "doc.json.lock", false, 1, "is a symbolic link"},
      {"the old temporary file a link", "doc.json.tmp", true, 0, ""},
  };
  const std::string notes = "user:x:1000:1000:my own file:/home/user:/bin/sh\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    const fs::path other = dir / "other";
    fs::create_directories(other);
    const fs::path victim = other / "victim";
    if (c.victim_exists) test_support::write_file(victim, notes);
    fs::create_symlink(victim, dir / c.planted);
    const fs::path document = dir / "doc.json";

    std::string out;
    const int code = run_command({cobble_binary().string(), "--brem-headless",
                                  "--brem-document=" + document.string(), "--empty"},
                                 &out, {"HOME=" + dir.path().string()});
    EXPECT_EQ(code, c.exit_code) << out;
    if (c.exit_code != 0) {
      // One clear line.
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    // What the link points at is as it was; nothing was made beside it.
    if (c.victim_exists) {
      EXPECT_EQ(test_support::read_file(victim), notes);
      EXPECT_EQ(test_support::names_in(other), std::vector<std::string>{"victim"});
    } else {
      EXPECT_TRUE(test_support::names_in(other).empty());
    }
    EXPECT_TRUE(fs::is_symlink(dir / c.planted));
  }
}

}  // namespace
}  // namespace e2e
