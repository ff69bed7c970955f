// The toolkit's own save dialog, drawn in the window when no desktop dialog
// program is available: a card with a path field prefilled with the
// suggested name in the user's home folder, Cancel and the accept button.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "brem_ui/core/runtime.hpp"
#include "brem_ui/services/portal.hpp"

namespace brem_ui {

class SavePrompt : public FrameService {
 public:
  SavePrompt();
  ~SavePrompt() override;

  // The backend whose requests this prompt shows (install it with PortalService).
  std::shared_ptr<portal::Backend> backend() const;

  bool is_open() const { return active_ != nullptr; }
  // The request shown, its path text and where the caret is (a byte offset).
  const PickRequest* request() const;
  const std::string& path_text() const { return text_; }
  size_t caret() const { return caret_; }
  void set_path_text(std::string text);

  // Answers the request shown: the path in the field (a leading "~/" means
  // the home folder), or cancelled.
  void accept();
  void cancel();

  bool handle_event(Runtime& runtime, const Event& event, const Modifiers& modifiers) override;
  void poll(Runtime& runtime) override;
  void draw_overlay(Runtime& runtime, Scene& scene, const Affine& transform) override;
  std::optional<AccessNode> accessibility(const Runtime& runtime) const override;
  bool perform_semantic_action(Runtime& runtime, std::string_view id,
                               const SemanticAction& action) override;
  std::optional<TextInputKind> text_input_kind(const Runtime&) const override;

 private:
  struct Queue;
  struct Active;
  void answer(std::optional<PickAnswer> answer);

  std::shared_ptr<Queue> queue_;
  std::unique_ptr<Active> active_;  // the request shown
  std::string text_;
  size_t caret_ = 0;
  Point pointer_;
  Rect card_, field_, cancel_, accept_;
};

}  // namespace brem_ui
