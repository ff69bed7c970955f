// The shared document in the frame: commits, actions handed to the toolkit,
// the persistence opener and the document step of scripts.
#include <gtest/gtest.h>

#include <sstream>

#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/automation/script.hpp"
#include "brem_ui/core/widget.hpp"
#include "platform/brem_ui/test_widget.hpp"

using namespace brem_ui;
using brem_test::TestRoot;

namespace {
// Each layer is tested before the next is opened: a failed lookup, a missing key, a value that is
// no scalar and a scalar that is no string all give nullopt, so the tests see one kind of absence.
std::optional<std::string> str_at(const docstore::Document& d, const char* key) {
  auto v = d.get(docstore::ROOT, key);
  if (!v || !*v || !(*v)->scalar() || !(*v)->scalar()->as_str()) return std::nullopt;
  return *(*v)->scalar()->as_str();
}
}  // namespace

TEST(Document, WritesOfAFrameAreCommittedOnceAndIdleFramesChangeNothing) {
  TestRoot* root = nullptr;
  headless::Driver d(brem_test::test_record(&root));
  d.frame();
  // A frame without writes makes no commit, so a fresh document still has no heads.
  EXPECT_TRUE(d.document().get_heads().empty());
  d.key_char("w");
  EXPECT_TRUE(d.document().has_pending());  // visible at once, committed by the frame
  d.frame();
  EXPECT_FALSE(d.document().has_pending());
  auto heads = d.document().get_heads();
  ASSERT_EQ(heads.size(), 1u);
  d.frame();
  d.frame();
  EXPECT_EQ(d.document().get_heads(), heads);
  d.key_char("w");
  d.key_char("w");
  d.frame();
  EXPECT_NE(d.document().get_heads(), heads);  // one more change for both writes
}

TEST(Document, ActionsHandedToTheToolkitRunThroughTheRegistry) {
  TestRoot* root = nullptr;
  headless::Driver d(brem_test::test_record(&root));
  d.frame();
  d.key_char("q");
  // Run as soon as the event was delivered, before the frame.
  EXPECT_EQ(str_at(d.document(), "set"), "from an action");
  ASSERT_EQ(d.action_log().size(), 1u);
  EXPECT_EQ(d.action_log()[0].name, "Set");
  EXPECT_EQ(d.action_log()[0].debug_text, "Set(from an action)");
  EXPECT_FALSE(d.action_log()[0].error);

  // A number where the action wants a string: decoding fails, the failure is logged as the second
  // entry, and the document keeps the text from the first action.
  root->next_payload = "{\"set\": 5}";
  d.key_char("q");
  ASSERT_EQ(d.action_log().size(), 2u);
  ASSERT_TRUE(d.action_log()[1].error);
  EXPECT_EQ(d.action_log()[1].error->kind, brem_actions::ActionError::Kind::Decode);
  EXPECT_EQ(str_at(d.document(), "set"), "from an action");

  // A handler of the caller's replaces the executor.
  std::vector<std::string> seen;
  // From here requests go to the handler. The payload that failed before now arrives as it was
  // sent, since next_payload is still set.
  d.runtime().set_request_handler(
      [&](Runtime&, PendingRequest r) { seen.push_back(r.action.payload); });
  d.key_char("q");
  EXPECT_EQ(seen, (std::vector<std::string>{"{\"set\": 5}"}));
}

TEST(Document, TheContextOfAnActionCarriesTheHeads) {
  TestRoot* root = nullptr;
  headless::Driver d(brem_test::test_record(&root));
  d.key_char("w");
  // The write must be committed first: heads name commits, and a pending write is not in them.
  d.frame();
  ActionContext c = ActionContext::from(d.document(), "test");
  ASSERT_EQ(c.heads.size(), 1u);
  EXPECT_EQ(c.heads[0], d.document().get_heads()[0].to_string());
  EXPECT_EQ(c.origin, "test");
}

TEST(Document, SpliceTextDiffedIsReachableFromTheToolkit) {
  docstore::Document doc;
  auto text = doc.put_object(docstore::ROOT, "sql", docstore::ObjType::Text);
  ASSERT_TRUE(text);
  // The value tells whether the text changed: the first call fills the empty text and gives true,
  // the second finds it equal and gives false.
  EXPECT_TRUE(doc::splice_text_diffed(doc, *text, "SELECT 1").value());
  EXPECT_FALSE(doc::splice_text_diffed(doc, *text, "SELECT 1").value());
  EXPECT_EQ(doc.text(*text).value(), "SELECT 1");
}

TEST(Document, TheScriptStepPrintsTheDocumentAsJson) {
  TestRoot* root = nullptr;
  headless::Driver d(brem_test::test_record(&root));
  std::ostringstream out;
  int code = script::run(d, "{\"char\": {\"char\": \"q\"}}\n{\"document\": {}}\n", out,
                         script::default_registry());
  EXPECT_EQ(code, 0);
  std::istringstream in(out.str());
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  auto j = nlohmann::ordered_json::parse(b);
  // The action that the char step asked for ran before the next step, so the second result line
  // already shows what it wrote.
  EXPECT_EQ(j["document"], nlohmann::ordered_json::parse(R"({"set": "from an action"})"));
}

namespace {
// A store that keeps its document in memory and whose flush only counts. The counter belongs to
// the test, because the driver owns the store and the count must be readable from outside; it has
// to outlive the store.
class CountingStore : public persist::DocumentStore {
 public:
  explicit CountingStore(int* flushes) : flushes_(flushes) {}
  docstore::Document& document() override { return doc_; }
  brem::Expected<void, std::string> flush() override {
    ++*flushes_;
    return {};
  }
  std::filesystem::path path() const override { return "/somewhere/document.brem"; }

 private:
  docstore::Document doc_;
  int* flushes_;
};
}  // namespace

TEST(Document, TheOpenerGetsTheTargetAndItsStoreIsFlushedAfterCommits) {
  // Doubles as a flag: it has a value only if the opener was called, which the later parts check
  // after a reset.
  std::optional<persist::Target> target;
  int flushes = 0;
  launch::LaunchRecord rec = brem_test::test_record();
  rec.needs_document = [] { return true; };
  rec.persistence = [&](const persist::Target& t)
      -> brem::Expected<std::unique_ptr<persist::DocumentStore>, std::string> {
    target = t;
    return std::unique_ptr<persist::DocumentStore>(new CountingStore(&flushes));
  };
  {
    headless::Options o;
    o.document_file = "/tmp/brem-doc-test.brem";
    headless::Driver d(rec, o);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->app_id, "org.brem.test");
    EXPECT_EQ(target->document_file, std::filesystem::path("/tmp/brem-doc-test.brem"));
    EXPECT_FALSE(target->in_memory);
    d.frame();
    EXPECT_EQ(flushes, 0);  // nothing committed, nothing to write
    d.key_char("w");
    d.frame();
    EXPECT_EQ(flushes, 1);
  }

  // The C++ driver keeps the document in memory unless told otherwise...
  target.reset();
  { headless::Driver d(rec); }
  EXPECT_FALSE(target);
  // ...and a program that needs no document never opens one.
  rec.needs_document = [] { return false; };
  headless::Options o;
  // Turned on so that needs_document alone decides: with it left off, the opener would not be
  // called anyway and the check would prove nothing.
  o.default_document = true;
  { headless::Driver d(rec, o); }
  EXPECT_FALSE(target);

  // An opener that fails stops the start with its reason.
  rec.needs_document = [] { return true; };
  rec.persistence = [](const persist::Target&)
      -> brem::Expected<std::unique_ptr<persist::DocumentStore>, std::string> {
    return brem::unexpected(std::string("disk on fire"));
  };
  // create hands the error back in its result, where the check can read the reason. o still asks
  // for the default document, so the opener is called.
  auto failed = headless::Driver::create(rec, o);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("disk on fire"), std::string::npos);
}
