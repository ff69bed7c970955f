/*
 * Runs actions through a registry and an executor against a real document. The registry turns an
 * address and payload into an action, the executor applies it to the caller's document and records
 * the attempt, and the caller decides when to commit. PutAction and the decoders in registry()
 * provide one working path and a failure at each stage: unknown address, refused payload, null
 * action and refused write.
 */
#include "brem_actions/executor.hpp"

#include <gtest/gtest.h>

#include "brem_actions/registry.hpp"

namespace brem_actions {
namespace {

using docstore::Document;
using docstore::ObjId;
using docstore::ROOT;
using docstore::Scalar;

// Payload "key=value" puts a string; "fail" writes one key, then makes the
// document refuse a write.
class PutAction : public Action {
 public:
  explicit PutAction(std::string payload) : payload_(std::move(payload)) {}
  std::string debug_text() const override { return "Put(" + payload_ + ")"; }
  brem::Expected<void, docstore::DocError> apply(Document& doc) const override {
    if (payload_ == "fail") {
      auto ok = doc.put(ROOT, "half", Scalar::boolean(true));
      if (!ok) return ok;
      // No object 9999 was created in the document, so this put fails with NoSuchObject after
      // "half" has already been written.
      return doc.put(ObjId{9999}, "x", Scalar::null());
    }
    // For "name=Prod" eq is 4, giving key "name" and value "Prod". Without an equals sign find
    // returns npos and npos + 1 wraps to 0, so key and value are both the whole payload.
    size_t eq = payload_.find('=');
    return doc.put(ROOT, payload_.substr(0, eq), Scalar::str(payload_.substr(eq + 1)));
  }
  bool is_local_only() const override { return false; }

 private:
  std::string payload_;
};

// Each test builds its own registry, so replacing a decoder in one test cannot affect another.
ActionRegistry registry() {
  ActionRegistry r;
  r.register_decoder(
      "test.put", [](std::string_view p) -> brem::Expected<std::unique_ptr<Action>, ActionError> {
        if (p.empty()) return brem::unexpected(ActionError::decode("test.put", "empty payload"));
        return std::unique_ptr<Action>(std::make_unique<PutAction>(std::string(p)));
      });
  // This decoder reports success but hands over a null pointer. The executor has to turn that into
  // a Decode error instead of calling apply on it.
  r.register_decoder("test.null",
                     [](std::string_view) -> brem::Expected<std::unique_ptr<Action>, ActionError> {
                       return std::unique_ptr<Action>();
                     });
  return r;
}

TEST(ActionExecutor, DecodesAppliesAndLogs) {
  ActionRegistry reg = registry();
  ActionExecutor ex(reg);
  Document doc;
  ASSERT_TRUE(ex.execute({"test.put", "name=Prod"}, doc, "Put"));
  EXPECT_EQ(*(**doc.get(ROOT, "name")).scalar()->as_str(), "Prod");
  EXPECT_TRUE(doc.has_pending());  // committing is the caller's

  ASSERT_EQ(ex.log().size(), 1u);
  EXPECT_EQ(ex.log()[0].address, "test.put");
  EXPECT_EQ(ex.log()[0].name, "Put");
  EXPECT_EQ(ex.log()[0].debug_text, "Put(name=Prod)");
  EXPECT_FALSE(ex.log()[0].error);
}

TEST(ActionExecutor, ReportsEachKindOfFailure) {
  ActionRegistry reg = registry();
  ActionExecutor ex(reg);
  Document doc;

  auto unknown = ex.execute({"test.nope", "x=1"}, doc);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ActionError::Kind::UnknownAddress);
  EXPECT_EQ(unknown.error().to_string(), "no decoder is registered for action `test.nope`");

  auto bad = ex.execute({"test.put", ""}, doc);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), ActionError::decode("test.put", "empty payload"));
  EXPECT_EQ(bad.error().to_string(), "failed to decode action `test.put`: empty payload");

  auto null = ex.execute({"test.null", ""}, doc);
  ASSERT_FALSE(null);
  EXPECT_EQ(null.error().kind, ActionError::Kind::Decode);
  EXPECT_EQ(doc.revision(), 0u);  // nothing decoded, nothing written

  // A failed apply keeps what it wrote before the failure.
  auto failed = ex.execute({"test.put", "fail"}, doc);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ActionError::Kind::Apply);
  // Only a failed apply is expected to carry the document's own error, and it must be present
  // before the next line dereferences it.
  ASSERT_TRUE(failed.error().doc_error);
  EXPECT_EQ(failed.error().doc_error->kind, docstore::DocError::Kind::NoSuchObject);
  EXPECT_EQ(**doc.get(ROOT, "half"), (docstore::Value{Scalar::boolean(true)}));

  // Attempts that never produced an action are logged too: unknown, bad, null and failed make
  // four, so the failed apply is at index 3.
  ASSERT_EQ(ex.log().size(), 4u);
  EXPECT_EQ(ex.log()[3].debug_text, "Put(fail)");
  EXPECT_EQ(ex.log()[3].error, failed.error());
}

TEST(ActionExecutor, LogKeepsTheLatestRecords) {
  ActionRegistry reg = registry();
  ActionExecutor ex(reg, 3);
  Document doc;
  // With room for three records, the five runs k=0 to k=4 push out k=0 and k=1, and the oldest
  // survivor stands at the front.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ex.execute({"test.put", "k=" + std::to_string(i)}, doc));
  ASSERT_EQ(ex.log().size(), 3u);
  EXPECT_EQ(ex.log().front().debug_text, "Put(k=2)");
  EXPECT_EQ(ex.log().back().debug_text, "Put(k=4)");
}

TEST(ActionRegistry, OneDecoderPerAddress) {
  ActionRegistry reg = registry();
  EXPECT_TRUE(reg.contains("test.put"));
  // Addresses are compared whole, so the prefix of a registered one does not count.
  EXPECT_FALSE(reg.contains("test"));
  // Registering an address again replaces its decoder: a payload that decoded before now yields
  // the new decoder's error.
  reg.register_decoder(
      "test.put", [](std::string_view) -> brem::Expected<std::unique_ptr<Action>, ActionError> {
        return brem::unexpected(ActionError::decode("test.put", "replaced"));
      });
  auto r = reg.decode({"test.put", "a=b"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().source, "replaced");
}

}  // namespace
}  // namespace brem_actions
