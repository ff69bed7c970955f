/*
 * Shows a modal "Save as" card for requests that arrive on other threads, one at a time. A dialog
 * thread calls Queue::run, which queues the request with a Slot and sleeps; poll later takes the
 * front request into active_, events edit text_ and caret_, and accept or cancel passes the result
 * through answer, which fills the Slot and wakes the sleeper. The queue's mutex guards the items,
 * the shut flag and the slots, while the prompt's own fields are used without it.
 */
#include "brem_ui/services/save_prompt.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "brem_ui/core/wake.hpp"
#include "brem_ui/render/paint.hpp"
#include "overlay_kit.hpp"

namespace brem_ui {

namespace {
// Carries one answer back to the waiting thread. Both sides share ownership, so it lives on
// whichever lets go first, and done tells an answer given from none yet.
struct Slot {
  bool done = false;
  std::optional<PickAnswer> answer;
};

constexpr double kCardWidth = 480, kCardHeight = 212;
constexpr std::string_view kPathId = "brem.save-prompt.path";
constexpr std::string_view kAcceptId = "brem.save-prompt.accept";
constexpr std::string_view kCancelId = "brem.save-prompt.cancel";
}  // namespace

// Requests wait here, each on its dialog thread, until the window answers.
struct SavePrompt::Queue : portal::Backend {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::pair<PickRequest, std::shared_ptr<Slot>>> items;
  bool shut = false;

  std::optional<PickAnswer> run(const PickRequest& request) override {
    auto slot = std::make_shared<Slot>();
    {
      std::unique_lock lock(mu);
      // Tested under the same lock as the push, so no request can slip in after shut_down has
      // cleared the queue and then wait.
      if (shut) return std::nullopt;
      items.emplace_back(request, slot);
    }
    // The request is queued before the wake, so the poll that follows can find it.
    wake();
    std::unique_lock lock(mu);
    // The predicate covers an answer that arrives before the wait begins as well as wakeups meant
    // for another request.
    cv.wait(lock, [&] { return slot->done || shut; });
    // An answer already given is still delivered after a shutdown; only unanswered requests return
    // nothing.
    if (!slot->done) return std::nullopt;
    return std::move(slot->answer);
  }

  void shut_down() override {
    {
      std::lock_guard lock(mu);
      shut = true;
      items.clear();
    }
    cv.notify_all();
  }
};

struct SavePrompt::Active {
  PickRequest request;
  std::shared_ptr<Slot> slot;
};

SavePrompt::SavePrompt() : queue_(std::make_shared<Queue>()) {}

SavePrompt::~SavePrompt() {
  // Whoever holds backend() keeps the queue alive beyond the prompt, so it must be shut here:
  // waiting threads return, and later calls to run return at once.
  queue_->shut_down();
}

std::shared_ptr<portal::Backend> SavePrompt::backend() const {
  return queue_;
}

const PickRequest* SavePrompt::request() const {
  return active_ ? &active_->request : nullptr;
}

void SavePrompt::set_path_text(std::string text) {
  text_ = std::move(text);
  caret_ = text_.size();
}

void SavePrompt::answer(std::optional<PickAnswer> a) {
  if (!active_) return;
  // The slot is held locally because resetting active_ destroys the Active that owned the other
  // reference.
  std::shared_ptr<Slot> slot = active_->slot;
  active_.reset();
  {
    std::lock_guard lock(queue_->mu);
    slot->answer = std::move(a);
    slot->done = true;
  }
  // All waiting threads share one condition variable and each tests its own slot, so waking just
  // one could pick the wrong thread and leave the answered one asleep.
  queue_->cv.notify_all();
}

void SavePrompt::accept() {
  std::string t = text_;
  // Only a leading "~/" is expanded: "~/a.txt" becomes a.txt in the home folder, while
  // "~bob/a.txt" stays as typed.
  if (t.rfind("~/", 0) == 0) t = (portal::home_folder() / t.substr(2)).string();
  if (t.empty() || t == "~") return;  // nothing to save to yet
  answer(std::filesystem::path(t));
}

void SavePrompt::cancel() {
  answer(PickCancelled{});
}

void SavePrompt::poll(Runtime&) {
  // A request on screen is never replaced; later ones stay queued until answer clears active_.
  if (active_) return;
  std::lock_guard lock(queue_->mu);
  if (queue_->items.empty()) return;
  auto [request, slot] = std::move(queue_->items.front());
  queue_->items.pop_front();
  // The name is read before the request is moved into active_ below.
  text_ = (portal::home_folder() / request.suggested_name()).string();
  caret_ = text_.size();
  active_ = std::make_unique<Active>(Active{std::move(request), std::move(slot)});
}

bool SavePrompt::handle_event(Runtime& runtime, const Event& event, const Modifiers& mods) {
  if (!active_) return false;
  // Editing works on a copy, so each branch that changes it must write both text and caret back;
  // field_box needs the pair to match.
  detail::LineEdit edit{text_, caret_};
  if (auto* k = std::get_if<KeyEvent>(&event)) {
    if (k->pressed()) {
      if (k->key.is(NamedKey::Enter)) {
        accept();
      } else if (k->key.is(NamedKey::Escape)) {
        cancel();
      } else if (edit.key(*k, mods, &runtime.clipboard())) {
        text_ = edit.text;
        caret_ = edit.caret;
      }
    }
  } else if (auto* t = std::get_if<TextEvent>(&event)) {
    edit.insert(t->text);
    text_ = edit.text;
    caret_ = edit.caret;
  } else if (auto* m = std::get_if<PointerMoved>(&event)) {
    double s = runtime.scale_factor();
    pointer_ = {m->position.x / s, m->position.y / s};
  } else if (auto* b = std::get_if<PointerInput>(&event)) {
    if (b->pressed() && b->button == PointerButton::Primary) {
      if (accept_.contains(pointer_))
        accept();
      else if (cancel_.contains(pointer_))
        cancel();
    }
  }
  // Modal: nothing reaches the window while the prompt shows.
  return true;
}

void SavePrompt::draw_overlay(Runtime& runtime, Scene& scene, const Affine& t) {
  if (!active_) return;
  const Theme& theme = runtime.theme();
  const Colors& c = theme.colors;
  TextRenderer& text = runtime.text();
  Size win = runtime.window_size();
  // Dividing by 2.6 sets the card above the middle: a window 732 high leaves 520 spare, so the top
  // is at 200 instead of 260.
  const detail::CardPlace place =
      detail::card_place(win, kCardWidth, 240, (win.height - kCardHeight) / 2.6);
  const double w = place.width, x0 = place.x0, y0 = place.y0;
  card_ = place.rect(kCardHeight);
  detail::modal_card(scene, t, win, theme, card_);

  const PickRequest& r = active_->request;
  double inner = w - 48;
  detail::text_at(scene, text, t, r.title().empty() ? "Save" : r.title(), c.ink, {x0 + 24, y0 + 20},
                  16, inner);
  detail::text_at(scene, text, t, "Save as", c.ink_muted, {x0 + 24, y0 + 58}, 12);
  field_ = Rect{x0 + 24, y0 + 78, x0 + w - 24, y0 + 112};
  detail::field_box(scene, t, text, theme, field_, detail::LineEdit{text_, caret_}, {}, 13);

  std::string hint;
  // Builds one line such as "Images (*.png *.jpg) · Text (*.txt)"; a filter without globs shows
  // its name alone.
  for (const FileFilter& f : r.filters()) {
    std::string globs;
    for (const auto& g : f.globs) globs += (globs.empty() ? "" : " ") + g;
    hint += (hint.empty() ? "" : " · ") + f.name + (globs.empty() ? "" : " (" + globs + ")");
  }
  if (!hint.empty())
    detail::text_at(scene, text, t, hint, c.ink_muted, {x0 + 24, y0 + 122}, 11.5, inner);

  double by = y0 + kCardHeight - 24 - 32;
  // Both button boxes are kept for handle_event's hit test, and cancel_ is placed from accept_, so
  // this order matters.
  accept_ = Rect{x0 + w - 24 - 112, by, x0 + w - 24, by + 32};
  cancel_ = Rect{accept_.x0 - 8 - 96, by, accept_.x0 - 8, by + 32};
  detail::button(scene, t, text, theme, cancel_, "Cancel", detail::ButtonLook::Secondary,
                 cancel_.contains(pointer_));
  detail::button(scene, t, text, theme, accept_,
                 r.accept_label().empty() ? "Save" : r.accept_label(), detail::ButtonLook::Primary,
                 accept_.contains(pointer_));
}

std::optional<AccessNode> SavePrompt::accessibility(const Runtime&) const {
  if (!active_) return std::nullopt;
  const PickRequest& r = active_->request;
  AccessNode d;
  d.role = Role::Dialog;
  d.label = r.title().empty() ? "Save" : r.title();
  d.modal = true;
  d.id = AccessId{"brem.save-prompt", std::nullopt};
  AccessNode field;
  field.role = Role::TextInput;
  field.label = "Save as";
  field.value = text_;
  // The field always reports focus, as key and text events go to it for as long as the prompt
  // shows.
  field.focusable = field.focused = true;
  field.id = AccessId{"brem.save-prompt", std::string(kPathId)};
  AccessNode cancel;
  cancel.role = Role::Button;
  cancel.label = "Cancel";
  cancel.focusable = true;
  cancel.id = AccessId{"brem.save-prompt", std::string(kCancelId)};
  AccessNode accept;
  accept.role = Role::Button;
  accept.label = r.accept_label().empty() ? "Save" : r.accept_label();
  accept.focusable = true;
  accept.id = AccessId{"brem.save-prompt", std::string(kAcceptId)};
  d.children = {std::move(field), std::move(cancel), std::move(accept)};
  return d;
}

bool SavePrompt::perform_semantic_action(Runtime&, std::string_view id, const SemanticAction& a) {
  if (!active_) return false;
  if (id == kPathId) {
    if (const std::string* v = a.value()) set_path_text(*v);
    // A Focus action succeeds without changing anything, because the field already has the focus.
    return a.value() || a.is(ActionKind::Focus);
  }
  if (id == kAcceptId && a.is(ActionKind::Activate)) {
    accept();
    return true;
  }
  if (id == kCancelId && a.is(ActionKind::Activate)) {
    cancel();
    return true;
  }
  return false;
}

std::optional<TextInputKind> SavePrompt::text_input_kind(const Runtime&) const {
  if (!active_) return std::nullopt;
  return TextInputKind::SingleLine;
}

}  // namespace brem_ui
