// The JSON form of an accessibility tree, as automation reads it:
// {"role", "label", "description", "value", "id", "semantic_id", "states",
//  "checked", "expanded", "live", "set_size", "pos_in_set", "bounds", "children"}.
// Absent texts are null; a protected node never carries its value.
#pragma once

#include <nlohmann/json.hpp>

#include "brem_ui/core/access.hpp"

namespace brem_ui {

nlohmann::ordered_json access_to_json(const AccessNode& node);

}  // namespace brem_ui
