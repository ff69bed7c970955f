// The connection form's state: its fields, opening, engine switching, event
// handling, semantic actions and saving. Painting and accessibility are in
// connection_modal_paint.cpp.
#include "connection_form/connection_modal.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "brem/utf8.hpp"

namespace cobble {
namespace {

// Indexed by the numeric value of FormField, so the entries must stay in the enum's order.
// form_field_from_key() relies on the same order when it turns a position back into a field.
constexpr std::array<FormFieldInfo, kFormFieldCount> kFields = {{
    {"name", "db_connection_name", "Name", "Connection name"},
    {"host", "db_connection_host", "Host", "Host"},
    {"port", "db_connection_port", "Port", "Port"},
    {"database", "db_connection_database", "Database", "Database"},
    {"user", "db_connection_user", "User", "User"},
    {"password", "db_connection_password", "Password", "Password"},
    {"file-path", "db_connection_file_path", "SQLite file path", "SQLite file path"},
}};

// These two lists decide what is drawn, what Tab visits, which inputs follow the pointer and which
// nodes are exposed. Name comes first in both, which makes it a valid focus target for every
// engine.
constexpr FormField kServerFields[] = {FormField::Name,     FormField::Host, FormField::Port,
                                       FormField::Database, FormField::User, FormField::Password};
constexpr FormField kSqliteFields[] = {FormField::Name, FormField::FilePath};

constexpr std::string_view kDefaultName = "New connection";
constexpr std::string_view kUnnamed = "Untitled";

// Builds one input, using the field's input_id both as its local identity and as its widget id.
// Host and Port start with the same values that open() writes later.
brem_ui::TextInput connection_field_input(FormField field) {
  const std::string id(form_field_info(field).input_id);
  brem_ui::TextInput input =
      brem_ui::TextInput::local(id).with_id(id).with_font_size(13).with_single_line(true);
  switch (field) {
    case FormField::Host:
      return std::move(input).with_initial_value(std::string(kLocalHostName));
    case FormField::Port:
      return std::move(input).with_initial_value(
          std::to_string(EngineKind(EngineKind::Postgres).default_port()));
    case FormField::Password:
      return std::move(input).with_masked(true).with_kind(brem_ui::InputKind::Password);
    default:
      return input;
  }
}

// ConnectionModal::inputs is indexed by FormField, so this order has to match the enum as well; a
// swap would, for example, put the masked input under another field's label.
std::array<brem_ui::TextInput, kFormFieldCount> connection_field_inputs() {
  return {connection_field_input(FormField::Name),    connection_field_input(FormField::Host),
          connection_field_input(FormField::Port),    connection_field_input(FormField::Database),
          connection_field_input(FormField::User),    connection_field_input(FormField::Password),
          connection_field_input(FormField::FilePath)};
}

bool is_visible(FormField field, EngineKind engine) {
  const auto fields = visible_fields(engine);
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

}  // namespace

const FormFieldInfo& form_field_info(FormField field) {
  return kFields[static_cast<size_t>(field)];
}

// An unknown key gives nothing, which lets perform_semantic_action() ignore ids that name no
// field.
std::optional<FormField> form_field_from_key(std::string_view key) {
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].key == key) return static_cast<FormField>(i);
  }
  return std::nullopt;
}

std::span<const FormField> visible_fields(EngineKind engine) {
  if (engine == EngineKind::Sqlite) return kSqliteFields;
  return kServerFields;
}

// Accepts 0, which save() refuses separately for server engines. "+5432" gives 5432 and "0080"
// gives 80, while "+", "-1" and "54 32" give nothing.
std::optional<uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The range test after each digit keeps the value at 65535 or less before the next
    // multiplication, so 32 bits cannot overflow however long the text is. For "65536" the value
    // goes from 6553 to 65536 and is refused.
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Leading zeros may run on; a value past the range never comes back.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

ConnectionModal::ConnectionModal() : inputs(connection_field_inputs()) {}

// The inputs live as long as the form and keep their texts across a close, so every one is written
// again here. A refusal left from an earlier save is dropped too.
void ConnectionModal::open() {
  is_open = true;
  port_refused = false;
  engine = EngineKind::Postgres;
  input_mut(FormField::Name).set_text(kDefaultName);
  input_mut(FormField::Host).set_text(kLocalHostName);
  input_mut(FormField::Port).set_text(std::to_string(engine.default_port()));
  for (FormField f :
       {FormField::Database, FormField::User, FormField::Password, FormField::FilePath}) {
    input_mut(f).set_text("");
  }
  focus_field(FormField::Name);
}

// Clearing the focus also tells each input that it lost it, so none stays focused behind a closed
// form.
void ConnectionModal::close() {
  is_open = false;
  focus_field(std::nullopt);
}

// The port is filled in only when its text is empty. Going from PostgreSQL to MySQL with "5432"
// still in the box therefore keeps "5432"; clearing the box first brings in MySQL's default.
void ConnectionModal::set_engine(EngineKind e) {
  engine = e;
  // A port the user typed, even one meant for the other server, is kept.
  if (e != EngineKind::Sqlite && input(FormField::Port).text().empty()) {
    input_mut(FormField::Port).set_text(std::to_string(e.default_port()));
  }
  // Without this, typing would go on into an input that is no longer drawn, for example Host after
  // a switch to SQLite.
  if (focused && !is_visible(*focused, e)) focus_field(FormField::Name);
}

// Keeps `focused` and the inputs' own focus flags in step, so focus should change only through
// here. With no field given, every input is unfocused.
void ConnectionModal::focus_field(std::optional<FormField> field) {
  focused = field;
  for (size_t i = 0; i < inputs.size(); ++i) {
    inputs[i].set_focused(field && static_cast<size_t>(*field) == i);
  }
}

void ConnectionModal::focus_next() {
  const auto fields = visible_fields(engine);
  if (!focused) {
    focus_field(fields.front());
    return;
  }
  const auto at = std::find(fields.begin(), fields.end(), *focused);
  // A hidden field counts as the first one, so Tab moves on to the second.
  const size_t index = at == fields.end() ? 0 : static_cast<size_t>(at - fields.begin());
  // Wraps at the end: with a server engine, Password is at index 5 of 6, and (5 + 1) % 6 leads
  // back to Name.
  focus_field(fields[(index + 1) % fields.size()]);
}

void ConnectionModal::forward_event(FormField field, const brem_ui::Event& event,
                                    brem_ui::EventCtx& ctx) {
  input_mut(field).handle_event(event, ctx);
}

void ConnectionModal::forward_to_focused(const brem_ui::Event& event, brem_ui::EventCtx& ctx) {
  if (focused) forward_event(*focused, event, ctx);
}

// Pointer moves, primary presses and key presses each have a branch that returns; whatever is left
// goes to the focused input. Only the Save button and Enter can give a record.
std::optional<ConnectionConfig> ConnectionModal::handle_event(const brem_ui::Event& event,
                                                              brem_ui::EventCtx& ctx) {
  if (const auto* moved = std::get_if<brem_ui::PointerMoved>(&event)) {
    // Kept in logical pixels, the space of the painted rectangles. The press branch below tests
    // this stored point, not a position from the press itself.
    pointer = ctx.to_logical(moved->position);
    // Every visible input follows the pointer, so a drag that leaves its box
    // keeps selecting. A move is never the form's own.
    const bool consumed = ctx.consumed;
    for (FormField f : visible_fields(engine)) forward_event(f, event, ctx);
    ctx.consumed = consumed;
    return std::nullopt;
  }

  if (const auto* button = std::get_if<brem_ui::PointerInput>(&event);
      button && button->button == brem_ui::PointerButton::Primary && button->pressed()) {
    // Consumed before any hit test, so a press on the shade does not reach the widgets underneath.
    ctx.consume();
    if (cancel_rect.contains(pointer)) {
      close();
      return std::nullopt;
    }
    if (save_rect.contains(pointer)) {
      return save_and_close();
    }
    // An engine press returns before the focus is cleared, so the user stays in the same field
    // unless set_engine() has to move to Name.
    for (const EngineHit& hit : engine_hits) {
      if (hit.rect.contains(pointer)) {
        set_engine(hit.engine);
        return std::nullopt;
      }
    }
    // Cleared first, so a press on an empty part of the card leaves no field focused. A press in a
    // box sets the focus before the input sees the event.
    focus_field(std::nullopt);
    for (const FieldHit& hit : field_hits) {
      if (hit.rect.contains(pointer)) {
        focus_field(hit.field);
        forward_event(hit.field, event, ctx);
        return std::nullopt;
      }
    }
    // The focus is already gone at this point, so lowering the flag has the same effect as
    // close().
    if (!card_rect.contains(pointer)) is_open = false;
    return std::nullopt;
  }

  if (const auto* key = std::get_if<brem_ui::KeyEvent>(&event); key && key->pressed()) {
    ctx.consume();
    // Enter, Tab and Escape belong to the form and are never forwarded, so no input sees those
    // presses. Enter saves from any field, or with none focused.
    if (key->key.is(brem_ui::NamedKey::Enter)) {
      return save_and_close();
    }
    if (key->key.is(brem_ui::NamedKey::Tab)) {
      focus_next();
    } else if (key->key.is(brem_ui::NamedKey::Escape)) {
      close();
    } else {
      forward_to_focused(event, ctx);
    }
    return std::nullopt;
  }

  // Releases, typed and composed text, the wheel, other buttons: the focused
  // field's, when there is one.
  if (focused) {
    // With no field focused the event stays unconsumed.
    ctx.consume();
    forward_to_focused(event, ctx);
  }
  return std::nullopt;
}

// Follows the same paths as the pointer and the keyboard, so an activated Save is checked like a
// pressed one. Ids that match no control are ignored.
std::optional<ConnectionConfig> ConnectionModal::perform_semantic_action(
    std::string_view id, const brem_ui::SemanticAction& action) {
  if (!is_open) return std::nullopt;
  using brem_ui::ActionKind;
  if (id == kModalCancelId) {
    if (action.is(ActionKind::Activate)) close();
    return std::nullopt;
  }
  if (id == kModalSaveId) {
    if (!action.is(ActionKind::Activate)) return std::nullopt;
    return save_and_close();
  }
  if (id.starts_with(kModalEnginePrefix)) {
    const std::string_view key = id.substr(kModalEnginePrefix.size());
    // Checked before engine_from_key() is called, so an unknown key leaves the chosen engine
    // alone.
    const bool known = key == "postgres" || key == "mysql" || key == "sqlite";
    if (known && (action.is(ActionKind::Activate) || action.is(ActionKind::Toggle))) {
      set_engine(engine_from_key(key));
    }
    return std::nullopt;
  }
  if (id.starts_with(kModalFieldPrefix)) {
    const std::optional<FormField> field = form_field_from_key(id.substr(kModalFieldPrefix.size()));
    if (!field) return std::nullopt;
    // A value replaces the whole text, and the field is focused as if the user had typed there.
    if (const std::string* text = action.value()) {
      input_mut(*field).set_text(*text);
      focus_field(field);
    } else if (action.is(ActionKind::Activate) || action.is(ActionKind::Focus)) {
      focus_field(field);
    }
  }
  return std::nullopt;
}

std::optional<ConnectionConfig> ConnectionModal::save() {
  // A pasted port often brings a space or a line break with it.
  const std::string_view port_text = brem::utf8::trim(input(FormField::Port).text());
  std::optional<uint16_t> port = parse_port(port_text);
  // With a server engine, "" becomes the default port, " 5433 " gives 5433, and "0", "70000" or
  // "abc" refuses the save before any record is created.
  if (engine != EngineKind::Sqlite) {
    if (port_text.empty()) {
      port = engine.default_port();
    } else if (!port || *port == 0) {
      // A server port that does not read would be dialled as the default
      // one, which may well be another server.
      port_refused = true;
      focus_field(FormField::Port);
      return std::nullopt;
    }
  }
  // Reached only when the port was accepted or is not needed, so the note disappears after a
  // successful save.
  port_refused = false;

  // Only the record's name is trimmed; a name of nothing but spaces becomes "Untitled".
  const std::string_view name = brem::utf8::trim(input(FormField::Name).text());
  ConnectionConfig record =
      ConnectionConfig::create(std::string(name.empty() ? kUnnamed : name), engine);
  // Everything else exactly as typed, hidden fields included: nothing more
  // is judged here, a bad address fails when it is connected. SQLite dials
  // no port, so its hidden one is never refused.
  record.host = input(FormField::Host).text();
  // The fallback matters for SQLite alone, where a hidden port such as "abc" is stored as the
  // engine's default.
  record.port = port.value_or(engine.default_port());
  record.database = input(FormField::Database).text();
  record.user = input(FormField::User).text();
  record.password = input(FormField::Password).text();
  record.file_path = input(FormField::FilePath).text();
  return record;
}

// A refused save leaves the form open with its texts intact, so the user can correct the port.
std::optional<ConnectionConfig> ConnectionModal::save_and_close() {
  std::optional<ConnectionConfig> record = save();
  if (record) close();
  return record;
}

}  // namespace cobble
