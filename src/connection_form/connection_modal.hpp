// The new-connection form: a modal card with seven text inputs in which the
// user describes a saved connection. It lives as long as the window and is
// closed or open; while open, the root widget hands it every event and every
// semantic action whose id begins with "db.modal.", paints it over
// everything else and lets its dialog node stand for the whole
// accessibility tree.
//
// The form never touches the Session or the document: a saved form hands
// its record (password included) back to the caller, which decides where it
// goes. Painting records the rectangles that event handling tests, so a
// press is always judged against what was drawn last.
//
// Window thread only. An empty name saves as "Untitled"; a server port that
// is not a number from 1 to 65535 refuses the save (see save()).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brem_ui/core/access.hpp"
#include "brem_ui/core/context.hpp"
#include "brem_ui/core/event.hpp"
#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "brem_ui/widgets/text_input.hpp"
#include "records/records.hpp"

namespace cobble {

// The form's inputs; the value indexes ConnectionModal::inputs.
enum class FormField : uint8_t { Name, Host, Port, Database, User, Password, FilePath };
inline constexpr size_t kFormFieldCount = 7;

struct FormFieldInfo {
  std::string_view key;         // "name", …, "file-path": the semantic id's argument
  std::string_view input_id;    // "db_connection_name", …
  std::string_view label;       // drawn above the box
  std::string_view a11y_label;  // told to assistive technology
};

const FormFieldInfo& form_field_info(FormField field);
std::optional<FormField> form_field_from_key(std::string_view key);
// The fields shown for an engine, in form order, which is also Tab order.
std::span<const FormField> visible_fields(EngineKind engine);

// An optional single "+", then one or more ASCII digits, at most 65535;
// nothing for any other text.
std::optional<uint16_t> parse_port(std::string_view text);

// Shown while a save was refused for its port.
inline constexpr std::string_view kPortNote = "Port must be a number from 1 to 65535";

// The semantic ids of the form's controls, shared by its nodes and its actions.
inline constexpr std::string_view kModalIdPrefix = "db.modal.";
inline constexpr std::string_view kModalCancelId = "db.modal.cancel";
inline constexpr std::string_view kModalSaveId = "db.modal.save";
inline constexpr std::string_view kModalEnginePrefix = "db.modal.engine:";  // + an engine key
inline constexpr std::string_view kModalFieldPrefix = "db.modal.field:";    // + a field key

struct EngineHit {
  EngineKind engine;
  brem_ui::Rect rect;
};
struct FieldHit {
  FormField field;
  brem_ui::Rect rect;
};

class ConnectionModal {
 public:
  // Closed, PostgreSQL, the host input holding the local host and the port "5432".
  ConnectionModal();

  // Opens the form with fresh texts, PostgreSQL chosen and Name focused.
  // Every way of starting a new connection calls this.
  void open();
  // Chooses the engine; an empty port gets the server engine's default, and a
  // focus on a field the engine hides moves to Name.
  void set_engine(EngineKind engine);
  // That field's input gets keyboard focus; every other loses it.
  void focus_field(std::optional<FormField> field);

  brem_ui::TextInput& input_mut(FormField field) { return inputs[static_cast<size_t>(field)]; }
  const brem_ui::TextInput& input(FormField field) const {
    return inputs[static_cast<size_t>(field)];
  }

  void forward_event(FormField field, const brem_ui::Event& event, brem_ui::EventCtx& ctx);
  void forward_to_focused(const brem_ui::Event& event, brem_ui::EventCtx& ctx);

  // One window event while the form is open; marks ctx consumed when the
  // form took it. The record when the event saved the form.
  std::optional<ConnectionConfig> handle_event(const brem_ui::Event& event, brem_ui::EventCtx& ctx);
  // The "db.modal.*" ids; nothing while closed. The record when the action
  // saved the form.
  std::optional<ConnectionConfig> perform_semantic_action(std::string_view id,
                                                          const brem_ui::SemanticAction& action);

  // The texts as a new record, password included. Does not close the form.
  // A server engine's port is read with white space around it trimmed, an
  // empty one as the engine's default; any other text that is not a number
  // from 1 to 65535 gives nothing, focuses the port and shows kPortNote,
  // rather than dialling a port nobody typed.
  std::optional<ConnectionConfig> save();

  // Paints the shade over `bounds` and the card centred in it, and records
  // the hit rectangles. Call only while open.
  void draw(brem_ui::Scene& scene, const brem_ui::Affine& transform,
            const brem_ui::TextRenderer& text, const brem_ui::Theme& theme, brem_ui::Rect bounds);
  // The dialog node while open; the password's node never carries its text.
  std::optional<brem_ui::AccessNode> accessibility() const;

  // --- state ---

  std::array<brem_ui::TextInput, kFormFieldCount> inputs;
  bool is_open = false;
  EngineKind engine = EngineKind::Postgres;
  std::optional<FormField> focused;
  brem_ui::Point pointer;     // last pointer position seen, logical pixels
  bool port_refused = false;  // the last save was refused for its port; until open()

  // --- as last painted ---

  std::vector<EngineHit> engine_hits;
  std::vector<FieldHit> field_hits;
  brem_ui::Rect card_rect, cancel_rect, save_rect;

 private:
  void close();
  void focus_next();
  // save(), then close when it gave a record.
  std::optional<ConnectionConfig> save_and_close();
};

}  // namespace cobble
