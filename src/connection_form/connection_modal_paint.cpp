// The connection form's painting and its accessibility subtree.
//
// Painting records what event handling tests: the engine segments, the
// input boxes, the card and its two buttons.
#include <algorithm>
#include <string>
#include <vector>

#include "brem_ui/render/paint.hpp"
#include "brem_ui/widgets/button.hpp"
#include "connection_form/connection_modal.hpp"
#include "palette/palette.hpp"

namespace cobble {
namespace {

using brem_ui::Rect;

constexpr double kCardWidth = 460;
constexpr double kInset = 24;
constexpr double kRowWidth = kCardWidth - 2 * kInset;  // 412
constexpr double kSegmentPitch = kRowWidth / 3;
constexpr double kSegmentGap = 6;
// Label and box take 16 + 28 = 44, which leaves 12 between one box and the next label. The card
// heights in draw() are built on this pitch.
constexpr double kRowPitch = 56;
constexpr double kBoxTop = 16;  // below the label's top
constexpr double kBoxHeight = 28;
// The first box of a pair gets 68% of the row. Of 412 that is 280.16, and after the gap of 12 the
// second box keeps 119.84.
constexpr double kPairSplit = 0.68;
constexpr double kPairGap = 12;
constexpr double kTextPadding = 10;
constexpr double kNoteSize = 10.5;
constexpr double kPortNoteSize = 11;

constexpr std::string_view kTitle = "New connection";
constexpr std::string_view kNote =
    "The password is kept in memory for this session only and is never written to disk.";
constexpr std::string_view kDialogLabel = "New database connection";
constexpr std::string_view kDialogDescription =
    "Enter connection details. Passwords stay on this device.";

// Widget ids of the nodes that are not inputs.
constexpr std::string_view kFormWidgetId = "db_connection_form";

// What every row painter needs besides the form.
struct Painter {
  // References to the arguments of draw(), so a Painter must not outlive that call.
  brem_ui::Scene& scene;
  const brem_ui::Affine& transform;
  const brem_ui::TextRenderer& text;
  const brem_ui::Theme& theme;
};

// Limits the radius to half the shorter side, so the corners cannot overlap. A box 28 high allows
// up to 14, so the usual 6 passes unchanged.
double rounded(const Rect& r, double radius) {
  return std::min(std::min(r.width(), r.height()) / 2, radius);
}

// Takes the form as mutable because the input is given its layout here, during painting.
void draw_input(ConnectionModal& form, const Painter& p, Rect box, FormField field) {
  const brem_ui::Colors& c = p.theme.colors;
  if (form.focused == field) {
    const brem_ui::RoundedRect shape{box, rounded(box, 6)};
    p.scene.fill(brem_ui::FillRule::NonZero, p.transform, c.code_ground, shape);
    p.scene.stroke(brem_ui::Stroke{.width = 1.5}, p.transform, c.focus_ring, shape);
  } else {
    brem_ui::surface::card(p.scene, p.transform, box, c.code_ground, 6);
  }
  brem_ui::TextInput& input = form.input_mut(field);
  // The text area is 10 narrower on each side than the box. The hit rectangle is the whole box, so
  // a press on the padding still focuses the field.
  input.apply_layout_external({box.x0 + kTextPadding, box.y0, box.x1 - kTextPadding, box.y1});
  input.draw(p.scene, p.transform, p.text, p.theme, brem_ui::PresenceCtx::empty());
}

void draw_label(const Painter& p, std::string_view label, double x, double y) {
  p.text.draw_text(p.scene, label, p.theme.colors.ink_muted, p.transform.pre_translate(x, y), 11);
}

// `y` is the top of the label. The result is the top of the next row, which lets draw() stack rows
// by passing it on.
double draw_field_row(ConnectionModal& form, const Painter& p, std::string_view label,
                      FormField field, double left, double y) {
  draw_label(p, label, left + kInset, y);
  const Rect box{left + kInset, y + kBoxTop, left + kInset + kRowWidth, y + kBoxTop + kBoxHeight};
  // The rectangle is recorded without the transform, in the same coordinates as the stored
  // pointer.
  form.field_hits.push_back({field, box});
  draw_input(form, p, box, field);
  return y + kRowPitch;
}

// Two fields in the height of one row. The second box ends at the same right edge as a full-width
// row, so the column stays aligned.
double draw_field_pair(ConnectionModal& form, const Painter& p, std::string_view first_label,
                       FormField first, std::string_view second_label, FormField second,
                       double left, double y) {
  const double split = left + kInset + kRowWidth * kPairSplit;
  const Rect first_box{left + kInset, y + kBoxTop, split, y + kBoxTop + kBoxHeight};
  const Rect second_box{split + kPairGap, y + kBoxTop, left + kInset + kRowWidth,
                        y + kBoxTop + kBoxHeight};
  form.field_hits.push_back({first, first_box});
  form.field_hits.push_back({second, second_box});
  draw_label(p, first_label, first_box.x0, y);
  draw_input(form, p, first_box, first);
  draw_label(p, second_label, second_box.x0, y);
  draw_input(form, p, second_box, second);
  return y + kRowPitch;
}

void draw_engine_segments(ConnectionModal& form, const Painter& p, const Rect& card) {
  const brem_ui::Colors& c = p.theme.colors;
  const brem_ui::Color hover = grid_palette(p.theme).hover;
  // Emptied on each paint; otherwise the list would grow with every frame and keep rectangles from
  // an earlier window size.
  form.engine_hits.clear();
  constexpr EngineKind kPainted[] = {EngineKind::Sqlite, EngineKind::Postgres, EngineKind::Mysql};
  for (size_t i = 0; i < 3; ++i) {
    const double x = card.x0 + kInset + static_cast<double>(i) * kSegmentPitch;
    // The segments run from 56 to 88 below the card's top, which leaves 16 before the first field
    // label at 104.
    const Rect segment{x, card.y0 + 56, x + kSegmentPitch - kSegmentGap, card.y0 + 88};
    const EngineKind engine = kPainted[i];
    form.engine_hits.push_back({engine, segment});
    brem_ui::Color ink = c.ink;
    if (engine == form.engine) {
      p.scene.fill(brem_ui::FillRule::NonZero, p.transform, c.accent,
                   brem_ui::RoundedRect{segment, rounded(segment, 6)});
      // The chosen segment is filled with the accent colour, so its text takes the colour the
      // theme pairs with that surface instead of the normal ink.
      ink = c.on_surface(c.accent).first;
    } else {
      brem_ui::surface::card(p.scene, p.transform, segment,
                             segment.contains(form.pointer) ? hover : c.code_ground, 6);
    }
    // The name is measured at the size it is drawn with, 12.5, because the centring below depends
    // on that width. Change both together.
    const std::string_view name = engine.display_name();
    const double width = p.text.measure(name, 12.5).width;
    p.text.draw_text(
        p.scene, name, ink,
        p.transform.pre_translate(segment.x0 + (segment.width() - width) / 2, segment.y0 + 8),
        12.5);
  }
}

void draw_button(const Painter& p, std::string_view label, const Rect& rect, uint8_t style,
                 brem_ui::Point pointer) {
  brem_ui::widget::button::Button b;
  b.label = std::string(label);
  b.rect = rect;
  b.radius = 6;
  b.text_size = 12.5;
  // Hover comes from the last pointer position the form saw, so it changes only when the form is
  // painted again.
  b.hovered = rect.contains(pointer);
  b.style = style;
  b.paint(p.scene, p.transform, p.text, p.theme);
}

// Gives the node an id only when a widget id is passed; a semantic id on its own is dropped. The
// dialog and the engine group therefore carry none.
brem_ui::AccessNode node(brem_ui::Role role, std::string_view label,
                         std::optional<std::string_view> widget_id = std::nullopt,
                         std::optional<std::string> semantic_id = std::nullopt) {
  brem_ui::AccessNode n;
  n.role = role;
  n.label = std::string(label);
  if (widget_id) n.id = brem_ui::AccessId{std::string(*widget_id), std::move(semantic_id)};
  return n;
}

// Each id is the engine prefix plus the engine's key, the form perform_semantic_action() takes
// apart again. The order here differs from the painted one, and nothing relies on the two
// matching.
std::vector<brem_ui::AccessNode> engine_choice_nodes(const ConnectionModal& form) {
  std::vector<brem_ui::AccessNode> out;
  for (EngineKind engine : {EngineKind::Postgres, EngineKind::Mysql, EngineKind::Sqlite}) {
    brem_ui::AccessNode n = node(brem_ui::Role::RadioButton, engine.display_name(), kFormWidgetId,
                                 std::string(kModalEnginePrefix) + std::string(engine.key()));
    n.focusable = true;
    // Compared with the form's engine on every call, so exactly one of the three is checked.
    n.checked = engine == form.engine;
    out.push_back(std::move(n));
  }
  return out;
}

// Walks the same list as Tab, so fields hidden for the engine get no node and the reading order
// follows the focus order.
std::vector<brem_ui::AccessNode> connection_field_nodes(const ConnectionModal& form) {
  std::vector<brem_ui::AccessNode> out;
  for (FormField field : visible_fields(form.engine)) {
    const FormFieldInfo& info = form_field_info(field);
    brem_ui::AccessNode n = node(brem_ui::Role::TextInput, info.a11y_label, info.input_id,
                                 std::string(kModalFieldPrefix) + std::string(info.key));
    n.focusable = true;
    // Where typing goes, so a screen reader can say which field it fills.
    n.focused = form.focused == field;
    // Whatever the input's own options say, the password is never read out.
    if (field == FormField::Password || form.input(field).is_masked()) {
      // A protected node is left without a value, so the text is not copied into the tree at all.
      n.is_protected = true;
    } else {
      n.value = form.input(field).text();
    }
    // Puts the refusal on the field itself, because the painted note is not a node of its own.
    if (field == FormField::Port && form.port_refused) n.description = std::string(kPortNote);
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace

// The order matters: the card's rectangle is computed first, since the engine segments and the
// buttons are placed from it. The field rows then hand their y position downwards.
void ConnectionModal::draw(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                           const brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                           Rect bounds) {
  const Painter p{scene, transform, text, theme};
  const brem_ui::Colors& c = theme.colors;
  scene.fill(brem_ui::FillRule::NonZero, transform, c.scrim, bounds);

  const bool server = engine != EngineKind::Sqlite;
  // The rows start at 104. A server engine has four of them, 104 + 4 * 56 = 328, plus a gap that
  // leaves room for the password note; SQLite has two, 104 + 2 * 56 = 216. Adding a row means
  // adding 56 here.
  const double body = server ? static_cast<double>(theme.dialog_gap) + 328 : 216;
  const double height = body + theme.dialog_gap + 32 + theme.glyph_badge_size;
  // Centred in the bounds: with a width of 1000 the card starts 270 from the left edge. Bounds
  // narrower than 460 give a negative offset, and the card sticks out equally on both sides.
  const double left = bounds.x0 + (bounds.width() - kCardWidth) / 2;
  const double top = bounds.y0 + (bounds.height() - height) / 2;
  card_rect = {left, top, left + kCardWidth, top + height};
  scene.fill(brem_ui::FillRule::NonZero, transform, brem_ui::chrome::shell::panel_ground(theme),
             brem_ui::RoundedRect{card_rect, rounded(card_rect, 12)});
  scene.stroke(brem_ui::Stroke{}, transform, brem_ui::chrome::shell::panel_border(theme),
               brem_ui::surface::edge_outline(card_rect, 12));

  text.draw_text(scene, kTitle, c.ink, transform.pre_translate(left + kInset, top + 20), 18);
  draw_engine_segments(*this, p, card_rect);

  // Cleared before the first row, because the row painters only append. Leftover boxes would let a
  // press focus a field that the current engine hides.
  field_hits.clear();
  double y = top + 104;
  y = draw_field_row(*this, p, "Name", FormField::Name, left, y);
  if (server) {
    y = draw_field_pair(*this, p, "Host", FormField::Host, "Port", FormField::Port, left, y);
    y = draw_field_row(*this, p, "Database", FormField::Database, left, y);
    y = draw_field_pair(*this, p, "User", FormField::User, "Password", FormField::Password, left,
                        y);
    // Broken into lines rather than cut short: the note is a promise about
    // the password and has to be read whole.
    const double line_height = text.measure("Ag", kNoteSize).height;
    double line_top = y + 2;
    for (const std::string& line : text.wrap_words(kNote, kNoteSize, kRowWidth)) {
      text.draw_text(scene, line, c.ink_muted, transform.pre_translate(left + kInset, line_top),
                     kNoteSize, kRowWidth);
      line_top += line_height;
    }
  } else {
    y = draw_field_row(*this, p, form_field_info(FormField::FilePath).label, FormField::FilePath,
                       left, y);
  }

  const Rect& card = card_rect;
  // Both buttons are placed from the card's bottom right corner, so they follow its height when
  // the engine changes. Save ends 24 from the edge, in line with the fields, and 10 separate the
  // two.
  cancel_rect = {card.x1 - 200, card.y1 - 48, card.x1 - 110, card.y1 - 16};
  save_rect = {card.x1 - 100, card.y1 - 48, card.x1 - 24, card.y1 - 16};
  draw_button(p, "Cancel", cancel_rect, brem_ui::widget::button::kSecondary, pointer);
  draw_button(p, "Save", save_rect, brem_ui::widget::button::kPrimary, pointer);
  // Beside the buttons that refused, where the eye already is; only a server
  // engine's port is ever refused.
  if (port_refused && server) {
    // The room left of Cancel: its left edge is 260 into the card, and taking off the gap of 12
    // and the inset of 24 leaves 224.
    const double width = cancel_rect.x0 - kPairGap - (left + kInset);
    const std::vector<std::string> lines = text.wrap_words(kPortNote, kPortNoteSize, width);
    const double line_height = text.measure("Ag", kPortNoteSize).height;
    // Centres the whole block of lines on the button's height. With two lines of 14 in a button 32
    // high, the first starts 2 below the button's top.
    double line_top = cancel_rect.y0 +
                      (cancel_rect.height() - line_height * static_cast<double>(lines.size())) / 2;
    for (const std::string& line : lines) {
      text.draw_text(scene, line, c.error, transform.pre_translate(left + kInset, line_top),
                     kPortNoteSize, width);
      line_top += line_height;
    }
  }
}

// Builds a new tree from the form's current state on each call, so it does not depend on anything
// painted. The children come in reading order: engines, fields, Cancel, Save.
std::optional<brem_ui::AccessNode> ConnectionModal::accessibility() const {
  if (!is_open) return std::nullopt;
  brem_ui::AccessNode dialog = node(brem_ui::Role::Dialog, kDialogLabel);
  dialog.description = std::string(kDialogDescription);
  // Marks the rest of the window as out of reach while the form is open, as the event handling
  // does for pointer presses.
  dialog.modal = true;

  brem_ui::AccessNode engines = node(brem_ui::Role::Group, "Database engine");
  engines.children = engine_choice_nodes(*this);
  dialog.children.push_back(std::move(engines));
  for (brem_ui::AccessNode& field : connection_field_nodes(*this)) {
    dialog.children.push_back(std::move(field));
  }
  brem_ui::AccessNode cancel =
      node(brem_ui::Role::Button, "Cancel", kFormWidgetId, std::string(kModalCancelId));
  cancel.focusable = true;
  dialog.children.push_back(std::move(cancel));
  // The label says more than the painted "Save", since it may be heard without the rest of the
  // card.
  brem_ui::AccessNode save_button =
      node(brem_ui::Role::Button, "Save connection", kFormWidgetId, std::string(kModalSaveId));
  save_button.focusable = true;
  dialog.children.push_back(std::move(save_button));
  return dialog;
}

}  // namespace cobble
