// Automation steps of the toolkit services: resources, search, invoke,
// operation, execute, dispatch and pick.
#include <algorithm>
#include <chrono>
#include <thread>

#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/automation/script.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/services/action_host.hpp"
#include "brem_ui/services/operation_tracker.hpp"
#include "brem_ui/services/portal.hpp"

namespace brem_ui::script {

namespace {

using brem::unexpected;
using brem_actions::ExecuteOutcome;
using brem_actions::ExecutionMode;

// The two clocks differ: 16 ms is what the driver is advanced by for each polled frame, while the
// 10 s budget is measured on the steady clock. With a real pause of about 1 ms per frame, driver
// time can run well ahead of real time.
constexpr auto kFrameStep = std::chrono::milliseconds(16);
constexpr auto kBudget = std::chrono::milliseconds(10000);

StepResult fail(std::string why) {
  return unexpected(std::move(why));
}

// Not an object, no such member and a member of another type all give nullopt, so callers report
// them with one message. An empty string counts as present and is returned.
std::optional<std::string> text_member(const Json& arg, const char* name) {
  if (!arg.is_object() || !arg.contains(name) || !arg[name].is_string()) return std::nullopt;
  return arg[name].get<std::string>();
}

// A payload is JSON text; a JSON value given in its place is written out.
std::optional<std::string> payload_member(const Json& arg) {
  if (!arg.is_object() || !arg.contains("payload")) return std::nullopt;
  const Json& p = arg["payload"];
  // A string is taken as JSON text already and passed on unparsed, so to send a JSON string the
  // script has to include its inner quotes.
  if (p.is_string()) return p.get<std::string>();
  // An explicit null is written out as the text null and so counts as a payload. The replace
  // handler substitutes invalid UTF-8, where the default handler would throw out of the step.
  return p.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Three results are kept apart: an error for a bad value, an empty optional when no cancel is
// wanted, and a delay. A delay of 0 is a real request, which follow sends before its first frame.
brem::Expected<std::optional<std::chrono::milliseconds>, std::string> cancel_after(
    const Json& arg) {
  if (!arg.is_object() || !arg.contains("cancel_after_ms"))
    return std::optional<std::chrono::milliseconds>();
  const Json& v = arg["cancel_after_ms"];
  // An unsigned number above the int64_t maximum comes out negative from the conversion, so it is
  // refused here too.
  if (!v.is_number_integer() || v.get<int64_t>() < 0)
    return unexpected(std::string("\"cancel_after_ms\" wants a count"));
  return std::optional<std::chrono::milliseconds>(std::chrono::milliseconds(v.get<int64_t>()));
}

// Code and message are left out when there is none, not written as null, so a script must test for
// the member before reading it.
Json outcome_json(const OperationResult& r) {
  Json out{{"outcome", std::string(result_kind_name(r.kind))}};
  if (r.code) out["code"] = *r.code;
  if (!r.message.empty()) out["message"] = r.message;
  return out;
}

// Frames until a started operation ends; the first poll after `cancel`
// has passed carries the cancel request.
StepResult follow(StepContext& ctx, const OperationTracker::Start& start,
                  std::optional<std::chrono::milliseconds> cancel) {
  // An operation that ended while starting has no id to poll; its start must then carry the result
  // that is read here.
  if (!start.tracked) return outcome_json(*start.result);
  headless::Driver& d = ctx.driver;
  auto* tracker = d.runtime().service<OperationTracker>();
  const brem_actions::InvocationId id = *start.tracked;
  auto begun = std::chrono::steady_clock::now();
  bool cancel_sent = false;
  while (tracker->is_tracked(id)) {
    auto elapsed = std::chrono::steady_clock::now() - begun;
    // The flag takes the tracker's answer, so a request that was not accepted is repeated on the
    // next pass, and an accepted one is not sent twice.
    if (cancel && !cancel_sent && elapsed >= *cancel) cancel_sent = tracker->request_cancel(id);
    // The budget covers the wait for a cancel as well: with a cancel_after_ms of 12000 the step
    // normally fails at 10000, before the request is due. Failing here neither cancels the
    // operation nor takes its result.
    if (elapsed >= kBudget) return fail("did not settle");
    // Time moves before the frame is run, so that frame already sees the new time. The short real
    // sleep lets work on other threads progress instead of spinning through the budget.
    d.advance(kFrameStep);
    d.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto r = tracker->take_result(id);
  if (!r) return fail("the operation's result went missing");
  return outcome_json(*r);
}

// Just a boolean true counts. The number 1, the text "true" and a missing member all read as
// false, without an error.
bool flag(const Json& arg, const char* name) {
  return arg.is_object() && arg.contains(name) && arg[name].is_boolean() && arg[name].get<bool>();
}

OperationTracker* tracker_of(StepContext& ctx) {
  return ctx.driver.runtime().service<OperationTracker>();
}

// Unlike outcome_json, this writes disabled and input for every action, as null when they do not
// apply, so a script can tell an enabled action by a null.
Json resource_json(const brem_actions::ActionResource& r) {
  Json actions = Json::array();
  for (const auto& a : r.actions) {
    Json disabled = nullptr, input = nullptr;
    if (a.disabled)
      disabled = Json{{"reason", a.disabled->reason}, {"message", a.disabled->message}};
    if (a.input) input = Json{{"label", a.input->label}, {"placeholder", a.input->placeholder}};
    actions.push_back(Json{{"id", a.id},
                           {"label", a.label},
                           {"destructive", a.is_destructive},
                           {"disabled", std::move(disabled)},
                           {"input", std::move(input)}});
  }
  return Json{{"id", r.id}, {"kind", r.kind}, {"label", r.label}, {"actions", std::move(actions)}};
}

}  // namespace

void register_service_steps(StepRegistry& r) {
  r.add("resources", [](StepContext& ctx, const Json&) -> StepResult {
    Json list = Json::array();
    for (const auto& res : gather_resources(ctx.driver.runtime()))
      list.push_back(resource_json(res));
    return Json{{"resources", std::move(list)}};
  });

  // Takes a bare text or an object. An object without a query searches for the empty text, and a
  // bare text keeps the default count, since a count can be given in the object form alone.
  r.add("search", [](StepContext& ctx, const Json& arg) -> StepResult {
    std::string query;
    if (arg.is_string()) {
      query = arg.get<std::string>();
    } else if (arg.is_object()) {
      if (arg.contains("query") && !arg["query"].is_string()) return fail("\"query\" is a text");
      if (arg.contains("query")) query = arg["query"].get<std::string>();
    } else {
      return fail("search wants {\"query\": \"<text>\"}");
    }
    size_t count = 20;
    if (arg.is_object() && arg.contains("count")) {
      if (!arg["count"].is_number_integer() || arg["count"].get<int64_t>() < 0)
        return fail("\"count\" wants a count");
      count = arg["count"].get<size_t>();
    }
    // Keeps the source name beside its hit, because after merging and sorting the provider that
    // could supply its label is no longer at hand.
    struct Ranked {
      SearchHit hit;
      std::string source;
    };
    std::vector<Ranked> all;
    // Each provider is asked for the full count, as the best hits may all come from one of them.
    // With a count of 20 and three providers that keep to it, up to 60 hits are merged before the
    // cut.
    for (const auto& p : gather_search_providers(ctx.driver.runtime()))
      for (SearchHit& h : p->query_page(query, count)) {
        // The source has to be worked out before the hit is moved into the list, as it reads the
        // hit's own text first and falls back to the provider's label.
        std::string source = h.result.source.empty() ? p->label() : h.result.source;
        all.push_back({std::move(h), std::move(source)});
      }
    // Highest score first. The stable sort leaves equal scores in provider order, so the cut below
    // picks the same hits for the same input.
    std::stable_sort(all.begin(), all.end(),
                     [](const Ranked& a, const Ranked& b) { return a.hit.score > b.hit.score; });
    if (all.size() > count) all.resize(count);
    Json hits = Json::array();
    for (const Ranked& x : all) {
      // A hit with an action address reports resource and action from that address; any other hit
      // reports its own resource id and a null action.
      auto addr = x.hit.result.address();
      hits.push_back(
          Json{{"title", x.hit.result.title},
               {"detail", x.hit.result.detail ? Json(*x.hit.result.detail) : Json(nullptr)},
               {"source", x.source},
               {"resource", addr ? Json(addr->resource_id) : Json(x.hit.resource_id)},
               {"action", addr ? Json(addr->action_id) : Json(nullptr)}});
    }
    return Json{{"hits", std::move(hits)}};
  });

  // The checks run from the arguments to the resource, the action and its disabled state, so
  // nothing is invoked until all of them pass and each failure has its own message.
  r.add("invoke", [](StepContext& ctx, const Json& arg) -> StepResult {
    auto resource = text_member(arg, "resource");
    auto action = text_member(arg, "action");
    if (!resource || !action) return fail("invoke wants \"resource\" and \"action\"");
    auto cancel = cancel_after(arg);
    if (!cancel) return fail(cancel.error());
    // Calling contains is fine here because text_member has already shown that arg is an object.
    if (arg.contains("text") && !arg["text"].is_string()) return fail("\"text\" is a text");
    Runtime& rt = ctx.driver.runtime();
    auto res = find_resource(rt, *resource, *action);
    if (!res) return fail("no resource \"" + *resource + "\"");
    const brem_actions::ActionSpec* spec = res->find(*action);
    if (!spec) return fail("the resource \"" + *resource + "\" has no action \"" + *action + "\"");
    if (spec->disabled)
      return fail("the action is disabled (" + spec->disabled->reason +
                  "): " + spec->disabled->message);
    brem_actions::ActionArgs args;
    // The text is stored under the name of the action's declared input, or under "value" when it
    // declares none.
    if (auto text = text_member(arg, "text"))
      args.set(spec->input ? spec->input->name : "value", *text);
    // A destructive action counts as confirmed, as if the user had said yes.
    auto start = invoke_action(rt, *res, *spec, args, true);
    return follow(ctx, start, *cancel);
  });

  r.add("operation", [](StepContext& ctx, const Json& arg) -> StepResult {
    auto address = text_member(arg, "address");
    auto payload = payload_member(arg);
    if (!address || !payload) return fail("operation wants \"address\" and \"payload\"");
    // The default is 1 here but 2 in the execute step, so the same address and payload can run in
    // different modes when the script names none.
    int64_t mode = 1;
    if (arg.contains("mode")) {
      if (!arg["mode"].is_number_integer() || arg["mode"].get<int64_t>() < 0 ||
          arg["mode"].get<int64_t>() > 255)
        return fail("\"mode\" wants a number from 0 to 255");
      mode = arg["mode"].get<int64_t>();
    }
    auto cancel = cancel_after(arg);
    if (!cancel) return fail(cancel.error());
    Runtime& rt = ctx.driver.runtime();
    Widget* owner = find_operation_widget(rt.root(), *address, std::nullopt);
    // With no widget found for the address, the root widget becomes the owner, so an unknown
    // address still reaches the tracker and is not refused here.
    if (!owner) owner = &rt.root();
    auto* tracker = tracker_of(ctx);
    if (!tracker) return fail("this run has no operation tracking");
    auto start = tracker->start(*owner, static_cast<ExecutionMode>(mode), *address, *payload);
    // Drained before follow, which returns at once without running a frame when the operation has
    // already ended.
    rt.drain_requests();
    return follow(ctx, start, *cancel);
  });

  // Calls the widget directly and answers from its return value, with no tracker, no polling and
  // no cancel_after_ms. The operation step is the one that waits over several frames.
  r.add("execute", [](StepContext& ctx, const Json& arg) -> StepResult {
    auto address = text_member(arg, "address");
    auto payload = payload_member(arg);
    if (!address || !payload) return fail("execute wants \"address\" and \"payload\"");
    int64_t mode = 2;
    if (arg.contains("mode")) {
      if (!arg["mode"].is_number_integer() || arg["mode"].get<int64_t>() < 0 ||
          arg["mode"].get<int64_t>() > 255)
        return fail("\"mode\" wants a number from 0 to 255");
      mode = arg["mode"].get<int64_t>();
    }
    Runtime& rt = ctx.driver.runtime();
    Widget* owner = find_operation_widget(rt.root(), *address, std::nullopt);
    if (!owner) owner = &rt.root();
    ExecuteOutcome out =
        owner->execute_operation(static_cast<ExecutionMode>(mode), *address, *payload);
    rt.drain_requests();
    if (std::holds_alternative<ExecuteOutcome::Succeeded>(out.v))
      return Json{{"outcome", "succeeded"}};
    if (auto* f = std::get_if<ExecuteOutcome::Failed>(&out.v))
      return Json{{"outcome", "failed"}, {"message", f->message}};
    // Whatever is neither success nor failure is reported as not handled, which is an answer to
    // the script and not a failed step.
    return Json{{"outcome", "not_handled"}};
  });

  // Goes through the action service and not through a widget. Success gives an empty object, so a
  // script learns that the call went through but gets no outcome from it.
  r.add("dispatch", [](StepContext& ctx, const Json& arg) -> StepResult {
    auto address = text_member(arg, "address");
    auto payload = payload_member(arg);
    if (!address || !payload) return fail("dispatch wants \"address\" and \"payload\"");
    Runtime& rt = ctx.driver.runtime();
    auto* actions = rt.service<ActionService>();
    if (!actions) return fail("this run has no action executor");
    auto done = actions->execute(rt, brem_actions::EncodedAction{*address, *payload});
    if (!done) return fail(done.error().to_string());
    return Json::object();
  });

  // The answer forms are tried in order: path, cancel, fail, close. An object with both cancel and
  // close set to true therefore cancels, and {"cancel": false} alone ends in the usage error.
  r.add("pick", [](StepContext& ctx, const Json& arg) -> StepResult {
    auto* service = ctx.driver.runtime().service<portal::PortalService>();
    portal::ScriptedBackend* scripted = service ? service->scripted() : nullptr;
    if (!scripted) return fail("the file portal of this run does not take scripted answers");
    std::optional<PickAnswer> answer;
    if (arg.is_string()) {
      if (arg.get<std::string>().empty()) return fail("pick wants a path");
      answer = PickAnswer(std::filesystem::path(arg.get<std::string>()));
    } else if (flag(arg, "cancel")) {
      answer = PickAnswer(PickCancelled{});
    } else if (arg.is_object() && arg.contains("fail") && arg["fail"].is_string()) {
      answer = PickAnswer(PickFailed{arg["fail"].get<std::string>()});
    } else if (flag(arg, "close")) {
      // The empty optional is itself an answer here: it is handed to the backend to stand for
      // close, apart from the cancelled and failed answers.
      answer = std::nullopt;
    } else {
      return fail(
          "pick wants a path, {\"cancel\": true}, {\"fail\": \"<text>\"} or {\"close\": true}");
    }
    scripted->answer(std::move(answer));
    return Json::object();
  });
}

}  // namespace brem_ui::script
