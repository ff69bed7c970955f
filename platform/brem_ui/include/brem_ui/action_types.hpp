// The action framework's types that the widget protocol names.
//
// Until platform/brem_actions is part of the build, minimal stand-ins of the
// same names and shapes keep the protocol compiling; they are replaced by
// the real headers as soon as those are on the include path.
#pragma once

#if __has_include("brem_actions/operation.hpp")
#include "brem_actions/action.hpp"
#include "brem_actions/operation.hpp"
#include "brem_actions/registry.hpp"
#include "brem_actions/spec.hpp"
#else
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brem_actions {

struct EncodedAction {
  std::string address;
  std::string payload;
};

struct InvocationId {
  std::array<uint8_t, 16> bytes{};
  auto operator<=>(const InvocationId&) const = default;
};

using ExecutionMode = uint8_t;

struct OperationBinding {
  std::string address, resource_kind;
};

struct ActionSpec {
  std::string id, label;
};

struct ActionResource {
  std::string id, kind, label;
  std::vector<ActionSpec> actions;
};

struct ExecuteOutcome {
  struct NotHandled {};
  struct Succeeded {};
  struct Failed {
    std::string message;
  };
  std::variant<NotHandled, Succeeded, Failed> v;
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
};

struct PollOutcome {
  struct Pending {};
  struct Succeeded {
    std::string output;
    bool changed_resources = false;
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
};

class ActionRegistry {};

}  // namespace brem_actions
#endif
