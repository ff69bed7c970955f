/*
 * Writes an access node and everything below it as JSON, one object per node with its children
 * nested in place. Absent values are written as null instead of being dropped, so each object has
 * the same members, and the ordered JSON type keeps them in the order they are assigned.
 */
#include "brem_ui/core/access_json.hpp"

namespace brem_ui {

namespace {
using Json = nlohmann::ordered_json;

Json text_or_null(const std::string& s) {
  return s.empty() ? Json(nullptr) : Json(s);
}

template <class T>
Json opt(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}
}  // namespace

nlohmann::ordered_json access_to_json(const AccessNode& n) {
  Json j;
  j["role"] = std::string(role_name(n.role));
  j["label"] = text_or_null(n.label);
  j["description"] = text_or_null(n.description);
  // A protected node's value is withheld even when it is set; the "protected" state below tells a
  // reader why it is null.
  j["value"] = (n.is_protected || !n.value) ? Json(nullptr) : Json(*n.value);
  j["id"] = n.id ? text_or_null(n.id->widget_id) : Json(nullptr);
  // An empty semantic id stays an empty string, whereas an empty widget id becomes null.
  j["semantic_id"] = n.id && n.id->semantic_id ? Json(*n.id->semantic_id) : Json(nullptr);
  Json states = Json::array();
  // Flags that are off are left out of states, and those that are on appear in this order.
  const std::pair<bool, const char*> flags[] = {
      {n.focusable, "focusable"},    {n.focused, "focused"},    {n.selected, "selected"},
      {n.disabled, "disabled"},      {n.busy, "busy"},          {n.modal, "modal"},
      {n.is_protected, "protected"}, {n.multiline, "multiline"}};
  for (auto& [on, name] : flags)
    if (on) states.push_back(name);
  j["states"] = std::move(states);
  j["checked"] = opt(n.checked);
  j["expanded"] = opt(n.expanded);
  j["live"] = n.live == Live::Polite      ? Json("polite")
              : n.live == Live::Assertive ? Json("assertive")
                                          : Json(nullptr);
  j["set_size"] = opt(n.set_size);
  j["pos_in_set"] = opt(n.position_in_set);
  // Two corners, not an origin and a size: left, top, right, bottom.
  j["bounds"] = n.bounds ? Json::array({n.bounds->x0, n.bounds->y0, n.bounds->x1, n.bounds->y1})
                         : Json(nullptr);
  Json children = Json::array();
  for (const AccessNode& c : n.children) children.push_back(access_to_json(c));
  j["children"] = std::move(children);
  return j;
}

}  // namespace brem_ui
