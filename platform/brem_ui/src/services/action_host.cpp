/*
 * Queues actions as requests with an encoded payload, a display name, a resource type and a
 * context, to be taken out one by one in the order they came. The service runs an action through
 * the runtime's executor against its document, and keeps and prints the failures.
 */
#include "brem_ui/services/action_host.hpp"

#include <cstdio>

#include "brem_ui/core/launch_record.hpp"

namespace brem_ui {

// An object with one key is named by that key, so {"Save": {"path": "x"}} gives "Save"; a string
// names itself. Other values give an empty name, and a failure message then shows the address
// alone.
std::string action_display_name(const nlohmann::ordered_json& value) {
  if (value.is_object() && value.size() == 1) return value.begin().key();
  if (value.is_string()) return value.get<std::string>();
  return {};
}

namespace {
// Invalid UTF-8 in a payload becomes U+FFFD, as the document would store it
// anyway; encoding then cannot fail.
template <class J>
std::string compact(const J& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}
}  // namespace

void ActionHost::dispatch_with_context(const ActionContext& context, std::string address,
                                       const nlohmann::ordered_json& value,
                                       ResourceType resource_type) {
  PendingRequest r;
  r.action = brem_actions::EncodedAction{std::move(address), compact(value)};
  r.name = action_display_name(value);
  r.resource_type = std::move(resource_type);
  r.context = context;
  queue_.push_back(std::move(r));
}

void ActionHost::dispatch_with_context(const ActionContext& context, std::string address,
                                       const nlohmann::json& value, ResourceType resource_type) {
  PendingRequest r;
  r.action = brem_actions::EncodedAction{std::move(address), compact(value)};
  // The ordered copy serves only to find the name; the payload is encoded from the value as given.
  r.name = action_display_name(nlohmann::ordered_json(value));
  r.resource_type = std::move(resource_type);
  r.context = context;
  queue_.push_back(std::move(r));
}

std::optional<PendingRequest> ActionHost::take_pending_request() {
  if (queue_.empty()) return std::nullopt;
  PendingRequest r = std::move(queue_.front());
  queue_.pop_front();
  return r;
}

std::shared_ptr<ActionService> ActionService::install(Runtime& runtime) {
  auto service = std::make_shared<ActionService>();
  ActionService* raw = service.get();
  runtime.add_service(service);
  // The runtime owns the service for as long as it can call the handler.
  runtime.set_request_handler([raw](Runtime& rt, PendingRequest request) {
    (void)raw->execute(rt, request.action, request.name);
  });
  return service;
}

bool ActionService::can_execute(Runtime& runtime, std::string_view address) const {
  return runtime.app().action_registry().contains(address);
}

brem::Expected<void, brem_actions::ActionError> ActionService::execute(
    Runtime& runtime, const brem_actions::EncodedAction& action, std::string_view name) {
  auto done = runtime.executor().execute(action, runtime.document(), name);
  if (!done) {
    // Numbers keep rising after old entries are dropped, so a failure's number is not its place in
    // the list.
    ActionFailure f{++failure_seq_, action.address, std::string(name), done.error()};
    std::string what =
        name.empty() ? action.address : std::string(name) + " (" + action.address + ")";
    std::fprintf(stderr, "brem_ui: action %s failed: %s\n", what.c_str(),
                 done.error().to_string().c_str());
    // Keeps the latest 256 failures: the 257th pushes out the first.
    if (failures_.size() == 256) failures_.pop_front();
    failures_.push_back(std::move(f));
  }
  return done;
}

}  // namespace brem_ui
