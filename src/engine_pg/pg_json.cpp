/*
 * Validates JSON text and rewrites it without the whitespace between tokens. Minifier makes one
 * pass with a state machine: run handles structure and the stack of open containers, while scalar,
 * number and string consume tokens and advance the shared index i_. Output is appended as input is
 * accepted, so a failure can leave partial text in the caller's string. The jsonb entry point
 * strips the version byte and then follows the same path as json.
 */
#include "engine_pg/pg_json.hpp"

#include <vector>

#include "brem/json_string.hpp"
#include "brem/utf8.hpp"

namespace cobble {
namespace {

brem::Unexpected<std::string> fail(const char* what) {
  return brem::unexpected(std::string(what));
}

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

class Minifier {
 public:
  // Keeps a reference and a view, so both the output and the input must outlive the object.
  Minifier(std::string& out, std::string_view s) : out_(out), s_(s) {}

  brem::Expected<void, std::string> run() {
    if (!brem::utf8::valid(s_)) return fail("JSON text is not valid UTF-8");
    // An explicit stack instead of recursion: nesting depth is the input's to choose.
    enum class St { Value, ArrayFirst, ObjectFirst, Key, Colon, After };
    // Holds the opening character of each container not yet closed; its top decides which closer
    // fits and what follows a comma. For {"a": [1, 2]} it grows to two entries, and the output is
    // {"a":[1,2]}.
    std::vector<char> stack;
    St st = St::Value;
    for (;;) {
      while (i_ < s_.size() && is_ws(s_[i_])) ++i_;
      // Handled ahead of the switch because this is the one state where the end of input can be
      // valid, and then only with no container open.
      if (st == St::After) {
        if (stack.empty()) {
          if (i_ != s_.size()) return fail("trailing characters after JSON value");
          return {};
        }
        if (i_ == s_.size()) return fail("unexpected end of JSON");
        const char c = s_[i_];
        const char close = stack.back() == '{' ? '}' : ']';
        if (c == ',') {
          out_.push_back(',');
          ++i_;
          // A comma leads to Key or Value, not to the First states that accept a closer, so [1,]
          // and {"a":1,} are rejected.
          st = stack.back() == '{' ? St::Key : St::Value;
        } else if (c == close) {
          out_.push_back(close);
          ++i_;
          // The state stays After, since a closed container is itself a finished value. That lets
          // a run of closers such as ]] unwind one level per pass.
          stack.pop_back();
        } else {
          return fail("expected ',' or the end of a JSON container");
        }
        continue;
      }
      if (i_ == s_.size()) return fail("unexpected end of JSON");
      const char c = s_[i_];
      switch (st) {
        // An empty array may close here; otherwise the character must start a value, as in the
        // Value state.
        case St::ArrayFirst:
          if (c == ']') {
            out_.push_back(']');
            ++i_;
            stack.pop_back();
            st = St::After;
            continue;
          }
          [[fallthrough]];
        case St::Value:
          if (c == '{' || c == '[') {
            out_.push_back(c);
            ++i_;
            stack.push_back(c);
            st = c == '{' ? St::ObjectFirst : St::ArrayFirst;
            continue;
          }
          if (auto r = scalar(); !r) return r;
          st = St::After;
          continue;
        case St::ObjectFirst:
          if (c == '}') {
            out_.push_back('}');
            ++i_;
            stack.pop_back();
            st = St::After;
            continue;
          }
          [[fallthrough]];
        case St::Key:
          if (c != '"') return fail("expected a JSON object key");
          if (auto r = string(); !r) return r;
          st = St::Colon;
          continue;
        case St::Colon:
          if (c != ':') return fail("expected ':' in a JSON object");
          out_.push_back(':');
          ++i_;
          st = St::Value;
          continue;
        case St::After:
          break;
      }
    }
  }

 private:
  brem::Expected<void, std::string> scalar() {
    const char c = s_[i_];
    if (c == '"') return string();
    if (c == '-' || is_digit(c)) return number();
    // Matching by prefix is enough: for "truex" the literal is copied, and the leftover x then
    // fails in the After state. substr stops at the end of the input, so a cut-off literal
    // compares unequal.
    for (std::string_view lit :
         {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (s_.substr(i_, lit.size()) == lit) {
        out_ += lit;
        i_ += lit.size();
        return {};
      }
    }
    return fail("unexpected character in JSON");
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, copied unchanged.
  brem::Expected<void, std::string> number() {
    const size_t start = i_;
    auto digits = [&] {
      const size_t from = i_;
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
      return i_ - from;
    };
    if (s_[i_] == '-') ++i_;
    // A leading zero ends the integer part, so 01 leaves the 1 behind for the After state to
    // reject. A lone minus sign reaches digits(), which finds none and fails.
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (digits() == 0) {
      return fail("invalid JSON number");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (digits() == 0) return fail("invalid JSON number");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (digits() == 0) return fail("invalid JSON number");
    }
    // Copying the source text avoids any rounding or range limit: 1.0 and 1e400 come out as
    // written.
    out_ += s_.substr(start, i_ - start);
    return {};
  }

  // Decoded and written again, so every string comes out in the writer's escapes.
  brem::Expected<void, std::string> string() {
    // The buffer is reused between strings, so it must be emptied before the next one is decoded.
    // The state machine then relies on read_string leaving i_ past the closing quote.
    scratch_.clear();
    auto read = brem::json::read_string(s_, i_, scratch_);
    if (!read) {
      switch (read.error().error) {
        case brem::json::StringError::Unterminated:
          return fail("unterminated JSON string");
        case brem::json::StringError::TruncatedEscape:
          return fail("truncated JSON escape");
        case brem::json::StringError::ControlCharacter:
          return fail("control character in JSON string");
        case brem::json::StringError::InvalidEscape:
          return fail("invalid JSON escape");
        case brem::json::StringError::LoneHighSurrogate:
          return fail("lone high surrogate in JSON string");
        case brem::json::StringError::LoneLowSurrogate:
          return fail("lone low surrogate in JSON string");
        case brem::json::StringError::InvalidUtf8:
          // Leaves the switch for the shared failure below, which gives the same text as the check
          // at the start of run.
          break;
      }
      return fail("JSON text is not valid UTF-8");
    }
    append_json_string(out_, scratch_);
    return {};
  }

  std::string& out_;
  std::string_view s_;
  size_t i_ = 0;
  std::string scratch_;
};

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  brem::json::append_string(out, text);
}

brem::Expected<void, std::string> append_minified_json(std::string& out, std::string_view json) {
  return Minifier(out, json).run();
}

brem::Expected<std::string, std::string> pg_json_text(std::string_view raw) {
  std::string out;
  // The partial output of a failed run stays in the local string and is dropped with it.
  if (auto r = append_minified_json(out, raw); !r) return brem::unexpected(std::move(r).error());
  return out;
}

brem::Expected<std::string, std::string> pg_jsonb_text(std::string_view raw) {
  // The empty test comes first because both raw[0] and the substr(1) below need a byte to be
  // there.
  if (raw.empty() || raw[0] != 1) return fail("unsupported jsonb version");
  return pg_json_text(raw.substr(1));
}

}  // namespace cobble
