// The command palette: the toolkit's global search over every application's
// search providers and action resources. Control+K (or Super+K) opens it
// over the window; typing filters, the arrows move, Enter runs the chosen
// entry's action, Tab (or → at the end of the text) lists the entry's other
// actions, Escape goes back or closes.
//
// Running an action follows the action's description: a text-input action
// collects its text in the palette's field (showing its placeholder), a
// destructive one asks for a confirmation first, a disabled one shows its
// message. A tracked operation shows that it runs until it ends; Escape
// meanwhile sends its cancel request. A failure's message stays shown.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brem_actions/action_specs.hpp"
#include "brem_actions/operation.hpp"
#include "brem_ui/core/runtime.hpp"
#include "brem_ui/services/operation_tracker.hpp"
#include "brem_ui/services/search_catalog.hpp"

namespace brem_ui {

class CommandPalette : public FrameService {
 public:
  enum class Mode : uint8_t {
    Closed,
    Search,   // the query and its matches
    Actions,  // the actions of one entry
    Input,    // collecting the text of a text-input action
    Confirm,  // a destructive action waits for a yes
    Running,  // a tracked operation runs
    Message,  // a failure, a notice or a disabled action's message
  };
  enum class Tone : uint8_t { Neutral, Error };

  struct Entry {
    std::string title;
    std::optional<std::string> detail;
    std::string source;
    double score = 0;
    std::string resource_id, action_id;
    // Hits keep their provider (to resolve them); listed actions their resource.
    std::shared_ptr<SearchProvider> provider;
    std::optional<brem_actions::ActionResource> resource;
    bool disabled = false;
    bool destructive = false;
  };

  // At most this many entries are listed.
  static constexpr size_t kMaxEntries = 100;

  void open(Runtime& runtime);
  void close();
  bool is_open() const { return mode_ != Mode::Closed; }
  Mode mode() const { return mode_; }

  // The text in the field: the query, or the text being collected.
  const std::string& field_text() const { return field_.text; }
  void set_field_text(Runtime& runtime, std::string text);
  const std::vector<Entry>& entries() const { return entries_; }
  size_t selected() const { return selected_; }
  void select(size_t index);
  // Runs the selected entry's linked action (or, in Actions mode, the selected action).
  void activate(Runtime& runtime);

  const std::string& message() const { return message_; }
  Tone message_tone() const { return tone_; }
  const std::optional<brem_actions::InvocationId>& running() const { return running_; }
  // The action waiting for its text or its confirmation.
  const brem_actions::ActionSpec* pending_action() const;

  bool handle_event(Runtime& runtime, const Event& event, const Modifiers& modifiers) override;
  void poll(Runtime& runtime) override;
  void draw_overlay(Runtime& runtime, Scene& scene, const Affine& transform) override;
  bool needs_frame(const Runtime& runtime) const override;
  std::optional<AccessNode> accessibility(const Runtime& runtime) const override;
  bool perform_semantic_action(Runtime& runtime, std::string_view id,
                               const SemanticAction& action) override;
  std::optional<TextInputKind> text_input_kind(const Runtime&) const override;

 private:
  struct Pending {
    brem_actions::ActionResource resource;
    brem_actions::ActionSpec spec;
    brem_actions::ActionArgs args;
    Mode back = Mode::Search;  // where Escape returns to
  };

  void refresh(Runtime& runtime);
  void show_actions(Runtime& runtime);
  void run_spec(Runtime& runtime, const brem_actions::ActionResource& resource,
                const brem_actions::ActionSpec& spec, Mode back);
  void execute(Runtime& runtime);
  void show_message(std::string text, Tone tone, std::optional<std::string> code = {});
  void back_to_search(Runtime& runtime);
  // Back from a confirmation: to the text it asks about, else to the list.
  void leave_confirm(Runtime& runtime);
  void move_selection(long delta);
  bool suppressed(const Runtime& runtime) const;
  size_t visible_rows(const Runtime& runtime) const;
  std::optional<size_t> row_at(Point p) const;

  Mode mode_ = Mode::Closed;
  struct Field {
    std::string text;
    size_t caret = 0;
  } field_;
  std::string query_;  // kept while the field collects an action's text
  std::vector<Entry> entries_;
  size_t selected_ = 0;
  size_t scroll_ = 0;
  // While an entry's actions are listed, the search list waits here.
  bool entries_are_actions_ = false;
  std::vector<Entry> saved_entries_;
  size_t saved_selected_ = 0;
  // Actions mode: the entry's resource and its title.
  std::optional<brem_actions::ActionResource> actions_of_;
  std::string actions_title_;
  std::optional<Pending> pending_;
  std::optional<brem_actions::InvocationId> running_;
  std::string running_label_;
  std::string message_, message_title_;
  std::optional<std::string> message_code_;
  Tone tone_ = Tone::Neutral;
  // Where Escape returns from a message (none: it closes the palette).
  std::optional<Mode> message_back_;
  bool swallow_release_ = false;
  // As last painted, for the pointer.
  Point pointer_;
  Rect card_, list_;
  double row_height_ = 48;
  Rect confirm_button_, cancel_button_;
};

}  // namespace brem_ui
