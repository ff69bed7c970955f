// A flap: a side panel that is either docked beside the content (and
// squeezes it) or slides over it, moved by one animated progress value.
// The owner animates `progress` towards 0 (hidden) or 1 (shown); the flap
// only says how much of the panel to show.
#pragma once

#include <optional>

namespace brem_ui {

struct FlapState {
  // 0 hidden … 1 fully shown, as animated by the owner.
  double progress = 1.0;
  // The user's explicit choice; none means automatic.
  std::optional<bool> override_open;
  // The width class of the last layout; none before the first.
  std::optional<bool> was_narrow;
  // Whether the panel opens by itself when the window is wide.
  bool auto_open = true;

  // The docked panel's visible fraction of its width: 0 hidden, 1 full.
  double reveal() const;
  // The sliding panel's position: 0 fully off-screen, 1 fully in.
  double slide() const;
};

}  // namespace brem_ui
