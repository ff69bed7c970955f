/*
 * Converts payloads between JSON text and a Fields record, guided by an EnumSpec table, so that
 * nothing here depends on a concrete enumeration. For reading, read() runs a Reader that goes from
 * the outer object to the variant name, then to the variant's object or array form, and then field
 * by field. Its methods share one forward-moving cursor, and an error leaves them as a thrown
 * Failure that read() turns into an error value. For writing, write() and debug_text() walk the
 * same table and pick up values by position, so a Fields record must keep its values in the
 * table's field order.
 */
#include "actions/payload_json.hpp"

#include <cstdio>

#include "brem/json_string.hpp"

namespace cobble::payload {
namespace {

// Nesting allowed inside skipped members; deeper input is refused rather than
// walked, so a hostile payload cannot exhaust the stack.
constexpr int kMaxNesting = 128;

std::string plural_elements(size_t n) {
  return std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string expecting(const EnumSpec& e, const VariantSpec& v) {
  return "struct variant " + std::string(e.name) + "::" + std::string(v.name);
}

// For a variant with three fields this ends in "with 3 elements", and with one field in "with 1
// element"; it completes the invalid length error of the array form.
std::string expecting_array(const EnumSpec& e, const VariantSpec& v) {
  return expecting(e, v) + " with " + plural_elements(v.fields.size());
}

// The wording that follows "expected" in type errors. The return after the switch covers a value
// outside the enumerators.
std::string type_name(FieldType t) {
  switch (t) {
    case FieldType::Text:
      return "a string";
    case FieldType::OptionalText:
      return "a string or null";
    case FieldType::U32:
      return "u32";
    case FieldType::U64:
      return "u64";
  }
  return "a value";
}

// Thrown only inside this file, and caught by read().
struct Failure {
  // Already ends in the line and column, since fail_at() composes it; read() passes it on
  // unchanged.
  std::string message;
};

// A single-use reader over borrowed data: the spec and the text must outlive it. Value readers
// expect pos_ on the first character of the value, with whitespace already skipped, and leave it
// just past the last one.
class Reader {
 public:
  Reader(const EnumSpec& spec, std::string_view text) : spec_(spec), s_(text) {}

  Fields run() {
    ws();
    Fields out = read_enum();
    ws();
    // Whitespace after the object is accepted, but a second value or stray text makes the whole
    // payload fail even though the object itself was good.
    if (pos_ < s_.size()) fail("trailing characters");
    return out;
  }

 private:
  // --- errors ---

  [[noreturn]] void fail_at(size_t at, const std::string& message) {
    size_t line = 1, col = 1;
    for (size_t i = 0; i < at && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    throw Failure{message + " at line " + std::to_string(line) + " column " + std::to_string(col)};
  }
  [[noreturn]] void fail(const std::string& message) { fail_at(pos_, message); }

  // --- tokens ---

  bool eof() const { return pos_ >= s_.size(); }
  // The end of input reads as '\0', which lets callers compare without a bounds check. A real NUL
  // byte looks the same, so code that must tell the two apart asks eof().
  char peek() const { return eof() ? '\0' : s_[pos_]; }
  void ws() {
    while (!eof() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }

  void literal(std::string_view word) {
    // substr() cuts the length at the end of the text, so a truncated word such as "tru" compares
    // unequal. What follows the word is not looked at here; in "truex" the x is refused by whoever
    // reads on.
    if (s_.substr(pos_, word.size()) != word) fail("expected value");
    pos_ += word.size();
  }

  // At the opening quote.
  std::string string() {
    std::string out;
    // read_string() moves pos_ past the closing quote. On failure the position comes from f.at
    // instead of pos_.
    auto read = brem::json::read_string(s_, pos_, out);
    if (read) return out;
    const brem::json::StringFailure f = read.error();
    switch (f.error) {
      case brem::json::StringError::Unterminated:
      case brem::json::StringError::TruncatedEscape:
        // fail_at() does not return, so no case here falls into the next one.
        fail_at(f.at, "EOF while parsing a string");
      case brem::json::StringError::ControlCharacter:
        fail_at(f.at, "control character (\\u0000-\\u001F) found while parsing a string");
      case brem::json::StringError::InvalidEscape:
        fail_at(f.at, "invalid escape");
      case brem::json::StringError::LoneHighSurrogate:
        fail_at(f.at, "lone leading surrogate in hex escape");
      case brem::json::StringError::LoneLowSurrogate:
        fail_at(f.at, "lone trailing surrogate in hex escape");
      case brem::json::StringError::InvalidUtf8:
        break;
    }
    fail_at(f.at, "invalid unicode code point");
  }

  struct Number {
    // A view into the input text, sign included; it is kept for error messages and for the range
    // check in field().
    std::string_view raw;
    bool negative = false;
    bool integer = true;  // no fraction, no exponent
  };

  // At '-' or a digit.
  Number number() {
    Number n;
    size_t start = pos_;
    auto digit = [&] { return !eof() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
    if (peek() == '-') {
      n.negative = true;
      ++pos_;
    }
    if (!digit()) fail("invalid number");
    // A leading zero must stand alone: "0" and "0.5" pass, while "01" fails at the 1.
    if (s_[pos_] == '0') {
      ++pos_;
      if (digit()) fail("invalid number");
    } else {
      while (digit()) ++pos_;
    }
    if (peek() == '.') {
      // The form decides, not the value: "1.0" and "1e3" are whole numbers, yet both count as
      // non-integers and field() refuses them.
      n.integer = false;
      ++pos_;
      if (!digit()) fail("invalid number");
      while (digit()) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      n.integer = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digit()) fail("invalid number");
      while (digit()) ++pos_;
    }
    n.raw = s_.substr(start, pos_ - start);
    return n;
  }

  // Reads one scalar (or looks at a container) to name it in an invalid-type error.
  std::string unexpected() {
    // Scalars are read to their end, so a malformed one fails with its own syntax error before a
    // type error can be built. Containers are named from their first character and left unread.
    switch (peek()) {
      case '"': {
        std::string text = string();
        // dump() adds the quotes and escapes again. The replace handler makes it substitute
        // invalid UTF-8 instead of throwing an exception that read() does not catch.
        return "string " + brem_actions::Json(text).dump(
                               -1, ' ', false, brem_actions::Json::error_handler_t::replace);
      }
      case '[':
        return "sequence";
      case '{':
        return "map";
      case 't':
        literal("true");
        return "boolean `true`";
      case 'f':
        literal("false");
        return "boolean `false`";
      case 'n':
        literal("null");
        return "null";
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        Number n = number();
        return std::string(n.integer ? "integer `" : "floating point `") + std::string(n.raw) + "`";
      }
      default:
        if (eof()) fail("EOF while parsing a value");
        fail("expected value");
    }
  }

  [[noreturn]] void invalid_type(const std::string& expected) {
    // Saved first because unexpected() may move pos_, and the error has to point at the start of
    // the value.
    size_t at = pos_;
    std::string what = unexpected();
    fail_at(at, "invalid type: " + what + ", expected " + expected);
  }

  // Skipped values are still checked for syntax. Callers start at depth 1 and a container is
  // refused once depth reaches kMaxNesting, so 127 containers inside one another pass and the
  // 128th fails.
  void skip_value(int depth) {
    switch (peek()) {
      case '"':
        string();
        return;
      case 't':
        literal("true");
        return;
      case 'f':
        literal("false");
        return;
      case 'n':
        literal("null");
        return;
      case '[': {
        if (depth >= kMaxNesting) fail("recursion limit exceeded");
        ++pos_;
        ws();
        // The empty container is handled before the loop, because the loop demands an element
        // before it accepts the closing bracket.
        if (peek() == ']') {
          ++pos_;
          return;
        }
        for (;;) {
          ws();
          skip_value(depth + 1);
          if (!after_element(']')) return;
        }
      }
      case '{': {
        if (depth >= kMaxNesting) fail("recursion limit exceeded");
        ++pos_;
        ws();
        if (peek() == '}') {
          ++pos_;
          return;
        }
        for (;;) {
          // The name is dropped, so names repeated inside a skipped object are accepted.
          key();
          skip_value(depth + 1);
          if (!after_element('}')) return;
        }
      }
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          number();
          return;
        }
        if (eof()) fail("EOF while parsing a value");
        fail("expected value");
    }
  }

  // After an element: true when another follows (the comma is eaten), false
  // when the container closed.
  bool after_element(char close) {
    ws();
    if (eof()) fail(std::string("EOF while parsing ") + (close == ']' ? "a list" : "an object"));
    if (s_[pos_] == close) {
      ++pos_;
      return false;
    }
    if (s_[pos_] != ',') fail(close == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
    ++pos_;
    ws();
    // Catches "[1,]" at the bracket. If the text ends after the comma, this returns true and the
    // next read reports the end of input.
    if (peek() == close) fail("trailing comma");
    return true;
  }

  // Reads `"key" :` and leaves pos_ at the value.
  std::string key() {
    ws();
    if (eof()) fail("EOF while parsing an object");
    if (peek() != '"') fail("key must be a string");
    std::string k = string();
    ws();
    if (eof()) fail("EOF while parsing an object");
    if (peek() != ':') fail("expected `:`");
    ++pos_;
    ws();
    return k;
  }

  // Exact, case-sensitive lookup that also hands the position in the table back through index. The
  // caller passes at because pos_ has already moved beyond the name.
  const VariantSpec& variant_named(const std::string& name, size_t at, size_t& index) {
    for (size_t i = 0; i < spec_.variants.size(); ++i) {
      if (spec_.variants[i].name == name) {
        index = i;
        return spec_.variants[i];
      }
    }
    std::string list;
    for (size_t i = 0; i < spec_.variants.size(); ++i) {
      if (i) list += ", ";
      // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "`" + std::string.
      list.append("`").append(spec_.variants[i].name).append("`");
    }
    fail_at(at, "unknown variant `" + name + "`, expected " +
                    (spec_.variants.size() == 1 ? list : "one of " + list));
  }

  Fields read_enum() {
    if (eof()) fail("EOF while parsing a value");
    size_t at = pos_;
    if (peek() == '"') {
      // A bare string cannot succeed, but looking the name up first separates an unknown variant
      // from a known one that lacks its fields.
      std::string name = string();
      size_t index;
      variant_named(name, at, index);
      fail_at(at, "invalid type: unit variant, expected struct variant");
    }
    if (peek() != '{') invalid_type("enum " + std::string(spec_.name));
    ++pos_;
    ws();
    if (eof()) fail("EOF while parsing an object");
    if (peek() == '}') fail("expected variant identifier");
    size_t name_at = pos_;
    std::string name = key();
    Fields out;
    // The name must be resolved before the value is read, since the spec found here decides how
    // the value is read. The call also fills out.variant.
    const VariantSpec& v = variant_named(name, name_at, out.variant);
    out.values = read_variant(v);
    ws();
    if (eof()) fail("EOF while parsing an object");
    // After the first member a comma fails here too, which is how a second variant in the same
    // object is refused.
    if (peek() != '}') fail("expected map with a single key");
    ++pos_;
    return out;
  }

  std::vector<FieldValue> read_variant(const VariantSpec& v) {
    if (peek() == '{') return read_object_form(v);
    if (peek() == '[') return read_array_form(v);
    invalid_type(expecting(spec_, v));
  }

  std::vector<FieldValue> read_object_form(const VariantSpec& v) {
    // One slot per declared field: members may come in any order and still land in declaration
    // order, and an empty slot marks a missing field.
    std::vector<std::optional<FieldValue>> got(v.fields.size());
    ++pos_;
    ws();
    if (peek() == '}') {
      ++pos_;
    } else {
      for (;;) {
        std::string k = key();
        size_t i = 0;
        while (i < v.fields.size() && v.fields[i].name != k) ++i;
        if (i == v.fields.size()) {
          skip_value(1);
        } else {
          // An explicit null fills the slot as well, because the outer optional then holds an
          // empty inner one. A null followed by a second value is therefore a duplicate.
          if (got[i]) fail("duplicate field `" + k + "`");
          got[i] = field(v.fields[i].type);
        }
        if (!after_element('}')) break;
      }
    }
    std::vector<FieldValue> out;
    for (size_t i = 0; i < v.fields.size(); ++i) {
      if (got[i]) {
        out.push_back(std::move(*got[i]));
      } else if (v.fields[i].type == FieldType::OptionalText) {
        out.emplace_back(std::optional<std::string>());
      } else {
        // pos_ is just past the closing brace, so the error points at the brace. With several
        // fields missing, the first in declaration order is named.
        fail_at(pos_ - 1, "missing field `" + std::string(v.fields[i].name) + "`");
      }
    }
    return out;
  }

  std::vector<FieldValue> read_array_form(const VariantSpec& v) {
    std::vector<FieldValue> out;
    size_t count = 0;
    ++pos_;
    ws();
    if (peek() == ']') {
      ++pos_;
    } else {
      for (;;) {
        ws();
        if (count < v.fields.size()) {
          out.push_back(field(v.fields[count].type));
        } else {
          // Surplus elements are skipped instead of refused at once, so that the error can give
          // the true length: five elements for three fields report "invalid length 5".
          skip_value(1);
        }
        ++count;
        if (!after_element(']')) break;
      }
    }
    // Unlike the object form, an optional text cannot be left out here; its place must hold null.
    if (count != v.fields.size())
      fail_at(pos_ - 1, "invalid length " + std::to_string(count) + ", expected " +
                            expecting_array(spec_, v));
    return out;
  }

  FieldValue field(FieldType type) {
    switch (type) {
      case FieldType::Text:
        if (peek() != '"') invalid_type(type_name(type));
        return string();
      case FieldType::OptionalText:
        if (peek() == 'n') {
          literal("null");
          return std::optional<std::string>();
        }
        if (peek() != '"') invalid_type(type_name(type));
        return std::optional<std::string>(string());
      case FieldType::U32:
      case FieldType::U64: {
        // Checked before number() so that a string or null gets a type error instead of "invalid
        // number".
        if (peek() != '-' && (peek() < '0' || peek() > '9')) invalid_type(type_name(type));
        size_t at = pos_;
        Number n = number();
        if (!n.integer)
          fail_at(at, "invalid type: floating point `" + std::string(n.raw) + "`, expected " +
                          type_name(type));
        uint64_t max = type == FieldType::U32 ? 0xFFFFFFFFull : ~0ull, v = 0;
        // A negative number, "-0" included, is out of range from the start, which also keeps the
        // '-' away from the digit arithmetic below.
        bool in_range = !n.negative;
        for (char c : n.raw) {
          if (!in_range) break;
          uint64_t d = static_cast<uint64_t>(c - '0');
          // Tests v * 10 + d > max without overflowing. For U32 and "4294967296", v is 429496729
          // at the last digit 6 and (max - 6) / 10 is 429496728, so it is refused; with a last
          // digit of 5 the limit is 429496729 and it passes.
          if (v > (max - d) / 10)
            in_range = false;
          else
            v = v * 10 + d;
        }
        if (!in_range)
          fail_at(at, "invalid value: integer `" + std::string(n.raw) + "`, expected " +
                          type_name(type));
        return v;
      }
    }
    return std::string();
  }

  const EnumSpec& spec_;
  std::string_view s_;
  size_t pos_ = 0;
};

// Debug quoting of a text: backslash escapes for quotes, backslashes and
// control characters; everything printable stays as it is.
void debug_quote(std::string& out, std::string_view s) {
  out.push_back('"');
  // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and get escaped as control
  // characters.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace

brem_actions::Json write(const EnumSpec& spec, const Fields& fields) {
  // fields.variant must be a valid index into spec.variants, and values must hold an entry for
  // each field of that variant.
  const VariantSpec& v = spec.variants[fields.variant];
  brem_actions::Json body = brem_actions::Json::object();
  for (size_t i = 0; i < v.fields.size(); ++i) {
    std::string name(v.fields[i].name);
    const FieldValue& f = fields.values[i];
    // The alternative held by the value picks the JSON type; the spec's field type is not
    // consulted. An empty optional is written as null, not left out.
    if (auto* s = std::get_if<std::string>(&f)) {
      body[name] = *s;
    } else if (auto* o = std::get_if<std::optional<std::string>>(&f)) {
      body[name] = *o ? brem_actions::Json(**o) : brem_actions::Json(nullptr);
    } else {
      body[name] = std::get<uint64_t>(f);
    }
  }
  brem_actions::Json out = brem_actions::Json::object();
  out[std::string(v.name)] = std::move(body);
  return out;
}

std::string write_text(const EnumSpec& spec, const Fields& fields) {
  return write(spec, fields).dump(-1, ' ', false, brem_actions::Json::error_handler_t::replace);
}

brem::Expected<Fields, std::string> read(const EnumSpec& spec, std::string_view text) {
  try {
    // The values own their strings, so the result does not depend on text after the call. Failure
    // alone is caught; other exceptions, such as running out of memory, pass through.
    return Reader(spec, text).run();
  } catch (Failure& f) {
    return brem::unexpected(std::move(f.message));
  }
}

std::string debug_text(const EnumSpec& spec, const Fields& fields) {
  const VariantSpec& v = spec.variants[fields.variant];
  std::string out(v.name);
  out += " { ";
  for (size_t i = 0; i < v.fields.size(); ++i) {
    if (i) out += ", ";
    out += v.fields[i].name;
    out += ": ";
    const FieldValue& f = fields.values[i];
    if (auto* s = std::get_if<std::string>(&f)) {
      debug_quote(out, *s);
    } else if (auto* o = std::get_if<std::optional<std::string>>(&f)) {
      // Optional texts are wrapped so that an absent one, None, differs from the text "None",
      // which appears as Some("None").
      if (*o) {
        out += "Some(";
        debug_quote(out, **o);
        out += ")";
      } else {
        out += "None";
      }
    } else {
      out += std::to_string(std::get<uint64_t>(f));
    }
  }
  out += " }";
  return out;
}

}  // namespace cobble::payload
