// The automation steps of the services, run as scripts are: one JSON line
// per step, with the members automation reads.
#include <gtest/gtest.h>

#include <sstream>

#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/automation/script.hpp"
#include "brem_ui/services/portal.hpp"
#include "services_app.hpp"
#include "support/eventually.hpp"

using namespace brem_ui;
using namespace services_test;

namespace {

// The order of the pushes matters: the resources test reads the first four actions by position.
ActionResource notes_resource() {
  ActionResource res("notes", "test.notes", "Notes");
  res.push(must(ActionSpec::document("add", "Add note", "test.doc", put("note", "hello"))));
  res.push(ActionSpec::text_input(
      "rename", "Rename notes", {"value", "New name", "Notes"},
      brem_actions::make_text_closure(
          [](const std::string& t)
              -> brem::Expected<brem_actions::EncodedAction, brem_actions::ActionError> {
            // The typed text becomes the value under "name": "Renamed" gives
            // {"put":"name","value":"Renamed"}, the same shape the other document actions use.
            return brem_actions::EncodedAction{"test.doc", put("name", t).dump()};
          }),
      false));
  // Deletes nothing: it writes "yes" under "wiped", so the document itself shows whether the
  // destructive action ran.
  res.push(std::move(must(ActionSpec::document("wipe", "Wipe all notes", "test.doc",
                                               put("wiped", "yes"))))
               .destructive());
  // Both the code and the message turn up in the invoke error. Key "k" belongs to this action
  // alone within its test, so finding it in the document would mean a disabled action ran.
  res.push(std::move(must(ActionSpec::document("locked", "Locked", "test.doc", put("k", "v"))))
               .disable("locked", "Unlock the notes first"));
  res.push(must(ActionSpec::operation("job", "Job", 1, "test.op", op(3))));
  // Never ends by itself, so a script that invokes it has to give cancel_after_ms.
  res.push(must(ActionSpec::operation("endless", "Endless job", 1, "test.op", op(-1))));
  // Turns a cancel down and then still ends at its third counted poll, so invoking it with a
  // cancel terminates.
  res.push(
      must(ActionSpec::operation("stubborn", "Stubborn job", 1, "test.op", op(3, "", "refuse"))));
  // Pending at the first poll, failed at the second.
  res.push(must(ActionSpec::operation("failing", "Failing job", 1, "test.op", op(2, "fail"))));
  return res;
}

// The id serves as the catalog's id and, through label(), as the "source" of each hit.
std::shared_ptr<SearchProvider> provider(std::string id,
                                         std::vector<std::pair<std::string, std::string>> entries) {
  SearchCatalog cat(id);
  std::vector<SearchEntry> es;
  // The text is used twice, as what is searched and as the hit's title. The address pairs the
  // entry's id with "open", which come back as the hit's "resource" and "action".
  for (auto& [rid, text] : entries)
    es.push_back(
        {rid, text,
         SearchResult(text, "", brem_actions::ActionAddress{rid, "open"}, "about " + text)});
  if (!cat.publish(es)) brem::fatal("test catalog");
  // The provider gets a copy of the catalog and no resources, so its resolve() finds nothing;
  // these entries can be searched but not resolved.
  return std::make_shared<CatalogProvider>(cat);
}

// One app per test: the driver owns the widget tree, and `root` looks into it. Steps run through
// the same ScriptApp share its document and operations.
struct ScriptApp {
  // Filled when the driver builds the view, and valid only while the driver lives.
  OpsRoot* root = nullptr;
  std::unique_ptr<headless::Driver> driver;
  ScriptApp() {
    // The record keeps the address of `root`, so this object has to stay in place until the view
    // exists. One test uses `root` right after construction, so the driver's constructor must have
    // built it by then.
    driver = std::make_unique<headless::Driver>(ops_record(&root, [](OpsRoot& r) {
      r.resources = {notes_resource()};
      r.providers = {provider("Catalog A", {{"a1", "tracks table"}, {"a2", "albums table"}}),
                     provider("Catalog B", {{"b1", "track_id column"}})};
    }));
  }
  // Runs the script; answers the JSON line of each step.
  std::vector<Json> script(const std::string& text, int* code = nullptr) {
    std::ostringstream out;
    std::string error;
    int c = script::run(*driver, text, out, script::default_registry(), &error);
    if (code) *code = c;
    std::vector<Json> lines;
    std::istringstream in(out.str());
    // Every line of output has to be one complete JSON value; parse throws on anything else, which
    // fails the test.
    for (std::string l; std::getline(in, l);) lines.push_back(Json::parse(l));
    return lines;
  }
};

TEST(ServiceSteps, ResourcesDescribeEveryAction) {
  ScriptApp r;
  auto lines = r.script(R"({"resources": {}})");
  // An ASSERT, since the lines are indexed next and a short answer would read past the end.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0]["ok"].get<bool>());
  const Json& res = lines[0]["resources"];
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0]["id"], "notes");
  EXPECT_EQ(res[0]["kind"], "test.notes");
  EXPECT_EQ(res[0]["label"], "Notes");
  const Json& a = res[0]["actions"];
  // Comparing the dumped text pins the order of the members too, as ordered_json keeps them as
  // they came. Absent settings are written as null, not left out.
  EXPECT_EQ(a[0].dump(),
            R"({"id":"add","label":"Add note","destructive":false,"disabled":null,"input":null})");
  // The first string given to text_input, "value", is not part of the description; only the label
  // and placeholder are.
  EXPECT_EQ(a[1]["input"].dump(), R"({"label":"New name","placeholder":"Notes"})");
  EXPECT_TRUE(a[2]["destructive"].get<bool>());
  EXPECT_EQ(a[3]["disabled"].dump(), R"({"reason":"locked","message":"Unlock the notes first"})");
}

TEST(ServiceSteps, SearchMergesEveryProviderInRankOrder) {
  ScriptApp r;
  auto lines = r.script(
      "{\"search\": {\"query\": \"track\", \"count\": 20}}\n"
      "{\"search\": {\"query\": \"table\", \"count\": 1}}\n"
      "{\"search\": {\"query\": \"nothing like it\"}}");
  ASSERT_EQ(lines.size(), 3u);
  const Json& hits = lines[0]["hits"];
  // "track" occurs in "tracks table" and "track_id column" but not in "albums table", so one hit
  // comes from each catalog.
  ASSERT_EQ(hits.size(), 2u);
  // "track_id column" starts with the query; "tracks table" too, later published.
  EXPECT_EQ(
      hits[0].dump(),
      R"({"title":"tracks table","detail":"about tracks table","source":"Catalog A","resource":"a1","action":"open"})");
  EXPECT_EQ(hits[1]["resource"], "b1");
  EXPECT_EQ(hits[1]["source"], "Catalog B");
  // Both entries of Catalog A contain "table"; the count of 1 cuts them to one.
  EXPECT_EQ(lines[1]["hits"].size(), 1u);
  EXPECT_TRUE(lines[2]["hits"].empty());
}

TEST(ServiceSteps, InvokeRunsActionsAsThePaletteDoes) {
  ScriptApp r;
  // The steps share one app and run in order, so the closing document step shows the combined
  // writes of those before it.
  auto lines = r.script(
      "{\"invoke\": {\"resource\": \"notes\", \"action\": \"add\"}}\n"
      "{\"invoke\": {\"resource\": \"notes\", \"action\": \"rename\", \"text\": \"Renamed\"}}\n"
      "{\"invoke\": {\"resource\": \"notes\", \"action\": \"wipe\"}}\n"
      "{\"invoke\": {\"resource\": \"notes\", \"action\": \"job\"}}\n"
      "{\"invoke\": {\"resource\": \"notes\", \"action\": \"failing\"}}\n"
      "{\"invoke\": {\"resource\": \"notes\", \"action\": \"endless\", \"cancel_after_ms\": 30}}\n"
      "{\"invoke\": {\"resource\": \"notes\", \"action\": \"stubborn\", \"cancel_after_ms\": 0}}\n"
      "{\"invoke\": {\"resource\": \"notes\", \"action\": \"locked\"}}\n"
      "{\"invoke\": {\"resource\": \"nowhere\", \"action\": \"add\"}}\n"
      "{\"invoke\": {\"resource\": \"notes\", \"action\": \"nothing\"}}\n"
      "{\"document\": {}}");
  ASSERT_EQ(lines.size(), 11u);
  // Works on a copy and drops "step" and "op", so the comparisons below cover only what the action
  // itself gave.
  auto result = [&](size_t i) {
    Json j = lines[i];
    j.erase("step");
    j.erase("op");
    return j.dump();
  };
  // Document actions end as "completed", while polled operations end as "succeeded".
  EXPECT_EQ(result(0), R"({"ok":true,"outcome":"completed"})");
  EXPECT_EQ(result(1), R"({"ok":true,"outcome":"completed"})");
  EXPECT_EQ(result(2), R"({"ok":true,"outcome":"completed"})");  // destructive counts as confirmed
  EXPECT_EQ(result(3), R"({"ok":true,"outcome":"succeeded"})");
  // "ok" stays true: it says that the step ran, and "outcome" says how the operation ended.
  EXPECT_EQ(result(4),
            R"({"ok":true,"outcome":"failed","code":"test.failed","message":"it failed"})");
  // The message is the one poll_operation gives when it grants the cancel.
  EXPECT_EQ(result(5), R"({"ok":true,"outcome":"cancelled","message":"Cancellation requested"})");
  // The refused cancel is what the toolkit heard; the operation then ran to its end.
  EXPECT_EQ(
      result(6),
      R"({"ok":true,"outcome":"succeeded","code":"test.cancel_refused","message":"too late to cancel"})");
  // A disabled action fails the step itself, so there is no outcome, only an error built from the
  // code and the message.
  EXPECT_EQ(result(7),
            R"({"ok":false,"error":"the action is disabled (locked): Unlock the notes first"})");
  EXPECT_FALSE(lines[8]["ok"].get<bool>());
  EXPECT_FALSE(lines[9]["ok"].get<bool>());
  const Json& doc = lines[10]["document"];
  EXPECT_EQ(doc["note"], "hello");
  EXPECT_EQ(doc["name"], "Renamed");
  EXPECT_EQ(doc["wiped"], "yes");
  EXPECT_FALSE(doc.contains("k"));
  // Every operation ended: the endless one by its granted cancel.
  EXPECT_TRUE(r.root->ops.empty());
}

TEST(ServiceSteps, OperationExecuteAndDispatch) {
  ScriptApp r;
  // The payload is text inside the step's JSON, so its quotes are escaped once for JSON and again
  // for C++.
  auto lines = r.script(
      "{\"operation\": {\"mode\": 1, \"address\": \"test.op\", \"payload\": \"{\\\"polls\\\": "
      "2}\"}}\n"
      "{\"operation\": {\"mode\": 0, \"address\": \"test.op\", \"payload\": \"{}\"}}\n"
      "{\"operation\": {\"mode\": 2, \"address\": \"test.op\", \"payload\": \"{}\"}}\n"
      "{\"operation\": {\"mode\": 1, \"address\": \"test.op\", \"payload\": \"{\\\"start\\\": "
      "\\\"fail\\\"}\"}}\n"
      "{\"execute\": {\"mode\": 2, \"address\": \"test.op\", \"payload\": \"{}\"}}\n"
      "{\"execute\": {\"mode\": 2, \"address\": \"test.op\", \"payload\": \"{\\\"result\\\": "
      "\\\"fail\\\"}\"}}\n"
      "{\"execute\": {\"mode\": 0, \"address\": \"test.op\", \"payload\": \"{}\"}}\n"
      "{\"dispatch\": {\"address\": \"test.doc\", \"payload\": \"{\\\"put\\\": \\\"d\\\", "
      "\\\"value\\\": \\\"1\\\"}\"}}\n"
      "{\"dispatch\": {\"address\": \"test.doc\", \"payload\": \"not json\"}}\n"
      "{\"dispatch\": {\"address\": \"test.nowhere\", \"payload\": \"{}\"}}\n");
  ASSERT_EQ(lines.size(), 10u);
  // {"polls": 2} is pending once and then ends, so the step has to go on polling to reach this
  // outcome.
  EXPECT_EQ(lines[0]["outcome"], "succeeded");
  // The address is known and the payload is an object, so the mode alone makes OpsRoot turn this
  // down.
  EXPECT_EQ(lines[1]["outcome"], "not_handled");
  // Completed at the start, without an Op to poll. The execute step with the same mode and payload
  // says "succeeded" instead.
  EXPECT_EQ(lines[2]["outcome"], "completed");
  EXPECT_EQ(lines[3]["outcome"], "failed");
  EXPECT_EQ(lines[3]["message"], "cannot start");
  EXPECT_EQ(lines[4]["outcome"], "succeeded");
  EXPECT_EQ(lines[5]["outcome"], "failed");
  EXPECT_EQ(lines[5]["message"], "it failed");
  EXPECT_EQ(lines[6]["outcome"], "not_handled");
  EXPECT_TRUE(lines[7]["ok"].get<bool>());
  EXPECT_EQ(r.driver->document().to_json()["d"], "1");
  EXPECT_FALSE(lines[8]["ok"].get<bool>());
  // The decoder supplies only "not a Put"; the text around it names the address.
  EXPECT_EQ(lines[8]["error"], "failed to decode action `test.doc`: not a Put");
  EXPECT_EQ(lines[9]["error"], "no decoder is registered for action `test.nowhere`");
}

TEST(ServiceSteps, PickAnswersThePendingRequestOrTheNext) {
  ScriptApp r;
  PickRequest req = PickRequest::save("Export", "Export CSV", "out.csv").thread_name("test-dialog");
  // Sent before the script runs, so the first pick has a request to answer. The next three find
  // none waiting and are kept, in order, for the sends further down.
  PickReceiver pending = req.send();
  auto lines = r.script(
      "{\"pick\": \"/data/out.csv\"}\n"
      "{\"pick\": {\"cancel\": true}}\n"
      "{\"pick\": {\"fail\": \"no dialog here\"}}\n"
      "{\"pick\": {\"close\": true}}\n"
      "{\"pick\": 5}");
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(lines[i]["ok"].get<bool>()) << i;
  // A bare number is neither a path nor an object with a known member, so the step is rejected.
  EXPECT_FALSE(lines[4]["ok"].get<bool>());
  // An answer may arrive after the send returns, so this asks again until the receiver is no
  // longer Empty. If nothing comes, it returns Empty and the caller's check fails.
  auto wait = [](PickReceiver& rx) {
    PickReceiver::Poll p = PickReceiver::Empty{};
    test_support::eventually([&] {
      p = rx.try_recv();
      return !std::holds_alternative<PickReceiver::Empty>(p);
    });
    return p;
  };
  auto a = wait(pending);
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(a));
  // Two variants are nested: the poll result holds a PickAnswer, which in turn holds a path, a
  // cancel or a failure.
  EXPECT_EQ(std::get<std::filesystem::path>(std::get<PickAnswer>(a)), "/data/out.csv");
  PickReceiver next = req.send();
  auto b = wait(next);
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(b));
  EXPECT_TRUE(std::holds_alternative<PickCancelled>(std::get<PickAnswer>(b)));
  PickReceiver third = req.send();
  auto c = wait(third);
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(c));
  EXPECT_EQ(std::get<PickFailed>(std::get<PickAnswer>(c)).message, "no dialog here");
  PickReceiver fourth = req.send();
  // Closing is no answer: the receiver reports Closed itself, whereas a cancel arrives as a
  // PickAnswer.
  EXPECT_TRUE(std::holds_alternative<PickReceiver::Closed>(wait(fourth)));
}

}  // namespace

TEST(ServiceSteps, AStepReportsTheActionsItsWidgetsCouldNotApply) {
  ScriptApp r;
  r.root->on_event = [](OpsRoot& root, const Event& e, EventCtx&) {
    const auto* key = std::get_if<KeyEvent>(&e);
    // Reacts to the press only, so a release of Enter does not dispatch the pair a second time.
    if (!key || key->state != ElementState::Pressed || !key->key.is(NamedKey::Enter)) return;
    Json bad = put("k", "v");
    // Sends the put to an object other than the root, so it decodes well and fails only when
    // applied.
    bad["missing"] = true;
    // The failing action goes first, so the test also covers a good one dispatched after it in the
    // same event.
    root.host.dispatch_with_context({}, "test.doc", bad, {});
    root.host.dispatch_with_context({}, "test.doc", put("fine", "yes"), {});
  };
  auto lines = r.script(R"({"key": {"key": "Enter"}}
{"key": {"key": "Tab"}})");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0]["ok"].get<bool>()) << "the step itself succeeded";
  ASSERT_TRUE(lines[0].contains("action_errors")) << lines[0].dump();
  ASSERT_EQ(lines[0]["action_errors"].size(), 1u) << "only the failed one is listed";
  EXPECT_EQ(lines[0]["action_errors"][0]["address"], "test.doc");
  EXPECT_FALSE(lines[1].contains("action_errors")) << "a later step repeats nothing";
}
