// An automation script exports the sample's default query to CSV through the
// operation hooks and the scripted file dialog, run by the toolkit's script
// runner over the program's own launch record. The script is written once
// the demo workspace is up, since it must name the sample connection's id.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/cobble_app.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "main/launch.hpp"
#include "support/run_script.hpp"
#include "support/temp_dir.hpp"

namespace cobble {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string operation_step(const CobbleOperation& op) {
  return Json{
      {"operation", {{"mode", 1}, {"address", "cobble.operation"}, {"payload", op.to_json()}}}}
      .dump();
}

TEST(ExportScript, ExportsTheDefaultQueryToANewFile) {
  test_support::TempDir dir;
  const fs::path path = dir / "albums.csv";

  // The status flag keeps the status bubble shown, so its text is drawn.
  brem_ui::headless::Options options;
  options.args = {"--status"};
  brem_ui::headless::Driver driver(launch_record(), options);
  driver.settle();
  CobbleApp& app = static_cast<CobbleApp&>(driver.root());
  const std::string sample = app.session.connections.at(0).id.to_string();
  // The script's own run of the query produces the next result.
  const uint64_t generation = app.session.result_generation + 1;

  const std::string script =
      operation_step(CobbleOperation::RunQuery{sample, std::string(kDefaultQuery)}) + "\n" +
      Json{{"pick", path.string()}}.dump() + "\n" +
      operation_step(CobbleOperation::ExportCsv{sample, generation}) + "\n" + "{\"texts\": {}}\n" +
      // The same destination again: the file is never replaced.
      Json{{"pick", path.string()}}.dump() + "\n" +
      operation_step(CobbleOperation::ExportCsv{sample, generation}) + "\n";

  const test_support::ScriptRun run = test_support::run_script(driver, script);
  EXPECT_TRUE(run.all_ok()) << run.error << "\n" << run.output;
  const std::vector<Json>& steps = run.results;
  ASSERT_EQ(steps.size(), 6u) << run.output;
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_TRUE(steps[i].value("ok", false)) << steps[i];
  EXPECT_EQ(steps[0].value("outcome", ""), "succeeded") << steps[0];
  EXPECT_EQ(steps[2].value("outcome", ""), "succeeded") << steps[2];

  ASSERT_TRUE(app.session.result);
  const size_t rows = app.session.result->rows.size();
  ASSERT_GT(rows, 0u);
  std::string status;
  for (const Json& t : steps[3]["texts"]) {
    if (t.value("size", 0.0) == 11.5) status += t.value("text", "");
  }
  const std::string exported = "Exported " + std::to_string(rows) + " rows to " + path.string();
  EXPECT_EQ(status.size() >= exported.size() &&
                status.compare(status.size() - exported.size(), exported.size(), exported) == 0,
            true)
      << status;

  const std::string csv = test_support::read_file(path);
  EXPECT_EQ(csv.rfind("\"album\",\"artist\",\"rating\",\"release_date\"\n", 0), 0u) << csv;
  EXPECT_EQ(static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')), rows + 1);
  EXPECT_EQ(csv.find('\r'), std::string::npos);
  EXPECT_EQ(csv.back(), '\n');

  // The second export fails on the existing file and leaves it as it was.
  EXPECT_EQ(steps[5].value("outcome", ""), "failed") << steps[5];
  EXPECT_EQ(steps[5].value("code", ""), "cobble.operation_failed");
  EXPECT_EQ(steps[5].value("message", ""), "CSV export failed: File exists (os error 17)");
  EXPECT_EQ(test_support::read_file(path), csv);
}

}  // namespace
}  // namespace cobble
