// Both payload readers over arbitrary bytes: no crash, and whatever they
// accept writes back to a text that reads as the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actions/cobble_operation.hpp"
#include "actions/db_action.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto a = cobble::DbAction::from_json(text)) {
    auto back = cobble::DbAction::from_json(a->to_json());
    if (!back || !(*back == *a)) std::abort();
    (void)a->debug_text();
  }
  if (auto o = cobble::CobbleOperation::from_json(text)) {
    auto back = cobble::CobbleOperation::from_json(o->to_json());
    if (!back || !(*back == *o)) std::abort();
  }
  return 0;
}
