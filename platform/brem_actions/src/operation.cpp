/*
 * Creates random invocation ids and their hex text, and decides whether a binding applies to an
 * address and a resource kind.
 */
#include "brem_actions/operation.hpp"

#include <random>

#include "brem/hex.hpp"

namespace brem_actions {

InvocationId InvocationId::random() {
  static thread_local std::random_device device;
  InvocationId id;
  // Each draw fills four bytes, lowest first, so the size of `bytes` must be a multiple of four.
  for (size_t i = 0; i < id.bytes.size(); i += 4) {
    uint32_t r = device();
    for (size_t k = 0; k < 4; ++k) id.bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
  }
  return id;
}

std::string InvocationId::to_string() const {
  std::string out;
  for (uint8_t b : bytes) brem::hex::append_byte(out, b);
  return out;
}

bool OperationBinding::serves_kind(std::string_view kind) const {
  if (kind.size() < resource_kind.size() || kind.substr(0, resource_kind.size()) != resource_kind)
    return false;
  // The prefix must end at a dot or at the end: "table" serves "table" and "table.view" but not
  // "tables".
  return kind.size() == resource_kind.size() || kind[resource_kind.size()] == '.';
}

bool OperationBinding::matches(std::string_view to, std::string_view kind) const {
  return to == address && serves_kind(kind);
}

}  // namespace brem_actions
