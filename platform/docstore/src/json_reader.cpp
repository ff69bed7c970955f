/*
 * Reads JSON by recursive descent in one forward pass: value() looks at the first byte and hands
 * over to the reader for that kind, and object() and array() call value() again for what they
 * hold. The methods share one position, i_, and on success leave it just past what they took. A
 * failure records its message and position, then returns false up through the callers. Checking
 * runs the same code with a null tree pointer, which is what keeps its errors identical to those
 * of building.
 */
#include "json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "brem/json_string.hpp"

namespace docstore {
namespace {

// Far deeper than any saved document nests (a few arrays per object level,
// at most kMaxDepth levels), shallow enough for the stack.
constexpr int kMaxNesting = 2048;

// Builds the tree, or only checks the text when given no tree to build.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool document(nlohmann::json* out) {
    // The skipped mark still counts in reported byte positions, since i_ indexes the whole text.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
    space();
    if (!value(out, 0)) return false;
    space();
    if (i_ != s_.size()) return fail("unexpected text after the value");
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what) {
    // The position is wherever i_ stands now, so a caller that knows a better place moves i_ there
    // first, as string() does.
    if (error_.empty()) error_ = what + " at byte " + std::to_string(i_);
    return false;
  }
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  // What follows the word is left to the caller: "truex" passes here and fails where a comma, a
  // closing bracket or the end is expected.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return fail("invalid literal");
    i_ += word.size();
    return true;
  }

  bool value(nlohmann::json* out, int depth) {
    // The outermost value has depth 0, so 2049 nested arrays pass if the innermost is empty; an
    // element inside it would be at depth 2049 and fail.
    if (depth > kMaxNesting) return fail("nesting too deep");
    if (i_ >= s_.size()) return fail("unexpected end of input");
    switch (s_[i_]) {
      case '{':
        return object(out, depth);
      case '[':
        return array(out, depth);
      case '"': {
        // Even when only checking, the string is decoded, because that is how bad escapes and
        // invalid UTF-8 are found.
        if (!out) return string(scratch_);
        std::string str;
        if (!string(str)) return false;
        *out = std::move(str);
        return true;
      }
      case 't':
        if (out) *out = true;
        return literal("true");
      case 'f':
        if (out) *out = false;
        return literal("false");
      case 'n':
        if (out) *out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  bool object(nlohmann::json* out, int depth) {
    ++i_;
    if (out) *out = nlohmann::json::object();
    space();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      space();
      if (i_ >= s_.size() || s_[i_] != '"') return fail("expected a key");
      std::string key;
      if (!string(out ? key : scratch_)) return false;
      space();
      if (i_ >= s_.size() || s_[i_] != ':') return fail("expected ':'");
      ++i_;
      space();
      // A repeated key gets the existing member back and overwrites it, so {"a":1,"a":2} ends with
      // a = 2.
      if (!value(out ? &(*out)[std::move(key)] : nullptr, depth + 1)) return false;
      space();
      if (i_ < s_.size() && s_[i_] == ',') {
        // The next round insists on a key, so a trailing comma as in {"a":1,} is an error.
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  bool array(nlohmann::json* out, int depth) {
    ++i_;
    if (out) *out = nlohmann::json::array();
    space();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      space();
      // The element is built in place over this null. The pointer to it stays good because nothing
      // else is appended to this array until value() returns.
      if (out) out->push_back(nullptr);
      if (!value(out ? &out->back() : nullptr, depth + 1)) return false;
      space();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  // A string from its opening quote, written once into a string sized by
  // its raw length (escapes only shorten it).
  bool string(std::string& out) {
    // A backslash is stepped over with the byte after it, so an escaped quote does not end the
    // scan. For "a\"b" the raw length is 4 and the decoded one 3.
    size_t end = i_ + 1;
    while (end < s_.size() && s_[end] != '"') end += s_[end] == '\\' ? 2 : 1;
    // A backslash as the last byte carries end one past the text, hence the min.
    size_t raw = std::min(end, s_.size()) - i_ - 1;
    out.clear();
    // A long string is a text about to be edited: room for an eighth more
    // now saves copying all of it at the first keystroke.
    out.reserve(raw < 65536 ? raw : raw + raw / 8);
    size_t at = i_;
    auto read = brem::json::read_string(s_, at, out);
    if (!read) {
      i_ = read.error().at;
      return fail(string_error(read.error().error));
    }
    i_ = at;
    return true;
  }

  static const char* string_error(brem::json::StringError e) {
    using E = brem::json::StringError;
    switch (e) {
      case E::Unterminated:
        return "unterminated string";
      case E::TruncatedEscape:
        return "truncated escape";
      case E::ControlCharacter:
        return "control character in a string";
      case E::InvalidEscape:
        return "invalid escape";
      case E::LoneHighSurrogate:
        return "a high surrogate without its low one";
      case E::LoneLowSurrogate:
        return "a low surrogate alone";
      case E::InvalidUtf8:
        return "invalid UTF-8";
    }
    return "invalid string";
  }

  bool number(nlohmann::json* out) {
    size_t start = i_;
    auto digits = [&] {
      size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ > from;
    };
    bool negative = i_ < s_.size() && s_[i_] == '-';
    if (negative) ++i_;
    // A leading zero stands alone: in "01" the 1 is left over, and the caller rejects it.
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return fail("invalid value");
    }
    bool integral = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      integral = false;
      if (!digits()) return fail("invalid number");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      integral = false;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return fail("invalid number");
    }
    const char* b = s_.data() + start;
    const char* e = s_.data() + i_;
    // An integer too large for 64 bits falls through to the double below: 18446744073709551615
    // stays unsigned, 18446744073709551616 becomes floating point.
    if (integral) {
      if (negative) {
        int64_t v;
        if (std::from_chars(b, e, v).ec == std::errc()) {
          if (out) *out = v;
          return true;
        }
      } else {
        uint64_t v;
        if (std::from_chars(b, e, v).ec == std::errc()) {
          if (out) *out = v;
          return true;
        }
      }
    }
    double d = 0;
    // The conversion also runs when only checking, so that 1e400 fails there too.
    if (std::from_chars(b, e, d).ec != std::errc()) return fail("number out of range");
    if (out) *out = d;
    return true;
  }

  // Only a view: the text must outlive the reader.
  std::string_view s_;
  size_t i_ = 0;
  std::string error_;
  std::string scratch_;  // strings read only to be checked
};

}  // namespace

brem::Expected<nlohmann::json, std::string> read_json(std::string_view text) {
  Reader r(text);
  nlohmann::json out;
  if (!r.document(&out)) return brem::unexpected(r.error());
  return out;
}

// Document::load runs this before Loader, whose Cursor relies on the syntax being valid and checks
// only the document's shape.
brem::Expected<void, std::string> check_json(std::string_view text) {
  Reader r(text);
  if (!r.document(nullptr)) return brem::unexpected(r.error());
  return {};
}

}  // namespace docstore
