// SDL events as the window turns them into the toolkit's events.
#include <gtest/gtest.h>

#include <cstring>

#include "input_translator.hpp"

using namespace brem_ui;
using brem_ui::detail::InputTranslator;
using brem_ui::detail::key_of;

namespace {
// Returns a marker string when the key is missing or isn't a character, so a wrong mapping shows
// up as a readable text mismatch instead of dereferencing an empty result.
std::string chr(SDL_Keycode sym, Uint16 mod) {
  auto k = key_of(sym, mod);
  if (!k || !k->character()) return "<not a character>";
  return *k->character();
}

// The event starts zeroed, so `repeat` stays 0 unless a test sets it afterwards.
SDL_Event key_event(Uint32 type, SDL_Keycode sym, Uint16 mod) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}
}  // namespace

// Control and Super leave the text alone, while Shift and Caps Lock cancel out on letters: Caps
// gives "N", Caps with Shift gives "n". Caps Lock does not touch digits, so 1 stays "1" where
// Shift makes it "!".
TEST(SdlInput, CharacterKeysKeepTheirCharacterUnderControlAndSuper) {
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    const char* text;
  } cases[] = {
      {SDLK_n, KMOD_NONE, "n"},
      {SDLK_n, KMOD_LCTRL, "n"},
      {SDLK_n, KMOD_LGUI, "n"},
      {SDLK_n, KMOD_LCTRL | KMOD_LSHIFT, "N"},
      {SDLK_n, KMOD_CAPS, "N"},
      {SDLK_n, KMOD_CAPS | KMOD_RSHIFT, "n"},
      {SDLK_SPACE, KMOD_NONE, " "},
      {SDLK_SPACE, KMOD_LCTRL, " "},
      {SDLK_1, KMOD_LSHIFT, "!"},
      {SDLK_SLASH, KMOD_RSHIFT, "?"},
      {SDLK_1, KMOD_CAPS, "1"},
      {SDLK_KP_7, KMOD_NONE, "7"},
      {0xE9 /* é */, KMOD_LSHIFT, "\u00C9"},
  };
  for (auto& c : cases) EXPECT_EQ(chr(c.sym, c.mod), c.text) << c.sym << " mod " << c.mod;
}

TEST(SdlInput, NamedKeysAndModifierKeys) {
  struct Case {
    SDL_Keycode sym;
    NamedKey key;
  } cases[] = {{SDLK_RETURN, NamedKey::Enter},
               {SDLK_KP_ENTER, NamedKey::Enter},
               {SDLK_ESCAPE, NamedKey::Escape},
               {SDLK_UP, NamedKey::ArrowUp},
               {SDLK_DOWN, NamedKey::ArrowDown},
               {SDLK_HOME, NamedKey::Home},
               {SDLK_APPLICATION, NamedKey::ContextMenu},
               {SDLK_TAB, NamedKey::Tab},
               {SDLK_F5, NamedKey::F5},
               {SDLK_PRINTSCREEN, NamedKey::Other}};
  for (auto& c : cases) {
    // Each lookup holds Control, which must not change which named key comes back. Print Screen
    // still yields a key, `Other`, rather than an empty result.
    auto k = key_of(c.sym, KMOD_LCTRL);
    ASSERT_TRUE(k) << c.sym;
    EXPECT_TRUE(k->is(c.key)) << c.sym;
  }
  // Modifier keys yield no key at all; pressing one reaches the toolkit as `ModifiersChanged`, as
  // the translator shows below.
  EXPECT_FALSE(key_of(SDLK_LSHIFT, KMOD_LSHIFT));
  EXPECT_FALSE(key_of(SDLK_CAPSLOCK, KMOD_CAPS));

  InputTranslator t;
  auto ev = t.translate(key_event(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL));
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(std::get<ModifiersChanged>(ev[0]).modifiers.control);
  ev = t.translate(key_event(SDL_KEYDOWN, SDLK_RETURN, KMOD_LCTRL));
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(std::get<KeyEvent>(ev[0]).pressed());
  // The translator keeps the modifier state between calls, and Control alone satisfies
  // `command()`.
  EXPECT_TRUE(t.modifiers().command());
  ev = t.translate(key_event(SDL_KEYUP, SDLK_RETURN, KMOD_LCTRL));
  EXPECT_FALSE(std::get<KeyEvent>(ev[0]).pressed());
}

// A held key: SDL sends its first press with repeat 0, then presses with
// repeat set until the release, and the window must tell them apart.
TEST(SdlInput, AHeldKeyRepeatsWithTheFlagSet) {
  InputTranslator t;
  struct Case {
    Uint32 type;
    Uint8 repeat;
    bool pressed;
  };
  for (const Case& c : {Case{SDL_KEYDOWN, 0, true}, Case{SDL_KEYDOWN, 1, true},
                        Case{SDL_KEYDOWN, 1, true}, Case{SDL_KEYUP, 0, false}}) {
    SDL_Event e = key_event(c.type, SDLK_RETURN, KMOD_LCTRL);
    e.key.repeat = c.repeat;
    // This translator never saw Control go down, yet Return with `KMOD_LCTRL` must give exactly
    // one event, with no `ModifiersChanged` put before it. The vector is held in a local because
    // `key` below refers into it.
    const auto ev = t.translate(e);
    ASSERT_EQ(ev.size(), 1u);
    const KeyEvent& key = std::get<KeyEvent>(ev[0]);
    EXPECT_EQ(key.pressed(), c.pressed);
    EXPECT_EQ(key.repeat, c.repeat != 0);
    EXPECT_TRUE(key.key.is(NamedKey::Enter));
  }
}

TEST(SdlInput, PointerPositionsArePhysicalAndButtonsFollowAMove) {
  InputTranslator t;
  // SDL's coordinates are multiplied by the ratio, so (10, 20) becomes (20, 40).
  t.set_pixel_ratio(2);
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.x = 10;
  m.motion.y = 20;
  auto ev = t.translate(m);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(std::get<PointerMoved>(ev[0]).position, (Point{20, 40}));

  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.button = SDL_BUTTON_RIGHT;
  b.button.x = 10;
  b.button.y = 20;
  ev = t.translate(b);
  ASSERT_EQ(ev.size(), 1u);  // same place: no extra move
  EXPECT_EQ(std::get<PointerInput>(ev[0]).button, PointerButton::Secondary);
  b.type = SDL_MOUSEBUTTONUP;
  b.button.button = SDL_BUTTON_LEFT;
  // Only x changes and y keeps the 20 from the press, so the move lands at (22, 40). The release
  // is reported even though no press of the left button came before it.
  b.button.x = 11;
  ev = t.translate(b);
  ASSERT_EQ(ev.size(), 2u);  // the pointer moved since: a move first
  EXPECT_EQ(std::get<PointerMoved>(ev[0]).position, (Point{22, 40}));
  EXPECT_FALSE(std::get<PointerInput>(ev[1]).pressed());
  EXPECT_EQ(std::get<PointerInput>(ev[1]).button, PointerButton::Primary);
}

TEST(SdlInput, WheelTextAndFocus) {
  InputTranslator t;
  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  // Only the precise fields are filled and the whole-step `x` and `y` stay 0, so the expected
  // deltas can come from nowhere else. The horizontal one changes sign: 0.5 becomes -0.5.
  w.wheel.preciseX = 0.5f;
  w.wheel.preciseY = 1.0f;
  w.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  auto ev = t.translate(w);
  auto d = std::get<LineDelta>(std::get<Wheel>(ev[0]).delta);
  EXPECT_EQ(d.y, 1.0);   // away from the user: reveal what is above
  EXPECT_EQ(d.x, -0.5);  // tilted right: reveal what is on the right
  // A flipped direction negates the delta, so the same 1.0 now gives -1.0.
  w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  d = std::get<LineDelta>(std::get<Wheel>(t.translate(w)[0]).delta);
  EXPECT_EQ(d.y, -1.0);

  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "\xC3\xA9x");
  EXPECT_EQ(std::get<TextEvent>(t.translate(text)[0]).text, "\u00E9x");
  // The byte 0xFF can't occur in UTF-8; it becomes U+FFFD and the valid "a" before it is kept.
  std::strcpy(text.text.text, "a\xFF");
  EXPECT_EQ(std::get<TextEvent>(t.translate(text)[0]).text, "a\uFFFD");

  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  std::strcpy(edit.edit.text, "\xE3\x81\x8B\xE3\x81\x8B");  // two 3-byte characters
  // SDL counts the selection in characters, the toolkit's cursor in bytes: start 1 is byte 3, and
  // the end, 1 + 1 = 2 characters, is byte 6.
  edit.edit.start = 1;
  edit.edit.length = 1;
  auto pre = std::get<PreeditEvent>(t.translate(edit)[0]);
  EXPECT_EQ(pre.cursor, (std::pair<size_t, size_t>{3, 6}));

  SDL_Event f{};
  f.type = SDL_WINDOWEVENT;
  f.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  EXPECT_FALSE(std::get<FocusChanged>(t.translate(f)[0]).focused);
  // Window events share one type, so the `event` field alone decides between a focus change and
  // the pointer leaving.
  f.window.event = SDL_WINDOWEVENT_LEAVE;
  EXPECT_TRUE(std::holds_alternative<PointerLeft>(t.translate(f)[0]));
  // An event the toolkit has no use for gives an empty vector, so a caller can't assume a first
  // element.
  SDL_Event other{};
  other.type = SDL_KEYMAPCHANGED;
  EXPECT_TRUE(t.translate(other).empty());
}
