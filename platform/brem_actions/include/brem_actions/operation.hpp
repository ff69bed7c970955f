// The vocabulary of operations the toolkit runs through a widget: invocation
// ids, execution modes, bindings and the answers of execute, start and poll.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brem_actions {

// Chosen by the toolkit for each started operation; opaque to the widget.
struct InvocationId {
  std::array<uint8_t, 16> bytes{};

  static InvocationId random();
  std::string to_string() const;  // 32 lower-case hex digits
  auto operator<=>(const InvocationId&) const = default;
};

// 0: not for this widget to run; 2: run at once, untracked; any other value:
// run now and track until a poll reports the end.
enum class ExecutionMode : uint8_t { None = 0, Tracked = 1, Immediate = 2 };

// A widget serves operations sent to `address` for resources of `resource_kind`.
struct OperationBinding {
  std::string address;
  std::string resource_kind;

  // "database" serves "database" and "database.<anything>", not "databases".
  bool serves_kind(std::string_view kind) const;
  bool matches(std::string_view address, std::string_view kind) const;
  bool operator==(const OperationBinding&) const = default;
};

struct ExecuteOutcome {
  struct NotHandled {};
  struct Succeeded {};
  struct Failed {
    std::string message;
  };
  std::variant<NotHandled, Succeeded, Failed> v;

  static ExecuteOutcome not_handled() { return {NotHandled{}}; }
  static ExecuteOutcome succeeded() { return {Succeeded{}}; }
  static ExecuteOutcome failed(std::string message) { return {Failed{std::move(message)}}; }
};

struct StartOutcome {
  struct NotHandled {};
  struct Completed {
    std::string output;
  };
  struct Failed {
    std::string message;
  };
  struct Started {};
  std::variant<NotHandled, Completed, Failed, Started> v;

  static StartOutcome not_handled() { return {NotHandled{}}; }
  static StartOutcome completed(std::string output = {}) { return {Completed{std::move(output)}}; }
  static StartOutcome failed(std::string message) { return {Failed{std::move(message)}}; }
  static StartOutcome started() { return {Started{}}; }
};

struct PollOutcome {
  struct Pending {};
  struct Succeeded {
    std::string output;
    bool changed_resources = false;  // the toolkit asks for resources and search again
    InvocationId id;
  };
  struct Failed {
    std::optional<std::string> code;
    std::string message;
    bool changed_resources = false;
    InvocationId id;
  };
  struct CancelRequested {
    std::string message;
    InvocationId id;
  };
  std::variant<Pending, Succeeded, Failed, CancelRequested> v;

  static PollOutcome pending() { return {Pending{}}; }
  static PollOutcome succeeded(std::string output, bool changed_resources, InvocationId id) {
    return {Succeeded{std::move(output), changed_resources, id}};
  }
  static PollOutcome failed(std::optional<std::string> code, std::string message,
                            bool changed_resources, InvocationId id) {
    return {Failed{std::move(code), std::move(message), changed_resources, id}};
  }
  static PollOutcome cancel_requested(std::string message, InvocationId id) {
    return {CancelRequested{std::move(message), id}};
  }
  bool is_final() const { return !std::holds_alternative<Pending>(v); }
};

}  // namespace brem_actions
