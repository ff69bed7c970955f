/*
 * Maps addresses to decoders and uses them to turn an encoded action into an Action object or an
 * error.
 */
#include "brem_actions/registry.hpp"

namespace brem_actions {

// Registering an address again replaces its earlier decoder.
void ActionRegistry::register_decoder(std::string address, Decoder decoder) {
  decoders_.insert_or_assign(std::move(address), std::move(decoder));
}

bool ActionRegistry::contains(std::string_view address) const {
  return decoders_.find(address) != decoders_.end();
}

brem::Expected<std::unique_ptr<Action>, ActionError> ActionRegistry::decode(
    const EncodedAction& action) const {
  auto it = decoders_.find(action.address);
  if (it == decoders_.end()) return brem::unexpected(ActionError::unknown_address(action.address));
  // A decoder's own error is passed on unchanged; only a success that holds a null pointer is
  // turned into an error below.
  auto decoded = it->second(action.payload);
  // A decoder that answers "nothing" without an error must not reach apply().
  if (decoded && !*decoded)
    return brem::unexpected(ActionError::decode(action.address, "the decoder produced no action"));
  return decoded;
}

}  // namespace brem_actions
