// A small application for the service tests: a root widget with an action
// host, action resources, a search provider over a catalog, and operations
// whose behaviour each payload describes:
//   {"polls": N}          ends at the N-th poll (-1: runs until cancelled)
//   {"result": "fail"}    ends failed ("test.failed", "it failed")
//   {"cancel": "refuse"}  refuses cancel requests ("test.cancel_refused")
//   {"start": "fail"}     fails at start ("cannot start")
// The document action "test.doc" {"put": key, "value": text} writes a text
// under a root key; {"missing": true} makes the write fail.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brem/fatal.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/core/launch_record.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/services/action_host.hpp"
#include "brem_ui/services/file_store.hpp"
#include "brem_ui/services/search_catalog.hpp"
#include "docstore/document.hpp"

namespace services_test {

using namespace brem_ui;
using brem_actions::ActionResource;
using brem_actions::ActionSpec;
using brem_actions::InvocationId;
using Json = nlohmann::ordered_json;

// Holds what the "test.doc" payload asked for. apply() is const, so one PutAction can be applied
// more than once and writes the same key and text each time.
class PutAction : public brem_actions::Action {
 public:
  PutAction(std::string key, std::string value, bool missing)
      : key_(std::move(key)), value_(std::move(value)), missing_(missing) {}
  std::string debug_text() const override { return "Put(" + key_ + ")"; }
  brem::Expected<void, docstore::DocError> apply(docstore::Document& doc) const override {
    // With missing_ set, the write goes to object 987654 instead of the root. Whatever put returns
    // is handed back unchanged, so the caller sees the document's own error.
    docstore::ObjId where = missing_ ? docstore::ObjId{987654} : docstore::ROOT;
    return doc.put(where, key_, docstore::Scalar::str(value_));
  }
  bool is_local_only() const override { return false; }

 private:
  std::string key_, value_;
  bool missing_;
};

inline void register_doc_action(launch::App& app) {
  app.action_registry_mut().register_decoder(
      "test.doc",
      [](std::string_view payload)
          -> brem::Expected<std::unique_ptr<brem_actions::Action>, brem_actions::ActionError> {
        // Exceptions are turned off here: text that is not JSON comes back as a discarded value,
        // which the next check turns into a decode error.
        auto j = Json::parse(payload, nullptr, false);
        // The order matters: the object check comes before the key lookup, and the string check
        // before get<std::string>(), which would throw on another type.
        if (j.is_discarded() || !j.is_object() || !j.contains("put") || !j["put"].is_string())
          return brem::unexpected(brem_actions::ActionError::decode("test.doc", "not a Put"));
        // Only "put" is required. {"put": "a"} decodes to an empty text under "a", with missing
        // false.
        return std::unique_ptr<brem_actions::Action>(new PutAction(j["put"].get<std::string>(),
                                                                   j.value("value", std::string()),
                                                                   j.value("missing", false)));
      });
}

// Builds a payload the "test.doc" decoder accepts. "missing" is left out, so the decoded action
// writes under the root.
inline Json put(std::string key, std::string value) {
  return Json{{"put", std::move(key)}, {"value", std::move(value)}};
}

// A provider over one catalog and the resources of its entries.
class CatalogProvider : public SearchProvider {
 public:
  explicit CatalogProvider(SearchCatalog catalog, std::vector<ActionResource> resources = {})
      : catalog_(std::move(catalog)), resources_(std::move(resources)) {}
  std::string label() const override { return catalog_.id(); }
  std::optional<uint64_t> stats() const override { return catalog_.stats().entries; }
  bool cursor_is_current(const SearchCursor& c) const override {
    return catalog_.cursor_is_current(c);
  }
  std::vector<SearchHit> first_page(std::string_view q) const override {
    return query_page(q, 256);
  }
  // Starts from the beginning each time, as no cursor is passed. count is also the page limit, up
  // to 256: a count of 10 asks for 10 with a limit of 10, a count of 1000 asks for 1000 with a
  // limit of 256.
  std::vector<SearchHit> query_page(std::string_view q, size_t count) const override {
    return catalog_.query_page(q, std::nullopt, count, std::min<size_t>(count, 256)).hits;
  }
  // Hands cursor, count and limit to the catalog untouched, so a test can page on from an earlier
  // result and see the whole SearchPage, not just its hits.
  SearchPage query_page_raw(std::string_view q, std::optional<SearchCursor> c, size_t count,
                            size_t limit) const override {
    return catalog_.query_page(q, c, count, limit);
  }
  std::optional<ActionResource> resolve(std::string_view id,
                                        std::string_view action) const override {
    // Both must match: a resource with the right id but without the action is passed over and the
    // search goes on. The first match is returned as a copy.
    for (const auto& r : resources_)
      if (r.id == id && r.find(action)) return r;
    return std::nullopt;
  }

 private:
  SearchCatalog catalog_;
  std::vector<ActionResource> resources_;
};

// The state of one operation that start_operation has accepted. It stays in OpsRoot::ops until a
// poll ends it or a cancel request is accepted.
struct Op {
  InvocationId id;
  // Counts down to the poll that ends the operation; a negative value is never counted down.
  int polls_left = 1;
  bool fail = false;
  bool refuse_cancel = false;
};

// One call to OpsRoot::poll_operation, kept whether or not the id was known.
struct PollCall {
  InvocationId id;
  bool cancel;
};

// Serves its own bindings; its operations run until the end of time.
class OpsChild : public Widget {
 public:
  std::string_view type_name() const override { return "services_test::OpsChild"; }
  std::vector<brem_actions::OperationBinding> operation_bindings() const override {
    return bindings;
  }
  brem_actions::StartOutcome start_operation(const InvocationId&, brem_actions::ExecutionMode,
                                             std::string_view, std::string_view) override {
    ++starts;
    return brem_actions::StartOutcome::started();
  }
  // The cancel flag is ignored too: a request to cancel is counted and answered with pending like
  // any other poll.
  brem_actions::PollOutcome poll_operation(const InvocationId&, bool) override {
    ++polls;
    return brem_actions::PollOutcome::pending();
  }
  // Empty until a test fills it, so by default the child adds nothing to the root's bindings.
  std::vector<brem_actions::OperationBinding> bindings;
  int starts = 0, polls = 0;
};

class OpsRoot : public Widget {
 public:
  // The destructor's body runs before the members are destroyed, so on_drop can still look at the
  // host, the providers and the recorded calls.
  ~OpsRoot() override {
    if (on_drop) on_drop();
  }
  std::string_view type_name() const override { return "services_test::OpsRoot"; }
  // Runs as the root is dropped (what the runtime has let go of by then).
  std::function<void()> on_drop;

  std::optional<PendingRequest> take_pending_request() override {
    return host.take_pending_request();
  }
  void handle_event(const Event& e, EventCtx& ctx) override {
    // Counted before the callback, so on_event already sees its own event in the total.
    ++events;
    if (on_event) on_event(*this, e, ctx);
  }
  // Lets a test act on input, as a real widget would (e.g. dispatch an action).
  std::function<void(OpsRoot&, const Event&, EventCtx&)> on_event;
  void draw(Scene& scene, const Affine& t, TextRenderer& text, const Theme& theme,
            FrameCtx& frame) override {
    // Something to see under the palette.
    scene.fill(FillRule::NonZero, t, theme.colors.ground,
               Rect{0, 0, frame.window.width, frame.window.height});
    scene.fill(FillRule::NonZero, t, theme.colors.ground_raised,
               Rect{0, 0, frame.window.width, 38});
    text.draw_text(scene, "Query   Data   Structure", theme.colors.ink, t.pre_translate(20, 11),
                   13);
    for (int i = 0; i < 20; ++i)
      text.draw_text(scene,
                     "SELECT name, milliseconds FROM tracks WHERE album_id = " + std::to_string(i),
                     theme.colors.ink_muted, t.pre_translate(20, 60 + 26 * i), 13);
  }
  std::vector<brem_actions::OperationBinding> operation_bindings() const override {
    // As the default would: the children's bindings follow the widget's own.
    auto out = bindings;
    // child_present hides the child here and in both children() overloads together, so the
    // bindings and the widget tree agree. The child object itself lives on with its counts.
    if (child_present)
      for (auto& b : child.operation_bindings()) out.push_back(b);
    return out;
  }
  std::vector<Widget*> children() override {
    if (!child_present) return {};
    return {&child};
  }
  std::vector<const Widget*> children() const override {
    if (!child_present) return {};
    return {&child};
  }
  std::vector<ActionResource> action_resources(const docstore::Document&) override {
    return resources;
  }
  std::optional<ActionResource> resource_by_id(const docstore::Document&,
                                               std::string_view id) override {
    for (const auto& r : resources)
      if (r.id == id) return r;
    return std::nullopt;
  }
  std::vector<std::shared_ptr<SearchProvider>> search_providers() override { return providers; }

  brem_actions::ExecuteOutcome execute_operation(brem_actions::ExecutionMode mode,
                                                 std::string_view address,
                                                 std::string_view payload) override {
    // Recorded before anything is decided, so calls that end as not handled or failed are listed
    // as well. The number is the mode's enum value.
    calls.push_back("execute " + std::to_string(static_cast<int>(mode)));
    if (mode == brem_actions::ExecutionMode::None || address != "test.op")
      return brem_actions::ExecuteOutcome::not_handled();
    auto j = Json::parse(payload, nullptr, false);
    // A discarded parse is not an object either, so this one check covers broken JSON as well as
    // arrays and plain values.
    if (!j.is_object()) return brem_actions::ExecuteOutcome::failed("bad payload");
    // Of the payload's keys only "result" counts here; "polls", "cancel" and "start" have no
    // effect on an operation that is executed in one call.
    if (j.value("result", "") == std::string("fail"))
      return brem_actions::ExecuteOutcome::failed("it failed");
    return brem_actions::ExecuteOutcome::succeeded();
  }

  brem_actions::StartOutcome start_operation(const InvocationId& id,
                                             brem_actions::ExecutionMode mode,
                                             std::string_view address,
                                             std::string_view payload) override {
    calls.push_back("start " + std::to_string(static_cast<int>(mode)));
    if (mode == brem_actions::ExecutionMode::None || address != "test.op")
      return brem_actions::StartOutcome::not_handled();
    auto j = Json::parse(payload, nullptr, false);
    if (!j.is_object()) return brem_actions::StartOutcome::failed("bad payload");
    if (j.value("start", "") == std::string("fail"))
      return brem_actions::StartOutcome::failed("cannot start");
    // Immediate mode completes at once and keeps no Op, so "polls", "result" and "cancel" play no
    // part. "start": "fail" has already been dealt with above.
    if (mode == brem_actions::ExecutionMode::Immediate)
      return brem_actions::StartOutcome::completed();
    // Keys left out take the defaults: {} gives an operation that succeeds at its first poll and
    // accepts cancelling.
    ops.push_back(Op{id, j.value("polls", 1), j.value("result", "") == std::string("fail"),
                     j.value("cancel", "") == std::string("refuse")});
    // Set only when an Op was kept; refused, failed and immediate starts leave the earlier payload
    // in place.
    last_payload = std::string(payload);
    return brem_actions::StartOutcome::started();
  }

  brem_actions::PollOutcome poll_operation(const InvocationId& id, bool cancel) override {
    polls.push_back({id, cancel});
    auto it = std::find_if(ops.begin(), ops.end(), [&](const Op& o) { return o.id == id; });
    // An id not in ops is answered with pending. That includes an operation that has already
    // ended, since ending erases it.
    if (it == ops.end()) return brem_actions::PollOutcome::pending();
    // Cancelling is handled before the countdown, so it uses up no poll. A refused request leaves
    // the Op in place, and later polls carry on counting from where they were.
    if (cancel) {
      if (it->refuse_cancel)
        return brem_actions::PollOutcome::failed("test.cancel_refused", "too late to cancel", false,
                                                 id);
      ops.erase(it);
      return brem_actions::PollOutcome::cancel_requested("Cancellation requested", id);
    }
    // With polls_left at 3, the first two polls leave 2 and 1 and are pending; the third reaches 0
    // and ends it. The negative test comes first, so -1 is never decremented. A 0 ends at the
    // first poll, just as 1 does.
    if (it->polls_left < 0 || --it->polls_left > 0) return brem_actions::PollOutcome::pending();
    // Copied out first, because erase invalidates the iterator.
    bool fail = it->fail;
    ops.erase(it);
    if (fail) return brem_actions::PollOutcome::failed("test.failed", "it failed", false, id);
    return brem_actions::PollOutcome::succeeded({}, true, id);
  }

  ActionHost host;
  // The address matches the one execute_operation and start_operation compare with. Those two do
  // not read this list, so a binding added here for another address is still answered with not
  // handled.
  std::vector<brem_actions::OperationBinding> bindings{{"test.op", "test"}};
  // Held by value: the pointers children() gives out are good only as long as this root is.
  OpsChild child;
  bool child_present = true;
  std::vector<ActionResource> resources;
  std::vector<std::shared_ptr<SearchProvider>> providers;
  std::vector<Op> ops;
  std::vector<PollCall> polls;
  std::vector<std::string> calls;
  std::string last_payload;
  int events = 0;
};

// A launch record whose initial view is an OpsRoot; `out` sees it.
inline launch::LaunchRecord ops_record(OpsRoot** out, std::function<void(OpsRoot&)> fill = {}) {
  launch::LaunchRecord r;
  r.app_id = "org.brem.services-test";
  // Registers the decoder, so payloads made by put() can be turned into actions in this app.
  r.setup = [](launch::App& app) { register_doc_action(app); };
  r.needs_document = [] { return true; };
  r.persistence = persist::open;
  r.initial_view = [out, fill](const launch::LaunchArgs&) -> std::unique_ptr<Widget> {
    auto root = std::make_unique<OpsRoot>();
    // fill runs on the finished root before *out is set and before the root is handed over, so
    // bindings, resources and providers are in place from the start.
    if (fill) fill(*root);
    // Does not own the root: the pointer is good only while the returned widget lives. The
    // variable out points to must still exist when the view is made.
    if (out) *out = root.get();
    return root;
  };
  return r;
}

// Builds a "test.op" payload, leaving out empty arguments so that start_operation's defaults
// apply. op(3, "fail") gives {"polls": 3, "result": "fail"}, which fails at the third poll.
inline Json op(int polls, std::string result = {}, std::string cancel = {}) {
  Json j{{"polls", polls}};
  if (!result.empty()) j["result"] = result;
  if (!cancel.empty()) j["cancel"] = cancel;
  return j;
}

// Unwraps a spec a test expects to be valid; an error goes to brem::fatal with its text instead of
// back to the caller.
inline ActionSpec must(brem::Expected<ActionSpec, brem_actions::ActionError> s) {
  if (!s) brem::fatal("test spec", s.error().to_string());
  return std::move(*s);
}

}  // namespace services_test
