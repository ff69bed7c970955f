// Messages from the toolkit to the person at the window (the saved document
// could not be read and was kept aside, saving it failed), shown at the foot
// of the window until dismissed or withdrawn. One shows at a time; later ones
// wait.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "brem_ui/core/runtime.hpp"

namespace brem_ui {

class NoticeBar : public FrameService {
 public:
  enum class Tone : uint8_t { Info, Error };
  struct Notice {
    std::string text;
    Tone tone = Tone::Info;
  };

  void post(std::string text, Tone tone);
  // Takes back a notice that no longer holds, shown or waiting.
  void withdraw(std::string_view text);
  // The notice shown, if any.
  const Notice* current() const { return notices_.empty() ? nullptr : &notices_.front(); }
  size_t count() const { return notices_.size(); }
  void dismiss();

  // Only a press on the close button is taken; everything else goes on.
  bool handle_event(Runtime& runtime, const Event& event, const Modifiers& modifiers) override;
  void draw_overlay(Runtime& runtime, Scene& scene, const Affine& transform) override;
  std::optional<AccessNode> accessibility(const Runtime& runtime) const override;
  bool perform_semantic_action(Runtime& runtime, std::string_view id,
                               const SemanticAction& action) override;

 private:
  std::deque<Notice> notices_;
  Point pointer_;
  Rect close_;
};

}  // namespace brem_ui
