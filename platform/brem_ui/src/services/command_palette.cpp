// The command palette, in sections:
//   Helpers
//   State
//   Running actions
//   Input
//   Painting
//   Accessibility

#include "brem_ui/services/command_palette.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "brem_ui/core/widget.hpp"
#include "brem_ui/render/paint.hpp"
#include "brem_ui/services/save_prompt.hpp"
#include "overlay_kit.hpp"

namespace brem_ui {

using brem_actions::ActionResource;
using brem_actions::ActionSpec;

// ---- Helpers ----

namespace {

// draw_overlay stacks the card from these heights and visible_rows subtracts the same ones to see
// how many rows fit, so a layout change has to go through the constants to keep the two in step.
constexpr double kHeader = 56, kFooter = 38, kRow = 48, kMaxWidth = 680;
// The page size asked of each search provider on each refresh. Hits beyond it don't reach the
// ranking, however long a provider's own list is.
constexpr size_t kPerProvider = 50;
constexpr std::string_view kWidgetId = "brem.palette";
constexpr std::string_view kFieldId = "brem.palette.field";
// The row's index in entries_ is appended to this, and perform_semantic_action parses it back, so
// an id is good only until the list is rebuilt. The other ids must keep kWidgetId as their prefix,
// because that method turns away ids that don't begin with it.
constexpr std::string_view kEntryPrefix = "brem.palette.entry:";
constexpr std::string_view kConfirmId = "brem.palette.confirm";
constexpr std::string_view kCancelId = "brem.palette.cancel";

// Matches the press only; handle_event deals with the release separately. Both cases of the letter
// count, so Shift or Caps Lock doesn't defeat the shortcut, while Alt makes it a different one.
// Named keys have no character, hence the null test.
bool is_toggle(const KeyEvent& k, const Modifiers& m) {
  const std::string* c = k.key.character();
  return k.pressed() && m.command() && !m.alt && c && (*c == "k" || *c == "K");
}

std::string in_quotes(std::string_view s) {
  return "\u201c" + std::string(s) + "\u201d";
}

}  // namespace

// ---- State ----

void CommandPalette::open(Runtime& runtime) {
  // Opening starts from a blank query, except while an action started here is still tracked: then
  // the palette returns to its progress view, so that Escape can still ask for cancellation. That
  // is why the running check comes before the list is built.
  auto* tracker = runtime.service<OperationTracker>();
  pending_.reset();
  message_.clear();
  message_code_.reset();
  message_back_.reset();
  query_.clear();
  field_ = {};
  // Drops any action list left from the last time, so back_to_search won't put its saved entries
  // back over the new ones.
  entries_are_actions_ = false;
  if (running_ && tracker && tracker->is_tracked(*running_)) {
    mode_ = Mode::Running;
    return;
  }
  mode_ = Mode::Search;
  refresh(runtime);
}

void CommandPalette::close() {
  // running_ is left alone: closing hides the palette but doesn't stop the operation. poll keeps
  // watching it, and open returns to it.
  mode_ = Mode::Closed;
  pending_.reset();
}

void CommandPalette::set_field_text(Runtime& runtime, std::string text) {
  // LineEdit decides where the caret lands for the new text, so text and caret are taken from it
  // as a pair. In Input mode query_ is not touched, which lets back_to_search restore the search
  // text afterwards.
  detail::LineEdit e;
  e.set(std::move(text));
  field_ = {e.text, e.caret};
  if (mode_ == Mode::Message) back_to_search(runtime);
  if (mode_ == Mode::Search) {
    query_ = field_.text;
    refresh(runtime);
  }
}

void CommandPalette::select(size_t index) {
  // An index past the end lands on the last row, and an empty list gives 0. Code that reads
  // entries_[selected_] must still compare it with the size, since 0 is not a valid index into an
  // empty list.
  if (entries_.empty()) {
    selected_ = 0;
    return;
  }
  selected_ = std::min(index, entries_.size() - 1);
}

void CommandPalette::move_selection(long delta) {
  if (entries_.empty()) return;
  // The sum is done in a signed type because selected_ is unsigned and would wrap below zero. From
  // row 2 of 5, a page up of 8 gives -6 and clamps to 0; a page down gives 10 and clamps to 4. The
  // selection stops at the ends and doesn't go round.
  long next = static_cast<long>(selected_) + delta;
  next = std::clamp<long>(next, 0, static_cast<long>(entries_.size()) - 1);
  selected_ = static_cast<size_t>(next);
}

// The pointer refers into pending_, so it is good only until the action is run, abandoned or
// replaced.
const ActionSpec* CommandPalette::pending_action() const {
  return pending_ ? &pending_->spec : nullptr;
}

bool CommandPalette::suppressed(const Runtime& runtime) const {
  // A save dialog opened by the action in progress goes over the palette.
  auto* prompt = runtime.service<SavePrompt>();
  // While this holds, handle_event passes events on, and drawing, text input and the accessibility
  // tree act as if the palette were closed. mode_ itself is kept, so the palette comes back as it
  // was once the prompt closes.
  return prompt && prompt->is_open();
}

void CommandPalette::refresh(Runtime& runtime) {
  // Rebuilds the list from two sources, the actions of the gathered resources and the hits of the
  // search providers, then ranks them together. Both kinds of score are compared directly in the
  // sort. The selection goes back to the top, so callers should refresh only when the query or the
  // list really changed.
  entries_.clear();
  entries_are_actions_ = false;
  for (ActionResource& r : gather_resources(runtime)) {
    for (const ActionSpec& a : r.actions) {
      // The action's own label counts most; the resource's label helps find it.
      auto s = match_score(query_, r.label + " " + a.label);
      // The better of the two scores is kept. An action whose own label doesn't match can still be
      // found through the combined text, so a query may use words from the resource and the action
      // together; an action that matches alone isn't held back by a long resource label.
      if (auto own = match_score(query_, a.label); own && (!s || *own > *s)) s = own;
      if (!s) continue;
      Entry e;
      e.title = a.label;
      if (a.disabled) e.detail = a.disabled->message;
      e.source = r.label;
      e.score = *s;
      e.resource_id = r.id;
      e.action_id = a.id;
      // This copy is what resolve_entry falls back on when the resource can't be found again
      // later. Provider hits carry the provider instead and have no such copy.
      e.resource = r;
      e.disabled = a.disabled.has_value();
      e.destructive = a.is_destructive;
      entries_.push_back(std::move(e));
    }
  }
  for (const auto& p : gather_search_providers(runtime)) {
    for (SearchHit& h : p->query_page(query_, kPerProvider)) {
      auto addr = h.result.address();
      // A hit without an address names no resource or action, so there would be nothing to run; it
      // is left out.
      if (!addr) continue;
      Entry e;
      e.title = std::move(h.result.title);
      e.detail = std::move(h.result.detail);
      // The provider's label stands in when the hit names no source of its own.
      e.source = h.result.source.empty() ? p->label() : std::move(h.result.source);
      e.score = h.score;
      e.resource_id = addr->resource_id;
      e.action_id = addr->action_id;
      e.provider = p;
      entries_.push_back(std::move(e));
    }
  }
  // The stable sort keeps equal scores in the order they were gathered, with resource actions
  // ahead of provider hits, so rows don't swap places between refreshes with the same input.
  // Cutting the list after sorting drops the lowest scores, not whatever was gathered last.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.score > b.score; });
  if (entries_.size() > kMaxEntries) entries_.resize(kMaxEntries);
  selected_ = 0;
  scroll_ = 0;
}

namespace {
// A resource as it is now: listed resources are asked for again so that what
// their actions captured is current; hits are resolved by their provider.
std::optional<ActionResource> resolve_entry(Runtime& runtime, const CommandPalette::Entry& e) {
  // A hit's provider is asked first, then the runtime by resource and action id. An empty result
  // means neither knows it any more, and the callers turn that into a message. A listed entry
  // doesn't come back empty here, because its stored copy is the last resort.
  if (e.provider) {
    if (auto r = e.provider->resolve(e.resource_id, e.action_id)) return r;
    return find_resource(runtime, e.resource_id, e.action_id);
  }
  if (auto r = find_resource(runtime, e.resource_id)) return r;
  return e.resource;
}
}  // namespace

void CommandPalette::show_actions(Runtime& runtime) {
  if (mode_ != Mode::Search || selected_ >= entries_.size()) return;
  const Entry& e = entries_[selected_];
  auto res = resolve_entry(runtime, e);
  if (!res) {
    show_message("This entry is no longer available.", Tone::Neutral);
    // show_message clears message_back_, so it has to be set after the call. It makes Escape
    // return to the results instead of closing the palette.
    message_back_ = Mode::Search;
    return;
  }
  // From here e refers to an entry whose list has been moved away, so the title and action id are
  // read through saved_entries_. The saved list and selection let back_to_search show the same
  // results without searching again.
  saved_entries_ = std::move(entries_);
  saved_selected_ = selected_;
  std::string linked = saved_entries_[saved_selected_].action_id;
  actions_title_ = saved_entries_[saved_selected_].title;
  entries_.clear();
  size_t pick = 0;
  for (const ActionSpec& a : res->actions) {
    // Starts on the action that the chosen result stood for. If the resource no longer lists it,
    // pick stays 0 and the first action is selected.
    if (a.id == linked) pick = entries_.size();
    Entry x;
    x.title = a.label;
    if (a.disabled) x.detail = a.disabled->message;
    x.source = a.is_destructive ? "Destructive" : "";
    x.resource_id = res->id;
    x.action_id = a.id;
    x.disabled = a.disabled.has_value();
    x.destructive = a.is_destructive;
    entries_.push_back(std::move(x));
  }
  // One entry was added for each action, in order, and activate relies on that: it uses selected_
  // as an index into actions_of_->actions. Filtering or sorting one list without the other would
  // run the wrong action. The move comes after the loop because the loop reads res.
  actions_of_ = std::move(res);
  entries_are_actions_ = true;
  selected_ = pick;
  scroll_ = 0;
  mode_ = Mode::Actions;
}

void CommandPalette::back_to_search(Runtime& runtime) {
  // Leaving an action list restores the saved results and the row that was selected. The flag is
  // tested rather than mode_, because a message or confirmation reached from the action list also
  // comes through here.
  if (entries_are_actions_) {
    entries_ = std::move(saved_entries_);
    saved_entries_.clear();
    selected_ = std::min(saved_selected_, entries_.empty() ? 0 : entries_.size() - 1);
    entries_are_actions_ = false;
  }
  // A message from poll can appear with no list behind it, so one is built before search is shown.
  if (mode_ == Mode::Message && entries_.empty()) refresh(runtime);
  mode_ = Mode::Search;
  pending_.reset();
  message_back_.reset();
  // Input mode borrows field_ for the action's text; this gives it back to the query, with the
  // caret at the end.
  field_ = {query_, query_.size()};
}

void CommandPalette::leave_confirm(Runtime& runtime) {
  // Steps back one stage: to the text field if the action takes input, else to the action list it
  // was picked from, else to search. pending_ is kept in the first case because Input mode needs
  // it.
  if (pending_ && pending_->spec.input) {
    mode_ = Mode::Input;  // the text stays in the field
  } else if (pending_ && pending_->back == Mode::Actions && entries_are_actions_) {
    pending_.reset();
    mode_ = Mode::Actions;
  } else {
    back_to_search(runtime);
  }
}

void CommandPalette::show_message(std::string text, Tone tone, std::optional<std::string> code) {
  // Clears the title and the way back, so a caller that wants either must set it after this call.
  // Without message_back_, Escape closes the palette. message_back_ and pending_ are cleared here
  // so that nothing from an earlier action carries over.
  message_title_.clear();
  message_ = std::move(text);
  message_code_ = std::move(code);
  tone_ = tone;
  message_back_.reset();
  pending_.reset();
  mode_ = Mode::Message;
}

// ---- Running actions ----

void CommandPalette::activate(Runtime& runtime) {
  switch (mode_) {
    case Mode::Search: {
      if (selected_ >= entries_.size()) return;
      const Entry& e = entries_[selected_];
      auto res = resolve_entry(runtime, e);
      // The resource may have been resolved afresh and no longer hold this action, so its absence
      // is treated like a missing resource.
      const ActionSpec* spec = res ? res->find(e.action_id) : nullptr;
      if (!spec) {
        show_message("This entry is no longer available.", Tone::Neutral);
        message_back_ = Mode::Search;
        return;
      }
      // spec points into res. run_spec takes references, and the locals here keep both objects
      // alive for the whole call, whatever happens to the palette's own state while the action
      // runs.
      ActionSpec copy = *spec;
      run_spec(runtime, *res, copy, Mode::Search);
      return;
    }
    case Mode::Actions: {
      if (!actions_of_ || selected_ >= actions_of_->actions.size()) return;
      // Copied out of actions_of_ for the same reason: the references given to run_spec must
      // outlive any change to the member.
      ActionResource res = *actions_of_;
      ActionSpec spec = res.actions[selected_];
      run_spec(runtime, res, spec, Mode::Actions);
      return;
    }
    case Mode::Input: {
      if (!pending_) return;
      std::string name = pending_->spec.input ? pending_->spec.input->name : "value";
      // The text becomes the action's argument before the destructive check, so the confirmation
      // can show what was typed. Going back and pressing Enter again sets it anew from the field.
      pending_->args.set(name, field_.text);
      if (pending_->spec.is_destructive) {
        mode_ = Mode::Confirm;
        return;
      }
      execute(runtime);
      return;
    }
    case Mode::Confirm:
      execute(runtime);
      return;
    case Mode::Message:
      close();
      return;
    case Mode::Running:
    case Mode::Closed:
      return;
  }
}

void CommandPalette::run_spec(Runtime& runtime, const ActionResource& resource,
                              const ActionSpec& spec, Mode back) {
  // Decides the next stage for a chosen action. A disabled one stays selectable, so that choosing
  // it explains why it can't run. Otherwise input comes first, then confirmation, then running; a
  // destructive action with input goes through both, the second step being taken in activate.
  if (spec.disabled) {
    show_message(spec.disabled->message.empty() ? in_quotes(spec.label) + " is not available now."
                                                : spec.disabled->message,
                 Tone::Neutral);
    message_title_ = spec.label;
    message_back_ = back;
    return;
  }
  // Set before any of the branches, because Input, Confirm and execute all read the action from
  // here and not from the list.
  pending_ = Pending{resource, spec, {}, back};
  if (spec.input) {
    field_ = {};
    mode_ = Mode::Input;
    return;
  }
  if (spec.is_destructive) {
    mode_ = Mode::Confirm;
    return;
  }
  execute(runtime);
}

void CommandPalette::execute(Runtime& runtime) {
  if (!pending_) return;
  // Taken out of pending_ before the call, so a second execute during invoke_action finds nothing
  // to run and the references passed stay valid even if the palette is closed or reopened.
  Pending p = std::move(*pending_);
  pending_.reset();
  OperationTracker::Start s = invoke_action(runtime, p.resource, p.spec, p.args, true);
  const std::string& label = p.spec.label;
  // A tracked id means the work goes on after this call and poll will pick up its outcome. Without
  // one the start has to carry a result, which is read right below.
  if (s.tracked) {
    running_ = s.tracked;
    running_label_ = label;
    mode_ = Mode::Running;
    return;
  }
  const OperationResult& r = *s.result;
  switch (r.kind) {
    case OperationResult::Kind::Completed:
    case OperationResult::Kind::Succeeded:
      close();
      return;
    case OperationResult::Kind::Failed:
      show_message(r.message.empty() ? in_quotes(label) + " failed." : r.message, Tone::Error,
                   r.code);
      break;
    case OperationResult::Kind::Cancelled:
      show_message(r.message, Tone::Neutral);
      break;
    case OperationResult::Kind::NotHandled:
      show_message("Nothing in this window can run " + in_quotes(label) + ".", Tone::Neutral);
      break;
  }
  // Set last because show_message clears the title. The successful kinds have returned by now, so
  // this concerns only the message view.
  message_title_ = label;
}

void CommandPalette::poll(Runtime& runtime) {
  // Picks up the outcome of an operation that execute left running. It returns at once when
  // nothing is running or the operation is still tracked, so it can be called often.
  if (!running_) return;
  auto* tracker = runtime.service<OperationTracker>();
  if (tracker && tracker->is_tracked(*running_)) return;
  std::optional<OperationResult> r;
  if (tracker) r = tracker->take_result(*running_);
  // Cleared as soon as the operation is no longer tracked, so an outcome is reported once.
  // was_running is noted before show_message or close can change mode_.
  running_.reset();
  bool was_running = mode_ == Mode::Running;
  // Without a result there is nothing to tell, so the progress view just closes. If the user has
  // moved to another view meanwhile, that view is left as it is.
  if (!r) {
    if (was_running) close();
    return;
  }
  switch (r->kind) {
    case OperationResult::Kind::Failed:
      // Shown even when the palette was closed meanwhile: it must not go unseen.
      show_message(r->message.empty() ? in_quotes(running_label_) + " failed." : r->message,
                   Tone::Error, r->code);
      message_title_ = running_label_;
      return;
    case OperationResult::Kind::Cancelled:
      // A cancellation is mentioned only to someone still looking at the progress view, unlike a
      // failure.
      if (was_running) {
        show_message(r->message, Tone::Neutral);
        message_title_ = running_label_;
      }
      return;
    default:
      if (was_running) close();
      return;
  }
}

// ---- Input ----

bool CommandPalette::handle_event(Runtime& runtime, const Event& event, const Modifiers& mods) {
  // The order of these checks matters. The save prompt comes first, then the shortcut's release,
  // then opening and closing; after that the palette is open and each event is reported as
  // handled, so that nothing reaches the window underneath.
  if (suppressed(runtime)) return false;
  const KeyEvent* key = std::get_if<KeyEvent>(&event);
  // This has to come before the Closed check, because the palette is already closed when the
  // release arrives. Releases of other keys leave the flag set and pass on as usual.
  if (key && !key->pressed() && swallow_release_) {
    // The release of the key that closed the palette is not the window's either.
    const std::string* c = key->key.character();
    if (c && (*c == "k" || *c == "K")) {
      swallow_release_ = false;
      return true;
    }
  }
  if (mode_ == Mode::Closed) {
    if (key && is_toggle(*key, mods)) {
      open(runtime);
      return true;
    }
    return false;
  }
  if (key && is_toggle(*key, mods)) {
    close();
    swallow_release_ = true;
    return true;
  }
  if (auto* m = std::get_if<PointerMoved>(&event)) {
    double s = runtime.scale_factor();
    // Divided by the scale factor so that the pointer can be compared with card_, list_ and the
    // buttons, which are laid out from window_size. At a factor of 2, position 600 becomes 300.
    pointer_ = {m->position.x / s, m->position.y / s};
    return true;
  }
  if (auto* b = std::get_if<PointerInput>(&event)) {
    if (!b->pressed() || b->button != PointerButton::Primary) return true;
    // The press is judged by the last pointer position and by the rectangles from the last
    // draw_overlay, so what counts is what was on screen. A press outside the card closes the
    // palette.
    if (!card_.contains(pointer_)) {
      close();
    } else if (mode_ == Mode::Search || mode_ == Mode::Actions) {
      if (auto row = row_at(pointer_)) {
        select(*row);
        activate(runtime);
      }
    } else if (mode_ == Mode::Confirm) {
      if (confirm_button_.contains(pointer_))
        execute(runtime);
      else if (cancel_button_.contains(pointer_))
        leave_confirm(runtime);
    }
    return true;
  }
  if (auto* w = std::get_if<Wheel>(&event)) {
    if (mode_ == Mode::Search || mode_ == Mode::Actions) {
      double dy = 0;
      if (auto* l = std::get_if<LineDelta>(&w->delta)) dy = l->y;
      if (auto* p = std::get_if<PixelDelta>(&w->delta)) dy = p->dy / 24;
      // Only the sign counts: a wheel event moves the selection by one row however large its
      // delta, and a positive delta moves up. The view follows because draw_overlay keeps the
      // selected row visible.
      if (dy != 0) move_selection(dy > 0 ? -1 : 1);
    }
    return true;
  }
  if (auto* t = std::get_if<TextEvent>(&event)) {
    // Typing over a message goes on with the search. back_to_search restores the query with the
    // caret at its end, so with "op" searched before, typing "e" gives "ope".
    if (mode_ == Mode::Message) back_to_search(runtime);
    if (mode_ == Mode::Search || mode_ == Mode::Input) {
      detail::LineEdit e{field_.text, field_.caret};
      e.insert(t->text);
      field_ = {e.text, e.caret};
      if (mode_ == Mode::Search) {
        query_ = field_.text;
        refresh(runtime);
      }
    }
    return true;
  }
  // Modal: everything else is swallowed too.
  if (!key || !key->pressed()) return true;
  std::optional<NamedKey> named = key->key.named_key();
  auto edit_field = [&]() {
    detail::LineEdit e{field_.text, field_.caret};
    if (!e.key(*key, mods, &runtime.clipboard())) return false;
    bool changed = e.text != field_.text;
    field_ = {e.text, e.caret};
    // A refresh puts the selection back on the first row, so it is done only when the text
    // changed. Moving the caret alone keeps the chosen row.
    if (changed && mode_ == Mode::Search) {
      query_ = field_.text;
      refresh(runtime);
    }
    return true;
  };
  long page = static_cast<long>(visible_rows(runtime));
  switch (mode_) {
    case Mode::Search:
      if (named == NamedKey::Enter) {
        activate(runtime);
      } else if (named == NamedKey::Escape) {
        close();
      } else if (named == NamedKey::ArrowDown || named == NamedKey::ArrowUp) {
        move_selection(named == NamedKey::ArrowDown ? 1 : -1);
      } else if (named == NamedKey::PageDown || named == NamedKey::PageUp) {
        move_selection(named == NamedKey::PageDown ? page : -page);
      } else if (named == NamedKey::Tab ||
                 (named == NamedKey::ArrowRight && field_.caret == field_.text.size())) {
        show_actions(runtime);
      } else {
        edit_field();
      }
      break;
    case Mode::Actions:
      if (named == NamedKey::Enter) {
        activate(runtime);
      } else if (named == NamedKey::Escape || named == NamedKey::ArrowLeft ||
                 named == NamedKey::Backspace) {
        back_to_search(runtime);
      } else if (named == NamedKey::ArrowDown || named == NamedKey::ArrowUp) {
        move_selection(named == NamedKey::ArrowDown ? 1 : -1);
      } else if (named == NamedKey::PageDown || named == NamedKey::PageUp) {
        move_selection(named == NamedKey::PageDown ? page : -page);
      }
      break;
    case Mode::Input:
      if (named == NamedKey::Enter) {
        activate(runtime);
      } else if (named == NamedKey::Escape) {
        // Read before pending_ is cleared. Going back to the action list also restores the query
        // to field_, as back_to_search does on the other path, so the typed argument doesn't
        // linger there.
        Mode back = pending_ ? pending_->back : Mode::Search;
        pending_.reset();
        if (back == Mode::Actions && entries_are_actions_) {
          mode_ = Mode::Actions;
          field_ = {query_, query_.size()};
        } else {
          back_to_search(runtime);
        }
      } else {
        edit_field();
      }
      break;
    case Mode::Confirm:
      if (named == NamedKey::Enter) {
        execute(runtime);
      } else if (named == NamedKey::Escape) {
        leave_confirm(runtime);
      }
      break;
    case Mode::Running:
      if (named == NamedKey::Escape && running_)
        if (auto* tracker = runtime.service<OperationTracker>()) tracker->request_cancel(*running_);
      break;
    case Mode::Message:
      if (named == NamedKey::Enter) {
        close();
      } else if (named == NamedKey::Escape) {
        // Escape goes back to where the message came from, if that was recorded, and closes
        // otherwise, as after a failed run. Backspace and the up and down arrows lead to search in
        // either case.
        if (message_back_ == Mode::Actions && entries_are_actions_) {
          message_back_.reset();
          mode_ = Mode::Actions;
        } else if (message_back_) {
          back_to_search(runtime);
        } else {
          close();
        }
      } else if (named == NamedKey::Backspace || named == NamedKey::ArrowUp ||
                 named == NamedKey::ArrowDown) {
        back_to_search(runtime);
      }
      break;
    case Mode::Closed:
      break;
  }
  return true;
}

bool CommandPalette::needs_frame(const Runtime&) const {
  return mode_ == Mode::Running;  // the progress bar moves
}

std::optional<TextInputKind> CommandPalette::text_input_kind(const Runtime& runtime) const {
  if ((mode_ == Mode::Search || mode_ == Mode::Input) && !suppressed(runtime))
    return TextInputKind::SingleLine;
  return std::nullopt;
}

// ---- Painting ----

size_t CommandPalette::visible_rows(const Runtime& runtime) const {
  Size win = runtime.window_size();
  // The row count follows the window's height and stays between 3 and 8. A height of 400 gives a
  // top of 48 and leaves 234, which fits 4 rows; at 800 there is room for 12, cut to 8. Below the
  // minimum the count stays 3 even if the rows don't fit.
  double top = std::round(std::max(16.0, win.height * 0.12));
  double room = win.height - top - kHeader - kFooter - 24;
  return static_cast<size_t>(std::clamp(std::floor(room / kRow), 3.0, 8.0));
}

std::optional<size_t> CommandPalette::row_at(Point p) const {
  // draw_overlay empties list_ when no rows are shown, so stale rows can't be hit. Otherwise the
  // offset is counted from the first visible row: with scroll_ at 4, a point 100 below the top
  // gives 4 + 2 = 6.
  if (!list_.contains(p)) return std::nullopt;
  size_t i = scroll_ + static_cast<size_t>((p.y - list_.y0) / row_height_);
  if (i >= entries_.size()) return std::nullopt;
  return i;
}

namespace {

// A magnifying glass, drawn rather than taken from a font so it sits exactly.
void magnifier(Scene& scene, const Affine& t, Point c, Color color) {
  scene.stroke(Stroke{1.6}, t, color, Circle{c, 6});
  // The handle starts 4.6 out on both axes, about 6.5 from the centre, so it begins just outside
  // the ring of radius 6.
  scene.stroke(Stroke{1.8}, t, color, Line{{c.x + 4.6, c.y + 4.6}, {c.x + 9, c.y + 9}});
}

// The field's text with a caret, scrolled so the caret stays in view.
void field_line(Scene& scene, TextRenderer& text, const Affine& t, const Theme& theme, Rect box,
                const std::string& s, size_t caret, std::string_view placeholder, double size) {
  const Colors& c = theme.colors;
  // The height comes from a fixed sample, not from the text itself, so the baseline doesn't jump
  // as letters with or without descenders are typed.
  Size line = text.measure("Ag", size);
  double y = std::round(box.y0 + (box.height() - line.height) / 2);
  if (s.empty()) {
    if (!placeholder.empty())
      detail::text_at(scene, text, t, placeholder, c.ink_muted, {box.x0, y}, size, box.width());
    scene.fill(FillRule::NonZero, t, c.accent,
               Rect{box.x0, y + 1, box.x0 + 1.5, y + line.height - 1});
    return;
  }
  double cx = text.measure(std::string_view(s).substr(0, caret), size).width;
  // The shift stays 0 until the caret comes within 4 of the right edge. In a box 300 wide, a caret
  // at 350 gives a shift of 54 and is drawn at 296. The layer then clips the text that slides out
  // on the left.
  double shift = std::max(0.0, cx - box.width() + 4);
  scene.push_layer(BlendMode::Normal, 1.f, t, Rect{box.x0 - 2, box.y0, box.x1, box.y1});
  detail::text_at(scene, text, t, s, c.ink, {box.x0 - shift, y}, size);
  double x = std::round(box.x0 + cx - shift);
  scene.fill(FillRule::NonZero, t, c.accent, Rect{x, y + 1, x + 1.5, y + line.height - 1});
  scene.pop_layer();
}

// Key hints: the key in ink, what it does in the quieter colour.
void hints(Scene& scene, TextRenderer& text, const Affine& t, const Theme& theme, Point at,
           std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
  double x = at.x;
  for (auto [k, what] : items) {
    Size km = text.measure(k, 11.5);
    Rect chip{x, at.y - 2, std::round(x + km.width + 10), at.y + 16};
    scene.fill(FillRule::NonZero, t, theme.colors.control_fill, RoundedRect{chip, 4});
    detail::text_at(scene, text, t, k, theme.colors.ink, {x + 5, at.y}, 11.5);
    x = chip.x1 + 6;
    detail::text_at(scene, text, t, what, theme.colors.ink_muted, {x, at.y}, 11.5);
    x += text.measure(what, 11.5).width + 18;
  }
}

}  // namespace

void CommandPalette::draw_overlay(Runtime& runtime, Scene& scene, const Affine& t) {
  // Besides painting, this sets card_, list_, the button rectangles, row_height_ and scroll_,
  // which the pointer handling uses until the next frame. The body's height is worked out first
  // because the card has to be drawn before its contents, so the heights here must agree with the
  // positions used further down.
  if (mode_ == Mode::Closed || suppressed(runtime)) return;
  const Theme& theme = runtime.theme();
  const Colors& c = theme.colors;
  TextRenderer& text = runtime.text();
  Size win = runtime.window_size();
  const detail::CardPlace place = detail::card_place(win, kMaxWidth, 280, win.height * 0.12);
  double w = place.width, x0 = place.x0, y0 = place.y0;
  double inner = w - 40;
  size_t rows = visible_rows(runtime);

  // Body height by mode.
  double body = 0;
  std::vector<std::string> lines;
  switch (mode_) {
    case Mode::Search:
    case Mode::Actions:
      // The 12 is a gap of 6 above and below the rows; five rows make 252.
      body = entries_.empty() ? 76 : std::min(entries_.size(), rows) * kRow + 12;
      break;
    case Mode::Input:
      body = 76;
      break;
    case Mode::Confirm:
      if (pending_ && pending_->spec.input)
        lines = detail::wrap(text, pending_->args.text(pending_->spec.input->name).value_or(""),
                             12.5, inner - 24, 3);
      // The 20 beside the lines is the block's inner padding of 12 and the gap of 8 after it. Two
      // lines add 56, the same distance by which the buttons move down below.
      body = 112 + (lines.empty() ? 0 : lines.size() * 18 + 20);
      break;
    case Mode::Running:
      lines = running_ ? std::vector<std::string>{} : lines;
      body = 96;
      break;
    case Mode::Message:
      lines = detail::wrap(text, message_, 13, inner - 24, 8);
      body = 32 + lines.size() * 19 + (message_code_ ? 20 : 0);
      break;
    case Mode::Closed:
      break;
  }
  card_ = place.rect(kHeader + body + kFooter);
  detail::modal_card(scene, t, win, theme, card_);

  // Header: the field, or what the body is about.
  Rect head{x0, y0, x0 + w, y0 + kHeader};
  Rect field{x0 + 48, y0, x0 + w - 20, y0 + kHeader};
  switch (mode_) {
    case Mode::Search:
      magnifier(scene, t, {x0 + 26, y0 + kHeader / 2 - 1}, c.ink_muted);
      field_line(scene, text, t, theme, field, field_.text, field_.caret,
                 "Search or run an action\u2026", 15);
      break;
    case Mode::Input: {
      // The action as a chip, then the text it collects.
      const ActionSpec& spec = pending_->spec;
      Size m = text.measure(spec.label, 12);
      Rect chip{x0 + 16, y0 + 16, std::round(x0 + 16 + m.width + 20), y0 + kHeader - 16};
      scene.fill(FillRule::NonZero, t, paint::with_alpha(c.accent, 26), RoundedRect{chip, 6});
      detail::text_at(scene, text, t, spec.label, c.accent,
                      {chip.x0 + 10, std::round(chip.y0 + (chip.height() - m.height) / 2)}, 12);
      Rect f{chip.x1 + 12, y0, x0 + w - 20, y0 + kHeader};
      field_line(scene, text, t, theme, f, field_.text, field_.caret,
                 spec.input ? spec.input->placeholder : std::string(), 15);
      break;
    }
    default: {
      std::string title = mode_ == Mode::Actions               ? actions_title_
                          : mode_ == Mode::Running             ? running_label_
                          : mode_ == Mode::Confirm && pending_ ? pending_->spec.label
                                                               : std::string("Command palette");
      std::string tag = mode_ == Mode::Actions ? "Actions" : "";
      Color tag_ink = c.ink_muted;
      if (mode_ == Mode::Message) {
        title = message_title_.empty() ? "Command palette" : message_title_;
        tag = tone_ == Tone::Error ? "Failed" : "";
        tag_ink = c.error;
      }
      Size m = text.measure(title, 15);
      detail::text_at(scene, text, t, title, c.ink,
                      {x0 + 20, std::round(y0 + (kHeader - m.height) / 2)}, 15, inner - 80);
      if (!tag.empty()) {
        Size a = text.measure(tag, 11.5);
        detail::text_at(scene, text, t, tag, tag_ink,
                        {x0 + w - 20 - a.width, std::round(y0 + (kHeader - a.height) / 2)}, 11.5);
      }
      break;
    }
  }
  scene.fill(FillRule::NonZero, t, c.rule, Rect{x0 + 1, head.y1 - 1, x0 + w - 1, head.y1});

  double by = y0 + kHeader;
  // Cleared each frame, so areas from the previous mode no longer react to the pointer; each mode
  // sets only the ones it draws.
  list_ = {};
  confirm_button_ = cancel_button_ = {};
  switch (mode_) {
    case Mode::Search:
    case Mode::Actions: {
      if (entries_.empty()) {
        std::string none =
            query_.empty() ? "Nothing to search yet." : "No matches for " + in_quotes(query_);
        Size m = text.measure(none, 13);
        detail::text_at(scene, text, t, none, c.ink_muted,
                        {std::round(x0 + (w - m.width) / 2), by + 28}, 13, inner);
        break;
      }
      // Scrolls just far enough to show the selection. With 8 rows, scroll_ at 0 and row 10
      // selected, it becomes 3 and rows 3 to 10 show. The last step closes the gap at the end when
      // more rows fit than before: 12 entries with scroll_ at 6 go back to 4.
      if (selected_ < scroll_) scroll_ = selected_;
      if (selected_ >= scroll_ + rows) scroll_ = selected_ - rows + 1;
      if (scroll_ + rows > entries_.size())
        scroll_ = entries_.size() > rows ? entries_.size() - rows : 0;
      list_ = Rect{x0, by + 6, x0 + w, by + 6 + std::min(entries_.size(), rows) * kRow};
      row_height_ = kRow;
      for (size_t i = scroll_; i < entries_.size() && i < scroll_ + rows; ++i) {
        const Entry& e = entries_[i];
        double ry = list_.y0 + (i - scroll_) * kRow;
        Rect row{x0 + 8, ry, x0 + w - 8, ry + kRow};
        bool sel = i == selected_;
        if (sel) {
          scene.fill(FillRule::NonZero, t, paint::with_alpha(c.accent, 22), RoundedRect{row, 8});
          scene.fill(FillRule::NonZero, t, c.accent,
                     RoundedRect{Rect{row.x0, ry + 12, row.x0 + 3, ry + kRow - 12}, 1.5});
        } else if (row.contains(pointer_)) {
          scene.fill(FillRule::NonZero, t, paint::with_alpha(c.tint, 10), RoundedRect{row, 8});
        }
        double right = row.x1 - 12;
        if (!e.source.empty()) {
          Size sm = text.measure(e.source, 11.5);
          // The word is the marker that show_actions writes into source, so both places must spell
          // it alike.
          Color sc = e.source == "Destructive" ? c.error : c.ink_muted;
          detail::text_at(scene, text, t, e.source, sc,
                          {std::round(right - sm.width), std::round(ry + (kRow - sm.height) / 2)},
                          11.5);
          // The source is placed first, from the right, and the title and detail get the width
          // that is left, though not less than 40.
          right -= sm.width + 16;
        }
        double tx = row.x0 + 14, tw = std::max(40.0, right - tx);
        Color title_ink = e.disabled ? c.ink_muted : c.ink;
        if (e.detail && !e.detail->empty()) {
          detail::text_at(scene, text, t, e.title, title_ink, {tx, ry + 7}, 13.5, tw);
          detail::text_at(scene, text, t, *e.detail, c.ink_muted, {tx, ry + 26}, 12, tw);
        } else {
          Size m = text.measure("Ag", 13.5);
          detail::text_at(scene, text, t, e.title, title_ink,
                          {tx, std::round(ry + (kRow - m.height) / 2)}, 13.5, tw);
        }
      }
      if (entries_.size() > rows) {
        // A thin track showing where the visible rows sit in the list.
        double track = list_.height() - 8;
        // The thumb's length is the visible share of the track, at least 18 so it stays
        // noticeable. With 8 of 16 rows, the track is 376 and the thumb 188; pos runs from 0 to
        // 188 as scroll_ goes from 0 to 8, so the thumb ends exactly at the bottom.
        double len = std::max(18.0, track * rows / entries_.size());
        double pos = (track - len) * scroll_ / std::max<size_t>(1, entries_.size() - rows);
        scene.fill(
            FillRule::NonZero, t, paint::with_alpha(c.tint, 40),
            RoundedRect{Rect{x0 + w - 5, list_.y0 + 4 + pos, x0 + w - 2, list_.y0 + 4 + pos + len},
                        1.5});
      }
      break;
    }
    case Mode::Input: {
      const ActionSpec& spec = pending_->spec;
      std::string label = spec.input && !spec.input->label.empty() ? spec.input->label : "Text";
      detail::text_at(scene, text, t, label, c.ink, {x0 + 20, by + 18}, 13, inner);
      std::string note = "Press Enter to " +
                         std::string(spec.is_destructive ? "review and run " : "run ") +
                         in_quotes(spec.label) + ", Escape to go back.";
      detail::text_at(scene, text, t, note, c.ink_muted, {x0 + 20, by + 40}, 12, inner);
      break;
    }
    case Mode::Confirm: {
      const ActionSpec& spec = pending_->spec;
      detail::text_at(scene, text, t, in_quotes(spec.label) + " can change or delete data.", c.ink,
                      {x0 + 20, by + 18}, 13, inner);
      detail::text_at(scene, text, t, "Check it before you go on.", c.ink_muted, {x0 + 20, by + 38},
                      12, inner);
      double y = by + 64;
      if (!lines.empty()) {
        Rect code{x0 + 20, y, x0 + w - 20, y + lines.size() * 18 + 12};
        scene.fill(FillRule::NonZero, t, c.code_ground, RoundedRect{code, 6});
        for (size_t i = 0; i < lines.size(); ++i)
          detail::text_at(scene, text, t, lines[i], c.ink, {code.x0 + 12, code.y0 + 6 + i * 18},
                          12.5, code.width() - 24);
        y = code.y1 + 8;
      }
      confirm_button_ = Rect{x0 + w - 20 - 128, y + 6, x0 + w - 20, y + 38};
      cancel_button_ = Rect{confirm_button_.x0 - 8 - 88, y + 6, confirm_button_.x0 - 8, y + 38};
      detail::button(scene, t, text, theme, cancel_button_, "Cancel", detail::ButtonLook::Secondary,
                     cancel_button_.contains(pointer_));
      detail::button(scene, t, text, theme, confirm_button_, spec.label, detail::ButtonLook::Danger,
                     confirm_button_.contains(pointer_));
      break;
    }
    case Mode::Running: {
      auto* tracker = runtime.service<OperationTracker>();
      const TrackedOperation* op = running_ && tracker ? tracker->find(*running_) : nullptr;
      // A note takes precedence: once the operation has one, this line reads as running and the
      // note appears under the bar. The operation may also be gone already, in which case op is
      // null and the plain text is used until poll changes the mode.
      std::string state =
          op && op->cancel_sent && op->note.empty() ? "Cancelling\u2026" : "Running\u2026";
      detail::text_at(scene, text, t, state, c.ink, {x0 + 20, by + 18}, 13);
      // An indeterminate bar: a segment gliding along the track.
      Rect track{x0 + 20, by + 46, x0 + w - 20, by + 50};
      scene.fill(FillRule::NonZero, t, c.control_fill, RoundedRect{track, 2});
      auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(time::now().time_since_epoch())
              .count();
      double phase = static_cast<double>(ms % 1600) / 1600.0;
      double seg = track.width() * 0.28;
      // The segment starts wholly left of the track and leaves wholly on the right, so the jump
      // back every 1600 ms isn't seen. On a track 640 wide, the segment is 179.2 and halfway
      // through it starts 230.4 in. It is cut to the track below, and skipped when nothing of it
      // shows.
      double sx = track.x0 - seg + (track.width() + seg) * phase;
      Rect s{std::max(track.x0, sx), track.y0, std::min(track.x1, sx + seg), track.y1};
      if (s.x1 > s.x0) scene.fill(FillRule::NonZero, t, c.accent, RoundedRect{s, 2});
      std::string note = op && !op->note.empty() ? op->note : "";
      if (!note.empty())
        detail::text_at(scene, text, t, note, c.ink_muted, {x0 + 20, by + 62}, 12, inner);
      break;
    }
    case Mode::Message: {
      Color dot = tone_ == Tone::Error ? c.error : c.info;
      scene.fill(FillRule::NonZero, t, dot, Circle{{x0 + 24, by + 26}, 4});
      for (size_t i = 0; i < lines.size(); ++i)
        detail::text_at(scene, text, t, lines[i], c.ink, {x0 + 38, by + 17 + i * 19}, 13,
                        inner - 18);
      if (message_code_)
        detail::text_at(scene, text, t, *message_code_, c.ink_muted,
                        {x0 + 38, by + 20 + lines.size() * 19}, 11.5, inner - 18);
      break;
    }
    case Mode::Closed:
      break;
  }

  // Footer: the keys that work here.
  double fy = card_.y1 - kFooter;
  scene.fill(FillRule::NonZero, t, c.rule, Rect{x0 + 1, fy, x0 + w - 1, fy + 1});
  Point at{x0 + 20, fy + 12};
  switch (mode_) {
    case Mode::Search:
      hints(
          scene, text, t, theme, at,
          {{"\u2191\u2193", "Move"}, {"\u21b5", "Run"}, {"Tab", "More actions"}, {"Esc", "Close"}});
      break;
    case Mode::Actions:
      hints(scene, text, t, theme, at,
            {{"\u2191\u2193", "Move"}, {"\u21b5", "Run"}, {"Esc", "Back"}});
      break;
    case Mode::Input:
      hints(scene, text, t, theme, at, {{"\u21b5", "Continue"}, {"Esc", "Back"}});
      break;
    case Mode::Confirm:
      hints(scene, text, t, theme, at, {{"\u21b5", "Confirm"}, {"Esc", "Back"}});
      break;
    case Mode::Running:
      hints(scene, text, t, theme, at, {{"Esc", "Cancel"}, {"Ctrl K", "Hide"}});
      break;
    case Mode::Message:
      hints(scene, text, t, theme, at, {{"\u21b5", "Close"}, {"\u232b", "Back to search"}});
      break;
    case Mode::Closed:
      break;
  }
}

// ---- Accessibility ----

std::optional<AccessNode> CommandPalette::accessibility(const Runtime& runtime) const {
  // Mirrors what draw_overlay shows, with one difference: the list holds all entries, not just the
  // rows scrolled into view, so a screen reader can reach each of them.
  if (mode_ == Mode::Closed || suppressed(runtime)) return std::nullopt;
  AccessNode d;
  d.role = Role::Dialog;
  d.label = "Command palette";
  d.modal = true;
  d.busy = mode_ == Mode::Running;
  d.id = AccessId{std::string(kWidgetId), std::nullopt};

  if (mode_ == Mode::Search || mode_ == Mode::Input) {
    AccessNode f;
    f.role = Role::TextInput;
    if (mode_ == Mode::Search) {
      f.label = "Search";
      f.description = "Search or run an action\u2026";
    } else {
      const ActionSpec& spec = pending_->spec;
      f.label = spec.input && !spec.input->label.empty() ? spec.input->label : spec.label;
      f.description = spec.input ? spec.input->placeholder : "";
    }
    f.value = field_.text;
    f.focusable = f.focused = true;
    f.id = AccessId{std::string(kWidgetId), std::string(kFieldId)};
    d.children.push_back(std::move(f));
  }
  if (mode_ == Mode::Search || mode_ == Mode::Actions) {
    AccessNode list;
    list.role = Role::List;
    list.label = mode_ == Mode::Search ? "Results" : "Actions for " + actions_title_;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      AccessNode item;
      item.role = Role::ListItem;
      item.label = e.title;
      // The detail, such as the reason an action is disabled, is preferred; the source is used
      // when there is none.
      item.description = e.detail.value_or(e.source);
      item.selected = i == selected_;
      item.disabled = e.disabled;
      item.focusable = true;
      item.set_size = static_cast<uint32_t>(entries_.size());
      // Positions count from 1 while the id below carries the index from 0, so the first row has
      // position 1 and an id ending in 0.
      item.position_in_set = static_cast<uint32_t>(i + 1);
      item.id = AccessId{std::string(kWidgetId), std::string(kEntryPrefix) + std::to_string(i)};
      list.children.push_back(std::move(item));
    }
    d.children.push_back(std::move(list));
  }
  if (mode_ == Mode::Confirm && pending_) {
    AccessNode q;
    q.role = Role::StaticText;
    q.label = in_quotes(pending_->spec.label) + " can change or delete data.";
    d.children.push_back(std::move(q));
    AccessNode cancel;
    cancel.role = Role::Button;
    cancel.label = "Cancel";
    cancel.focusable = true;
    cancel.id = AccessId{std::string(kWidgetId), std::string(kCancelId)};
    d.children.push_back(std::move(cancel));
    AccessNode ok;
    ok.role = Role::Button;
    ok.label = pending_->spec.label;
    // Marked as focused because Enter confirms in this mode.
    ok.focusable = ok.focused = true;
    ok.id = AccessId{std::string(kWidgetId), std::string(kConfirmId)};
    d.children.push_back(std::move(ok));
  }
  if (mode_ == Mode::Running || mode_ == Mode::Message) {
    AccessNode s;
    s.role = Role::Status;
    s.live = Live::Polite;
    if (mode_ == Mode::Running) {
      s.label = running_label_ + ": running";
      s.busy = true;
    } else {
      s.label = message_;
      if (message_code_) s.description = *message_code_;
    }
    d.children.push_back(std::move(s));
  }
  return d;
}

bool CommandPalette::perform_semantic_action(Runtime& runtime, std::string_view id,
                                             const SemanticAction& action) {
  if (mode_ == Mode::Closed || id.substr(0, kWidgetId.size()) != kWidgetId) return false;
  if (id == kFieldId && (mode_ == Mode::Search || mode_ == Mode::Input)) {
    if (const std::string* v = action.value()) {
      set_field_text(runtime, *v);
      return true;
    }
    // The field already holds the focus in these two modes, so a focus request succeeds without
    // changing anything.
    return action.is(ActionKind::Focus);
  }
  if (id.substr(0, kEntryPrefix.size()) == kEntryPrefix &&
      (mode_ == Mode::Search || mode_ == Mode::Actions)) {
    std::string_view n = id.substr(kEntryPrefix.size());
    size_t i = 0;
    for (char ch : n) {
      // i is checked before it is multiplied, so a long run of digits is turned away before it can
      // overflow. With 3 entries, "125" reaches 12 and fails at the last digit, while "12" passes
      // the loop and is caught by the range check after it.
      if (ch < '0' || ch > '9' || i > entries_.size()) return false;
      i = i * 10 + static_cast<size_t>(ch - '0');
    }
    if (n.empty() || i >= entries_.size()) return false;
    // The row is selected first because activate works on selected_. A focus request stops there,
    // so moving through the list with a screen reader runs nothing.
    select(i);
    if (action.is(ActionKind::Activate)) activate(runtime);
    return action.is(ActionKind::Activate) || action.is(ActionKind::Focus);
  }
  if (mode_ == Mode::Confirm && action.is(ActionKind::Activate)) {
    if (id == kConfirmId) {
      execute(runtime);
      return true;
    }
    if (id == kCancelId) {
      leave_confirm(runtime);
      return true;
    }
  }
  return false;
}

}  // namespace brem_ui
