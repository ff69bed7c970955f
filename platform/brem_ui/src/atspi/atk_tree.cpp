// Sections: node and type registration · AtkObject · Component · Action ·
// Text and EditableText · applying a snapshot.
#include "atk_tree.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brem_ui::atspi {

// One exported node. The tree owns it; its object holds a pointer back,
// cleared when the node goes, so a client still holding the object meets a
// defunct one instead of freed memory.
struct Node {
  AtkTree::Impl* tree = nullptr;
  // The node holds one reference to its object. `parent` and `children` below are borrowed
  // pointers that AtkTree::apply rebuilds from each snapshot.
  AtkObject* object = nullptr;  // the node's reference
  AtkObject* parent = nullptr;
  std::vector<AtkObject*> children;
  SnapNode data;
  // The Iface mask the object's GType was made for. apply compares it with what the new snapshot
  // asks for and replaces the object when they differ.
  unsigned ifaces = 0;
  bool is_app = false;
  bool is_window = false;
};

// State shared by the callbacks and apply. The callbacks find it through Node::tree, so it lives
// on the heap at a fixed address for as long as the tree does.
struct AtkTree::Impl {
  ActionSink sink;
  std::optional<ScreenPlacement> placement;
  bool window_focused = false;
  std::unique_ptr<Node> app;
  std::unordered_map<std::string, std::unique_ptr<Node>> nodes;  // by key
  // Borrowed from `nodes`. The pointers survive moving the unique_ptrs between maps, and index 0
  // is the window.
  std::vector<Node*> order;                                      // tree order
};

namespace {

// ---- node and type registration ---------------------------------------------

struct BremAccessible {
  // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
  // parent type.
  AtkObject parent;
  Node* node;
};
struct BremAccessibleClass {
  AtkObjectClass parent_class;
};

// One bit per ATK interface, so a set of interfaces is a plain number: an editable text node
// without actions is 1 + 4 + 8 = 13.
enum Iface : unsigned { kComponent = 1, kAction = 2, kText = 4, kEditable = 8, kWindow = 16 };

// Takes void* because ATK passes the same instance as AtkObject*, AtkComponent*, AtkText* and so
// on. Null means the object has outlived its node, and each callback that reads the node has to
// handle that.
Node* node_of(void* object) {
  return object ? static_cast<BremAccessible*>(object)->node : nullptr;
}

// Has to run before the node's reference is dropped, since the unref may free the object. It frees
// nothing itself.
void detach(Node& n) {
  static_cast<BremAccessible*>(static_cast<void*>(n.object))->node = nullptr;
}

void class_init(gpointer klass, gpointer);
void component_init(gpointer iface, gpointer);
void action_init(gpointer iface, gpointer);
void text_init(gpointer iface, gpointer);
void editable_init(gpointer iface, gpointer);
void window_init(gpointer, gpointer) {}  // signals only

// Registers the common type once per process. The function-local static matters because GObject
// refuses a second registration under the same name.
GType base_type() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(BremAccessibleClass);
    info.class_init = class_init;
    info.instance_size = sizeof(BremAccessible);
    return g_type_register_static(ATK_TYPE_OBJECT, "BremAccessible", &info, GTypeFlags(0));
  }();
  return type;
}

// A node's interfaces are fixed by its GType, so each combination gets one.
GType type_for(unsigned ifaces) {
  // Only the application node is made with no interfaces, and it uses the base type directly.
  if (ifaces == 0) return base_type();
  static std::mutex mu;
  static std::map<unsigned, GType> types;
  // The table is process-wide, unlike a tree, so the lookup and the registration that may follow
  // happen under one lock.
  std::lock_guard lock(mu);
  if (auto it = types.find(ifaces); it != types.end()) return it->second;
  // No class_init here: GObject copies the parent's class structure into a derived class, so the
  // AtkObject functions set on the base type are inherited.
  GTypeInfo info{};
  info.class_size = sizeof(BremAccessibleClass);
  info.instance_size = sizeof(BremAccessible);
  // The mask makes the type name unique: 13 gives "BremAccessible13".
  std::string name = std::string("BremAccessible").append(std::to_string(ifaces));
  GType t = g_type_register_static(base_type(), name.c_str(), &info, GTypeFlags(0));
  auto add = [t](GType iface, GInterfaceInitFunc init) {
    GInterfaceInfo ii{init, nullptr, nullptr};
    g_type_add_interface_static(t, iface, &ii);
  };
  // Interfaces are added before the type is handed out, because they have to be in place before
  // its first instance is made.
  if (ifaces & kComponent) add(ATK_TYPE_COMPONENT, component_init);
  if (ifaces & kAction) add(ATK_TYPE_ACTION, action_init);
  if (ifaces & kText) add(ATK_TYPE_TEXT, text_init);
  if (ifaces & kEditable) add(ATK_TYPE_EDITABLE_TEXT, editable_init);
  if (ifaces & kWindow) add(ATK_TYPE_WINDOW, window_init);
  types.emplace(ifaces, t);
  return t;
}

// The mask follows the data, so a control that gains its first action goes from 1 to 3, and apply
// then gives it a new object. `window` is true for the snapshot's first node only.
unsigned ifaces_of(const SnapNode& d, bool window) {
  unsigned m = kComponent;
  if (!d.actions.empty()) m |= kAction;
  if (d.text) m |= kText;
  if (d.text && d.editable) m |= kEditable;
  if (window) m |= kWindow;
  return m;
}

// The object starts with a single reference, which the node keeps. The link back to the node is
// set last; until then node_of answers null, as GObject zeroes new instances.
std::unique_ptr<Node> make_node(AtkTree::Impl* tree, unsigned ifaces) {
  auto n = std::make_unique<Node>();
  n->tree = tree;
  n->ifaces = ifaces;
  n->object = static_cast<AtkObject*>(g_object_new(type_for(ifaces), nullptr));
  static_cast<BremAccessible*>(static_cast<void*>(n->object))->node = n.get();
  return n;
}

// ---- AtkObject ----------------------------------------------------------------

AtkRole atk_role_of(const Node& n) {
  if (n.is_app) return ATK_ROLE_APPLICATION;
  const SnapNode& d = n.data;
  switch (d.role) {
    case Role::Unknown:
      return ATK_ROLE_UNKNOWN;
    case Role::Window:
      return ATK_ROLE_FRAME;
    case Role::Dialog:
      return ATK_ROLE_DIALOG;
    case Role::Group:
    case Role::TabPanel:
      return ATK_ROLE_PANEL;
    case Role::Toolbar:
      return ATK_ROLE_TOOL_BAR;
    case Role::TabList:
      return ATK_ROLE_PAGE_TAB_LIST;
    case Role::Tab:
      return ATK_ROLE_PAGE_TAB;
    case Role::List:
      return ATK_ROLE_LIST;
    case Role::ListItem:
      return ATK_ROLE_LIST_ITEM;
    case Role::Table:
      return ATK_ROLE_TABLE;
    case Role::Tree:
      return ATK_ROLE_TREE;
    case Role::TreeItem:
      return ATK_ROLE_TREE_ITEM;
    case Role::Button:
      return ATK_ROLE_PUSH_BUTTON;
    case Role::ToggleButton:
      return ATK_ROLE_TOGGLE_BUTTON;
    case Role::RadioButton:
      return ATK_ROLE_RADIO_BUTTON;
    case Role::TextInput:
      return d.is_protected ? ATK_ROLE_PASSWORD_TEXT : ATK_ROLE_ENTRY;
    case Role::MultilineTextInput:
      return d.is_protected ? ATK_ROLE_PASSWORD_TEXT : ATK_ROLE_TEXT;
    case Role::Status:
      return ATK_ROLE_STATUSBAR;
    case Role::Menu:
      return ATK_ROLE_MENU;
    case Role::MenuItem:
      return ATK_ROLE_MENU_ITEM;
    case Role::Label:
      return ATK_ROLE_LABEL;
    case Role::Splitter:
      // A focusable separator is how AT-SPI names a bar that resizes its neighbours.
      return ATK_ROLE_SEPARATOR;
    case Role::StaticText:
      return ATK_ROLE_STATIC;
    case Role::Image:
      return ATK_ROLE_IMAGE;
    case Role::AlertDialog:
      return ATK_ROLE_ALERT;
  }
  return ATK_ROLE_UNKNOWN;
}

// The node's states as a bit set over AtkStateType.
uint64_t states_of(const Node& n, bool window_focused) {
  // Each state's number is its bit position, so they all have to fit in 64 bits. The result
  // depends only on the arguments, which lets apply work out a node's former states from its old
  // data.
  static_assert(ATK_STATE_LAST_DEFINED < 64);
  uint64_t s = 0;
  auto set = [&s](AtkStateType t) { s |= uint64_t{1} << t; };
  if (n.is_app) return s;
  const SnapNode& d = n.data;
  if (!d.disabled) {
    set(ATK_STATE_ENABLED);
    set(ATK_STATE_SENSITIVE);
  }
  set(ATK_STATE_VISIBLE);
  set(ATK_STATE_SHOWING);
  if (d.focusable) set(ATK_STATE_FOCUSABLE);
  if (d.focused) set(ATK_STATE_FOCUSED);
  // Whether an item can be selected is read from its role, while the selected state below comes
  // from the data.
  switch (d.role) {
    case Role::Tab:
    case Role::ListItem:
    case Role::TreeItem:
    case Role::MenuItem:
      set(ATK_STATE_SELECTABLE);
      break;
    default:
      break;
  }
  if (d.selected) set(ATK_STATE_SELECTED);
  if (d.busy) set(ATK_STATE_BUSY);
  if (d.modal) set(ATK_STATE_MODAL);
  if (d.is_text_input()) {
    set(d.multiline ? ATK_STATE_MULTI_LINE : ATK_STATE_SINGLE_LINE);
    if (!d.disabled) set(ATK_STATE_EDITABLE);
  }
  // `checked` and `expanded` have three cases. Absent means the control has no such state, false
  // gives only the -ABLE state, and true gives both.
  if (d.checked) {
    set(ATK_STATE_CHECKABLE);
    if (*d.checked) set(ATK_STATE_CHECKED);
  }
  if (d.expanded) {
    set(ATK_STATE_EXPANDABLE);
    if (*d.expanded) set(ATK_STATE_EXPANDED);
  }
  // Active belongs to the window alone and comes from the tree's focus flag, so it can change
  // while the node's data stays the same.
  if (n.is_window && window_focused) set(ATK_STATE_ACTIVE);
  return s;
}

// The pointer goes into the node's own string. It holds until the next apply replaces the data or
// the node goes.
const gchar* get_name(AtkObject* o) {
  Node* n = node_of(o);
  return n ? n->data.name.c_str() : nullptr;
}

const gchar* get_description(AtkObject* o) {
  Node* n = node_of(o);
  return n ? n->data.description.c_str() : nullptr;
}

// Borrowed, as ATK expects of this call. The application answers null, because its parent is never
// set.
AtkObject* get_parent(AtkObject* o) {
  Node* n = node_of(o);
  return n ? n->parent : nullptr;
}

gint get_n_children(AtkObject* o) {
  Node* n = node_of(o);
  return n ? static_cast<gint>(n->children.size()) : 0;
}

// Unlike get_parent, this hands the caller a reference of its own to release. An index out of
// range gives null.
AtkObject* ref_child(AtkObject* o, gint i) {
  Node* n = node_of(o);
  if (!n || i < 0 || static_cast<size_t>(i) >= n->children.size()) return nullptr;
  return static_cast<AtkObject*>(g_object_ref(n->children[static_cast<size_t>(i)]));
}

// A linear search through the parent's children. The application and detached objects answer -1,
// and so does a node its parent no longer lists, as happens while a removal is being announced.
gint get_index_in_parent(AtkObject* o) {
  Node* n = node_of(o);
  Node* p = n ? node_of(n->parent) : nullptr;
  if (!p) return -1;
  for (size_t i = 0; i < p->children.size(); ++i)
    if (p->children[i] == o) return static_cast<gint>(i);
  return -1;
}

AtkRole get_role(AtkObject* o) {
  Node* n = node_of(o);
  return n ? atk_role_of(*n) : ATK_ROLE_UNKNOWN;
}

AtkStateSet* ref_state_set(AtkObject* o) {
  AtkStateSet* set = atk_state_set_new();
  Node* n = node_of(o);
  // An object without a node reports defunct and nothing else, which tells a client to let go of
  // it. The caller owns the returned set in either case.
  if (!n) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  uint64_t bits = states_of(*n, n->tree->window_focused);
  for (int t = 0; t < ATK_STATE_LAST_DEFINED; ++t)
    if (bits & (uint64_t{1} << t)) atk_state_set_add_state(set, static_cast<AtkStateType>(t));
  return set;
}

// Everything is allocated through GLib because the receiver frees the set with GLib's functions.
// Null is the empty list, and appending to it makes a new head, so callers must keep the returned
// pointer.
AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, const std::string& value) {
  auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  a->name = g_strdup(name);
  a->value = g_strdup(value.c_str());
  return g_slist_append(set, a);
}

// Set size and position as screen readers read them ("item 2 of 5"), and
// live regions as they watch them.
AtkAttributeSet* get_attributes(AtkObject* o) {
  Node* n = node_of(o);
  AtkAttributeSet* set = nullptr;
  if (!n) return set;
  const SnapNode& d = n->data;
  if (d.set_size) set = add_attribute(set, "setsize", std::to_string(*d.set_size));
  if (d.position_in_set) set = add_attribute(set, "posinset", std::to_string(*d.position_in_set));
  if (d.live != Live::Off) {
    std::string politeness = d.live == Live::Polite ? "polite" : "assertive";
    set = add_attribute(set, "live", politeness);
    set = add_attribute(set, "container-live", politeness);
  }
  return set;
}

void class_init(gpointer klass, gpointer) {
  // Set on the base type only; the types made by type_for inherit these entries.
  auto* k = static_cast<AtkObjectClass*>(klass);
  k->get_name = get_name;
  k->get_description = get_description;
  k->get_parent = get_parent;
  k->get_n_children = get_n_children;
  k->ref_child = ref_child;
  k->get_index_in_parent = get_index_in_parent;
  k->get_role = get_role;
  k->ref_state_set = ref_state_set;
  k->get_attributes = get_attributes;
}

// ---- Component ----------------------------------------------------------------

void put(gint* out, double v) {
  if (out) *out = static_cast<gint>(std::lround(v));
}

void get_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
  Node* n = node_of(c);
  // A detached object, or a node without bounds, answers -1 for all four values.
  if (!n || !n->data.bounds) {
    put(x, -1), put(y, -1), put(w, -1), put(h, -1);
    return;
  }
  ScreenPlacement p = n->tree->placement.value_or(ScreenPlacement{});
  const Rect& b = *n->data.bounds;
  // Bounds are relative to the window and are scaled before any origin is applied. With scale 1.5
  // and origin x 100, an x0 of 10 becomes 15 in the window and 115 on screen; under a parent whose
  // x0 is 4 it becomes 15 - 6 = 9.
  double bx = b.x0 * p.scale, by = b.y0 * p.scale;
  switch (coords) {
    case ATK_XY_SCREEN:
      bx += p.origin.x, by += p.origin.y;
      break;
    case ATK_XY_PARENT:
      // A parent without bounds leaves nothing to subtract, so such a node also falls back to
      // screen coordinates.
      if (Node* parent = node_of(n->parent); parent && !parent->is_app && parent->data.bounds) {
        bx -= parent->data.bounds->x0 * p.scale;
        by -= parent->data.bounds->y0 * p.scale;
      } else {
        bx += p.origin.x, by += p.origin.y;  // a window's parent is the screen
      }
      break;
    case ATK_XY_WINDOW:
    default:
      break;
  }
  put(x, bx), put(y, by), put(w, b.width() * p.scale), put(h, b.height() * p.scale);
}

// TRUE means the request was handed to the sink, not that focus has moved. The focused state
// changes when a later snapshot says so.
gboolean grab_focus(AtkComponent* c) {
  Node* n = node_of(c);
  if (!n || !n->data.can_focus) return FALSE;
  n->tree->sink(n->data.target, SemanticAction::of(ActionKind::Focus));
  return TRUE;
}

AtkLayer get_layer(AtkComponent* c) {
  Node* n = node_of(c);
  return n && n->is_window ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void component_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkComponentIface*>(iface);
  i->get_extents = get_extents;
  i->grab_focus = grab_focus;
  i->get_layer = get_layer;
}

// ---- Action ---------------------------------------------------------------------

const NodeAction* action_at(AtkAction* a, gint i) {
  Node* n = node_of(a);
  if (!n || i < 0 || static_cast<size_t>(i) >= n->data.actions.size()) return nullptr;
  return &n->data.actions[static_cast<size_t>(i)];
}

gboolean do_action(AtkAction* a, gint i) {
  const NodeAction* act = action_at(a, i);
  Node* n = node_of(a);
  // A non-null action implies a node, so `n` may be read after the first test.
  if (!act || n->data.disabled) return FALSE;
  n->tree->sink(n->data.target, SemanticAction::of(node_action_kind(*act)));
  return TRUE;
}

gint get_n_actions(AtkAction* a) {
  Node* n = node_of(a);
  return n ? static_cast<gint>(n->data.actions.size()) : 0;
}

const gchar* get_action_name(AtkAction* a, gint i) {
  const NodeAction* act = action_at(a, i);
  return act ? node_action_name(*act).data() : nullptr;  // literals: NUL-terminated
}

void action_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkActionIface*>(iface);
  i->do_action = do_action;
  i->get_n_actions = get_n_actions;
  i->get_name = get_action_name;
  i->get_localized_name = get_action_name;
}

// ---- Text and EditableText -----------------------------------------------------
// Offsets count characters (Unicode scalars), as AT-SPI's do.

std::u32string scalars(const std::string& s) {
  std::u32string out;
  for (const char* p = s.c_str(); *p; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
  return out;
}

// Always gives a string to refer to: the node's own, or a shared empty one for detached objects
// and nodes without text.
const std::string& text_of(void* t) {
  static const std::string empty;
  Node* n = node_of(t);
  return n && n->data.text ? *n->data.text : empty;
}

gint clamp_offset(gint v, size_t count) {
  if (v < 0) return 0;
  return static_cast<size_t>(v) > count ? static_cast<gint>(count) : v;
}

gchar* get_text(AtkText* t, gint start, gint end) {
  const std::string& s = text_of(t);
  auto count = static_cast<size_t>(g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())));
  // A negative end means the end of the text, as ATK defines it, whereas a negative start is
  // clamped to 0. A start beyond the end is pulled back to it and gives an empty string. In
  // "héllo", 1 to 3 gives "él".
  gint e = end < 0 ? static_cast<gint>(count) : clamp_offset(end, count);
  gint b = std::min(clamp_offset(start, count), e);
  return g_utf8_substring(s.c_str(), b, e);
}

gint get_character_count(AtkText* t) {
  const std::string& s = text_of(t);
  return static_cast<gint>(g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())));
}

gint get_caret_offset(AtkText*) {
  return -1;  // the tree does not carry the caret
}

gunichar get_character_at_offset(AtkText* t, gint offset) {
  std::u32string u = scalars(text_of(t));
  if (offset < 0 || static_cast<size_t>(offset) >= u.size()) return 0;
  return u[static_cast<size_t>(offset)];
}

gchar* string_at(AtkText* t, gint offset, AtkTextGranularity granularity, gint* start_out,
                 gint* end_out) {
  const std::string& s = text_of(t);
  std::u32string u = scalars(s);
  // [b, e) starts empty at the clamped offset and is widened by the granularity. Both count
  // characters, so they index `u` and also serve g_utf8_substring on the UTF-8 string.
  size_t o = static_cast<size_t>(clamp_offset(offset, u.size())), b = o, e = o;
  auto is_word = [](char32_t c) { return g_unichar_isalnum(c) || c == '_'; };
  switch (granularity) {
    case ATK_TEXT_GRANULARITY_CHAR:
      e = std::min(o + 1, u.size());
      break;
    case ATK_TEXT_GRANULARITY_WORD:
      while (b > 0 && is_word(u[b - 1])) --b;
      while (e < u.size() && is_word(u[e])) ++e;
      // Reached when no word touches the offset; the single character there is returned. In "foo,
      // bar", offset 1 gives "foo", offset 3 also gives "foo" because it ends there, and offset 4
      // gives the space.
      if (b == e) e = std::min(o + 1, u.size());
      break;
    default:  // sentences and paragraphs are read as lines
      while (b > 0 && u[b - 1] != U'\n') --b;
      while (e < u.size() && u[e] != U'\n') ++e;
      // In "ab\ncd", offset 2 is the break itself and gives "ab\n" (0 to 3), while offset 3 gives
      // "cd" (3 to 5).
      if (e < u.size()) ++e;  // the line's break belongs to it
      break;
  }
  if (start_out) *start_out = static_cast<gint>(b);
  if (end_out) *end_out = static_cast<gint>(e);
  return g_utf8_substring(s.c_str(), static_cast<glong>(b), static_cast<glong>(e));
}

// Serves ATK's older boundary-based call through string_at. Both word boundaries map to the same
// word, without the neighbouring spaces, and boundaries other than character and word are read as
// lines.
gchar* get_text_at_offset(AtkText* t, gint offset, AtkTextBoundary boundary, gint* start,
                          gint* end) {
  AtkTextGranularity g = ATK_TEXT_GRANULARITY_LINE;
  if (boundary == ATK_TEXT_BOUNDARY_CHAR) g = ATK_TEXT_GRANULARITY_CHAR;
  if (boundary == ATK_TEXT_BOUNDARY_WORD_START || boundary == ATK_TEXT_BOUNDARY_WORD_END)
    g = ATK_TEXT_GRANULARITY_WORD;
  return string_at(t, offset, g, start, end);
}

// The whole text is reported as one run without attributes.
AtkAttributeSet* get_run_attributes(AtkText* t, gint, gint* start, gint* end) {
  if (start) *start = 0;
  if (end) *end = get_character_count(t);
  return nullptr;
}

void get_character_extents(AtkText*, gint, gint* x, gint* y, gint* w, gint* h, AtkCoordType) {
  put(x, -1), put(y, -1), put(w, -1), put(h, -1);  // glyph positions are not exported
}

gint get_offset_at_point(AtkText*, gint, gint, AtkCoordType) {
  return -1;
}

gint get_n_selections(AtkText*) {
  return 0;
}

void text_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkTextIface*>(iface);
  i->get_text = get_text;
  i->get_character_count = get_character_count;
  i->get_caret_offset = get_caret_offset;
  i->get_character_at_offset = get_character_at_offset;
  i->get_string_at_offset = string_at;
  i->get_text_at_offset = get_text_at_offset;
  i->get_run_attributes = get_run_attributes;
  i->get_character_extents = get_character_extents;
  i->get_offset_at_point = get_offset_at_point;
  i->get_n_selections = get_n_selections;
}

// The node's text is not touched here. The new value goes to the sink, and the text changes when a
// later snapshot carries it. A null text clears the field.
void set_text_contents(AtkEditableText* t, const gchar* text) {
  Node* n = node_of(t);
  if (!n || !n->data.editable || n->data.disabled) return;
  n->tree->sink(n->data.target, SemanticAction::set_value(text ? text : ""));
}

void editable_init(gpointer iface, gpointer) {
  static_cast<AtkEditableTextIface*>(iface)->set_text_contents = set_text_contents;
}

// ---- applying a snapshot ----------------------------------------------------------

struct ChildChange {
  AtkObject* parent;
  size_t index;
  AtkObject* child;
};

// The text's change as one removal and one insertion around their common ends.
void announce_text_change(AtkObject* o, const std::string& before, const std::string& after) {
  std::u32string a = scalars(before), b = scalars(after);
  size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  // The common end may not reach into the common start, or repeated characters would be counted
  // twice. From "aa" to "aaa" the start takes 2, the end 0, and one "a" is inserted at 2. From
  // "cat" to "cart" the start is 2, the end 1, and "r" is inserted at 2.
  size_t s = 0;
  while (s < a.size() - p && s < b.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
  auto sub = [](const std::string& t, size_t from, size_t to) {
    gchar* c = g_utf8_substring(t.c_str(), static_cast<glong>(from), static_cast<glong>(to));
    std::string out(c);
    g_free(c);
    return out;
  };
  if (size_t removed = a.size() - p - s; removed > 0)
    g_signal_emit_by_name(o, "text-remove", static_cast<gint>(p), static_cast<gint>(removed),
                          sub(before, p, p + removed).c_str());
  if (size_t inserted = b.size() - p - s; inserted > 0)
    g_signal_emit_by_name(o, "text-insert", static_cast<gint>(p), static_cast<gint>(inserted),
                          sub(after, p, p + inserted).c_str());
}

void announce_state_changes(AtkObject* o, uint64_t before, uint64_t after) {
  for (int t = 0; t < ATK_STATE_LAST_DEFINED; ++t) {
    uint64_t bit = uint64_t{1} << t;
    // The XOR leaves the bits that differ, so unchanged states send nothing. The signal takes the
    // state's number, not its bit.
    if ((before ^ after) & bit)
      atk_object_notify_state_change(o, static_cast<AtkState>(t), (after & bit) != 0);
  }
}

}  // namespace

AtkTree::AtkTree(std::string app_name, ActionSink sink) : impl_(std::make_unique<Impl>()) {
  impl_->sink = std::move(sink);
  // The application stays outside `nodes` and `order`, so apply never replaces it and find never
  // returns it.
  impl_->app = make_node(impl_.get(), 0);
  impl_->app->is_app = true;
  impl_->app->data.name = std::move(app_name);
}

// Objects are detached before their references go, so one that a client still holds turns defunct.
// No signals are sent.
AtkTree::~AtkTree() {
  for (auto& [key, n] : impl_->nodes) {
    detach(*n);
    g_object_unref(n->object);
  }
  detach(*impl_->app);
  g_object_unref(impl_->app->object);
}

// Borrowed: no reference is added.
AtkObject* AtkTree::root() const {
  return impl_->app->object;
}

// Nothing is announced; the next get_extents call uses the new placement.
void AtkTree::set_placement(std::optional<ScreenPlacement> placement) {
  impl_->placement = placement;
}

// Borrowed, like root(). An empty id matches the first node that has none.
AtkObject* AtkTree::find(std::string_view id) const {
  for (Node* n : impl_->order)
    if (n->data.accessible_id == id) return n->object;
  return nullptr;
}

void AtkTree::apply(const Snapshot& snapshot) {
  Impl& t = *impl_;
  // The snapshot is taken as consistent: node 0 is the window, keys are unique, and parent and
  // child indexes lie within `nodes`. None of this is checked here.
  const size_t count = snapshot.nodes.size();

  // 1. Match nodes by key. A node whose interfaces change gets a new object,
  // as a GType cannot change its interfaces.
  std::vector<Node*> order(count);
  std::vector<bool> created(count, false);
  std::vector<SnapNode> before(count);
  // Keeps removed and replaced nodes alive until step 4, since the signals in step 3 still pass
  // their objects around.
  std::vector<std::unique_ptr<Node>> gone;
  std::unordered_map<std::string, std::unique_ptr<Node>> next;
  next.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const SnapNode& sn = snapshot.nodes[i];
    unsigned ifaces = ifaces_of(sn, i == 0);
    std::unique_ptr<Node> node;
    if (auto it = t.nodes.find(sn.key); it != t.nodes.end()) {
      node = std::move(it->second);
      t.nodes.erase(it);
      // Moving the node away leaves `node` null, so the block below makes its replacement under
      // the same key.
      if (node->ifaces != ifaces) gone.push_back(std::move(node));
    }
    if (node) {
      // The old data is saved before it is overwritten below; step 3 compares the two.
      before[i] = std::move(node->data);
    } else {
      node = make_node(&t, ifaces);
      // Needs setting only at creation: the window bit is part of the interface mask, so a node
      // that becomes or stops being the first one gets a new object.
      node->is_window = i == 0;
      if (!sn.accessible_id.empty())
        atk_object_set_accessible_id(node->object, sn.accessible_id.c_str());
      created[i] = true;
    }
    node->data = sn;
    order[i] = node.get();
    next.emplace(sn.key, std::move(node));
  }
  // Nodes that were matched have been erased from the old map, so what remains is missing from the
  // snapshot.
  for (auto& [key, n] : t.nodes) gone.push_back(std::move(n));

  // 2. The new structure, and which children came and went under nodes that stayed.
  std::vector<ChildChange> removed, added;
  std::vector<AtkObject*> moved;
  auto relink = [&](Node& n, std::vector<AtkObject*> kids, bool fresh) {
    // A fresh node's children are not announced one by one; the addition of the node itself tells
    // clients to read them. A kept node whose children only changed order sends no signal either.
    if (!fresh && kids != n.children) {
      std::unordered_set<AtkObject*> now(kids.begin(), kids.end());
      std::unordered_set<AtkObject*> was(n.children.begin(), n.children.end());
      // Removals run from the last index down, so each index still holds for a client that applies
      // them in turn. Additions run upwards for the same reason. From [A, B, C] to [A, D]: remove
      // 2, remove 1, add D at 1.
      for (size_t j = n.children.size(); j-- > 0;)
        if (!now.count(n.children[j])) removed.push_back({n.object, j, n.children[j]});
      for (size_t j = 0; j < kids.size(); ++j)
        if (!was.count(kids[j])) added.push_back({n.object, j, kids[j]});
    }
    n.children = std::move(kids);
  };
  for (size_t i = 0; i < count; ++i) {
    const SnapNode& sn = snapshot.nodes[i];
    std::vector<AtkObject*> kids;
    kids.reserve(sn.children.size());
    for (uint32_t c : sn.children) kids.push_back(order[c]->object);
    AtkObject* parent =
        sn.parent < 0 ? t.app->object : order[static_cast<size_t>(sn.parent)]->object;
    // A kept node under a replaced parent: clients that cached its parent are told.
    if (!created[i] && order[i]->parent != parent) moved.push_back(order[i]->object);
    order[i]->parent = parent;
    relink(*order[i], std::move(kids), created[i]);
  }
  // The application is never fresh, so the window's first appearance, its replacement and its
  // removal with an empty snapshot are all announced as changes of the application's children.
  relink(*t.app, count ? std::vector<AtkObject*>{order[0]->object} : std::vector<AtkObject*>{},
         false);

  bool was_focused = t.window_focused;
  std::vector<uint64_t> states_before(count);
  for (size_t i = 0; i < count; ++i) {
    if (created[i]) continue;
    // A stand-alone node with the old data is enough for states_of. The old focus flag goes with
    // it, so a change of window focus shows up as a change of the active state.
    Node probe;
    probe.data = before[i];
    probe.is_window = order[i]->is_window;
    states_before[i] = states_of(probe, was_focused);
  }
  // The new state is installed before any signal goes out, because handlers may call straight back
  // into the callbacks above.
  t.window_focused = snapshot.window_focused;
  t.nodes = std::move(next);
  t.order = std::move(order);

  // 3. Announce: the tree is whole again, so the bridge may walk it from any signal.
  for (const ChildChange& c : removed)
    g_signal_emit_by_name(c.parent, "children-changed::remove", static_cast<guint>(c.index),
                          c.child);
  for (const ChildChange& c : added)
    g_signal_emit_by_name(c.parent, "children-changed::add", static_cast<guint>(c.index), c.child);
  for (AtkObject* o : moved) g_object_notify(G_OBJECT(o), "accessible-parent");
  for (size_t i = 0; i < count; ++i) {
    Node& n = *t.order[i];
    AtkObject* o = n.object;
    uint64_t states_now = states_of(n, t.window_focused);
    if (created[i]) {
      // What a screen reader follows must be told even for a new control.
      if (n.data.focused) atk_object_notify_state_change(o, ATK_STATE_FOCUSED, TRUE);
      if (n.is_window && t.window_focused) g_signal_emit_by_name(o, "activate");
      // A new object has no earlier values to compare with, so the checks below are for kept
      // nodes.
      continue;
    }
    const SnapNode& was = before[i];
    if (was.name != n.data.name) g_object_notify(G_OBJECT(o), "accessible-name");
    if (was.description != n.data.description)
      g_object_notify(G_OBJECT(o), "accessible-description");
    // The role depends only on the data here, so the probe needs no window flag.
    Node probe;
    probe.data = was;
    if (atk_role_of(probe) != atk_role_of(n)) g_object_notify(G_OBJECT(o), "accessible-role");
    announce_state_changes(o, states_before[i], states_now);
    // Text that appears or disappears changes the interface mask and so brings a new object; a
    // kept object can only have its text edited.
    if (n.data.text && was.text && *was.text != *n.data.text)
      announce_text_change(o, *was.text, *n.data.text);
    if (n.is_window && was_focused != t.window_focused)
      g_signal_emit_by_name(o, t.window_focused ? "activate" : "deactivate");
  }

  // 4. Nodes that went answered for themselves while their removal was
  // announced; from now on their objects, if a client still holds one, are defunct.
  for (auto& n : gone) {
    // Same order as in the destructor: the link is cleared first, then the reference dropped. The
    // nodes themselves are freed when `gone` goes out of scope.
    detach(*n);
    g_object_unref(n->object);
  }
}

}  // namespace brem_ui::atspi
