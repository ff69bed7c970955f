/*
 * Turns one SDL event at a time into zero or more toolkit events, tried first as a key, then as
 * text, pointer, wheel or window input. Key symbols pass through a fixed chain of lookups in which
 * the first match wins, while typed text takes its own path. The translator remembers the last
 * modifiers and pointer position between calls, so events must be fed in the order SDL delivers
 * them, and the pixel ratio must be current before pointer events are translated.
 */
#include "input_translator.hpp"

#include <cstring>
#include <string_view>

#include "brem/utf8.hpp"

namespace brem_ui::detail {

// Each mask covers the left and right key, so either side sets the flag. Caps Lock and Num Lock
// have no flag here, so toggling them alone does not count as a modifier change.
Modifiers modifiers_of(Uint16 m) {
  Modifiers out;
  out.shift = (m & KMOD_SHIFT) != 0;
  out.control = (m & KMOD_CTRL) != 0;
  out.alt = (m & KMOD_ALT) != 0;
  out.super = (m & KMOD_GUI) != 0;
  return out;
}

namespace {

// Tried before the character range test in key_of, because Return, Tab, Backspace, Escape and
// Delete have control codes as symbols and would otherwise come out as Other.
std::optional<NamedKey> named_of(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
      return NamedKey::Enter;
    case SDLK_TAB:
      return NamedKey::Tab;
    case SDLK_BACKSPACE:
      return NamedKey::Backspace;
    case SDLK_DELETE:
      return NamedKey::Delete;
    case SDLK_ESCAPE:
      return NamedKey::Escape;
    case SDLK_UP:
      return NamedKey::ArrowUp;
    case SDLK_DOWN:
      return NamedKey::ArrowDown;
    case SDLK_LEFT:
      return NamedKey::ArrowLeft;
    case SDLK_RIGHT:
      return NamedKey::ArrowRight;
    case SDLK_HOME:
      return NamedKey::Home;
    case SDLK_END:
      return NamedKey::End;
    case SDLK_PAGEUP:
      return NamedKey::PageUp;
    case SDLK_PAGEDOWN:
      return NamedKey::PageDown;
    case SDLK_INSERT:
      return NamedKey::Insert;
    case SDLK_APPLICATION:
    case SDLK_MENU:
      return NamedKey::ContextMenu;
    case SDLK_F1:
      return NamedKey::F1;
    case SDLK_F2:
      return NamedKey::F2;
    case SDLK_F3:
      return NamedKey::F3;
    case SDLK_F4:
      return NamedKey::F4;
    case SDLK_F5:
      return NamedKey::F5;
    case SDLK_F6:
      return NamedKey::F6;
    case SDLK_F7:
      return NamedKey::F7;
    case SDLK_F8:
      return NamedKey::F8;
    case SDLK_F9:
      return NamedKey::F9;
    case SDLK_F10:
      return NamedKey::F10;
    case SDLK_F11:
      return NamedKey::F11;
    case SDLK_F12:
      return NamedKey::F12;
    default:
      return std::nullopt;
  }
}

// Lock keys count as modifiers too: key_of answers none for them, so pressing one never yields a
// KeyEvent.
bool is_modifier_key(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// Keypad keys give their character (Num Lock on), like the main keys.
std::optional<char> keypad_char(SDL_Keycode sym) {
  // Keypad symbols carry SDL's scancode bit, so key_of must ask here before it turns symbols with
  // that bit into Other.
  switch (sym) {
    case SDLK_KP_0:
      return '0';
    case SDLK_KP_1:
      return '1';
    case SDLK_KP_2:
      return '2';
    case SDLK_KP_3:
      return '3';
    case SDLK_KP_4:
      return '4';
    case SDLK_KP_5:
      return '5';
    case SDLK_KP_6:
      return '6';
    case SDLK_KP_7:
      return '7';
    case SDLK_KP_8:
      return '8';
    case SDLK_KP_9:
      return '9';
    case SDLK_KP_PERIOD:
      return '.';
    case SDLK_KP_DIVIDE:
      return '/';
    case SDLK_KP_MULTIPLY:
      return '*';
    case SDLK_KP_MINUS:
      return '-';
    case SDLK_KP_PLUS:
      return '+';
    default:
      return std::nullopt;
  }
}

// Shift on the US layout's symbol keys. SDL key symbols name the unshifted
// key; the text a layout really produces arrives separately as TextEvents.
char32_t shifted(char32_t c) {
  // The two strings pair up by position and must keep equal length and order: ';' is at index 15
  // in the first, and index 15 of the second is ':'.
  static constexpr std::string_view from = "1234567890-=[]\\;',./`";
  static constexpr std::string_view to = "!@#$%^&*()_+{}|:\"<>?~";
  // Without this test the narrowing cast could hit a wrong entry: U+0131 would shrink to 0x31,
  // which is '1', and come back as '!'.
  if (c < 0x80) {
    size_t i = from.find(static_cast<char>(c));
    if (i != std::string_view::npos) return static_cast<char32_t>(to[i]);
  }
  return c;
}

// Capitals lie 32 below their small letters in both ranges: 'a' (97) gives 'A' (65), 0xE9 gives
// 0xC9. 0xF7 is the division sign, not a letter, and is left alone.
char32_t upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // Latin-1 lower-case letters (ÿ has no Latin-1 capital).
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  return c;
}

// Must accept exactly the ranges that upper converts. Other letters, such as Cyrillic ones, go to
// shifted instead, which returns them unchanged.
bool is_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

}  // namespace

std::optional<Key> key_of(SDL_Keycode sym, Uint16 mod) {
  if (auto n = named_of(sym)) return Key::named(*n);
  if (is_modifier_key(sym)) return std::nullopt;
  if (auto k = keypad_char(sym)) return Key::character(std::string(1, *k));
  if (sym == SDLK_SPACE) return Key::character(" ");
  // What is left without a printable character, or could not be encoded as UTF-8 (surrogates,
  // values past 0x10FFFF), still becomes a key, so its press and release are reported.
  if ((sym & SDLK_SCANCODE_MASK) || sym < 0x20 || sym == 0x7f || sym > 0x10FFFF ||
      (sym >= 0xD800 && sym <= 0xDFFF))
    return Key::named(NamedKey::Other);
  char32_t c = static_cast<char32_t>(sym);
  bool shift = (mod & KMOD_SHIFT) != 0;
  bool caps = (mod & KMOD_CAPS) != 0;
  if (is_letter(c)) {
    // Shift and Caps Lock cancel each other: 'a' with both held stays 'a'. Caps Lock does not
    // touch symbols, so '1' changes only with Shift.
    if (shift != caps) c = upper(c);
  } else if (shift) {
    c = shifted(c);
  }
  std::string s;
  brem::utf8::append(s, c);
  return Key::character(std::move(s));
}

std::vector<Event> InputTranslator::translate(const SDL_Event& e) {
  std::vector<Event> out;
  auto physical = [&](int x, int y) { return Point{x * ratio_, y * ratio_}; };
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      Modifiers before = mods_;
      // Stored before the key is looked up, so modifiers() already matches this event when the
      // caller queues the result.
      mods_ = modifiers_of(e.key.keysym.mod);
      auto key = key_of(e.key.keysym.sym, e.key.keysym.mod);
      if (!key) {
        // A modifier key: its event already carries the new state.
        if (mods_ != before) out.push_back(ModifiersChanged{mods_});
        break;
      }
      out.push_back(KeyEvent{*key,
                             e.type == SDL_KEYDOWN ? ElementState::Pressed : ElementState::Released,
                             e.key.repeat != 0});
      break;
    }
    case SDL_TEXTINPUT: {
      std::string text = brem::utf8::sanitize(e.text.text);
      if (!text.empty()) out.push_back(TextEvent{std::move(text)});
      break;
    }
    case SDL_TEXTEDITING: {
      std::string text = brem::utf8::sanitize(e.edit.text);
      // The text is copied, not moved, because the cursor offsets below are still measured on it.
      // A negative start leaves the cursor unset.
      PreeditEvent p{text, std::nullopt};
      if (e.edit.start >= 0) {
        // SDL counts characters; the toolkit's cursor is a byte range.
        auto byte_at = [&](int chars) {
          // Walks whole characters and stops at the end of the text, so a count that is too large
          // gives the text's size. In "éa", one character in is byte 2.
          size_t pos = 0;
          for (int i = 0; i < chars && pos < text.size(); ++i) brem::utf8::next(text, pos);
          return pos;
        };
        size_t b0 = byte_at(e.edit.start);
        // A negative length counts as zero, which makes both ends equal: a plain caret instead of
        // a range.
        size_t b1 = byte_at(e.edit.start + std::max(e.edit.length, 0));
        p.cursor = std::make_pair(b0, b1);
      }
      out.push_back(std::move(p));
      break;
    }
    case SDL_MOUSEMOTION: {
      Point p = physical(e.motion.x, e.motion.y);
      pointer_ = p;
      out.push_back(PointerMoved{p});
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      Point p = physical(e.button.x, e.button.y);
      // PointerInput carries no position, so a button at a new place, or the first one after the
      // pointer left, needs a move ahead of it.
      if (!pointer_ || *pointer_ != p) {
        pointer_ = p;
        out.push_back(PointerMoved{p});
      }
      PointerButton b = PointerButton::Other;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT:
          b = PointerButton::Primary;
          break;
        case SDL_BUTTON_RIGHT:
          b = PointerButton::Secondary;
          break;
        case SDL_BUTTON_MIDDLE:
          b = PointerButton::Middle;
          break;
        case SDL_BUTTON_X1:
          b = PointerButton::Back;
          break;
        case SDL_BUTTON_X2:
          b = PointerButton::Forward;
          break;
      }
      out.push_back(PointerInput{
          e.type == SDL_MOUSEBUTTONDOWN ? ElementState::Pressed : ElementState::Released, b});
      break;
    }
    case SDL_MOUSEWHEEL: {
      double x = e.wheel.preciseX, y = e.wheel.preciseY;
      // SDL reports reversed values when the system's scroll direction is flipped; negating both
      // axes undoes that.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        x = -x;
        y = -y;
      }
      // SDL: x > 0 scrolls right; the toolkit's positive x reveals the left.
      out.push_back(Wheel{LineDelta{-x, y}});
      break;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          out.push_back(FocusChanged{true});
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Keys released while another window has the focus may never be reported here, so held
          // modifiers are forgotten at once.
          mods_ = {};
          out.push_back(FocusChanged{false});
          break;
        case SDL_WINDOWEVENT_LEAVE:
          // Forgetting the position makes the next button event send a move first, even at the
          // same spot.
          pointer_.reset();
          out.push_back(PointerLeft{});
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return out;
}

}  // namespace brem_ui::detail
