// SDL2 events turned into the toolkit's events. Kept apart from the window
// loop so the mapping can be tested with synthetic SDL events.
#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "brem_ui/core/event.hpp"

namespace brem_ui::detail {

Modifiers modifiers_of(Uint16 sdl_mod);

// The toolkit key of an SDL key symbol with the modifiers held: a named key,
// or the character the key gives with Shift (and Caps Lock) applied. Keys
// that are only modifiers answer none.
std::optional<Key> key_of(SDL_Keycode sym, Uint16 sdl_mod);

class InputTranslator {
 public:
  // Physical pixels per SDL window coordinate (1 on X11, 2 on a Retina Mac).
  void set_pixel_ratio(double ratio) { ratio_ = ratio > 0 ? ratio : 1.0; }
  // The events `e` stands for, in order (often none, sometimes two: a
  // pointer move before a button whose position changed).
  std::vector<Event> translate(const SDL_Event& e);
  Modifiers modifiers() const { return mods_; }

 private:
  double ratio_ = 1.0;
  Modifiers mods_;
  std::optional<Point> pointer_;
};

}  // namespace brem_ui::detail
