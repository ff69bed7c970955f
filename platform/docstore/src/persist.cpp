// The saved form and the plain JSON dump.
//
// Saved form (version 1):
//   {"format":"docstore","version":1,"next_id":N,"heads":["<hex>",...],"root":<object>}
// where an object is ["map",id,[[key,<value>],...]], ["list",id,[<value>,...]] or
// ["text",id,"..."], and a scalar value is ["s","..."], ["i",-1], ["u",1], ["f",1.5]
// (or "nan", "inf", "-inf"), ["b",true] or ["n"]. Map entries are pairs so that
// key order survives any JSON reader; object ids are kept so that ids handed out
// before a save stay meaningful after a load.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "brem/json_string.hpp"
#include "brem/utf8.hpp"
#include "impl.hpp"
#include "json_reader.hpp"

namespace docstore {
namespace {

using Json = nlohmann::ordered_json;
// save() writes this tag and Loader::load() compares it exactly, so changing it makes every
// earlier saved document unreadable.
constexpr const char* kFormat = "docstore";

// The tag in front keeps number kinds apart that JSON itself would merge: a signed 1 becomes
// ["i",1], an unsigned 1 becomes ["u",1].
Json scalar_json(const Scalar& v) {
  switch (v.kind()) {
    case Scalar::Kind::Null:
      return Json::array({"n"});
    case Scalar::Kind::Bool:
      return Json::array({"b", *v.as_bool()});
    case Scalar::Kind::Int:
      return Json::array({"i", *v.as_i64()});
    case Scalar::Kind::Uint:
      return Json::array({"u", *v.as_u64()});
    case Scalar::Kind::F64: {
      double d = *v.as_f64();
      // JSON has no NaN or infinity and nlohmann would dump them as null, which the loader refuses
      // under "f", so they travel as words.
      if (std::isnan(d)) return Json::array({"f", "nan"});
      if (std::isinf(d)) return Json::array({"f", d > 0 ? "inf" : "-inf"});
      return Json::array({"f", d});
    }
    case Scalar::Kind::Str:
      return Json::array({"s", *v.as_str()});
  }
  return Json::array({"n"});
}

// The saved form is written straight into its text, as nlohmann's compact
// dump writes the same values: a long text is copied once, into the
// output, not first into a tree of values.
void write_scalar(std::string& out, const Scalar& v) {
  if (const std::string* str = v.as_str()) {
    out += "[\"s\",";
    brem::json::append_string(out, *str);
    out += ']';
    return;
  }
  // What is left here is short, so a small tree costs little. The -1 asks for compact output, and
  // the replace handler keeps dump() from throwing on bytes that are not UTF-8.
  out += scalar_json(v).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Declared early because write_slot() and write_object() call each other.
void write_object(std::string& out, const Document::Impl& d, uint64_t id);

// A nested object is written in place of the slot that refers to it, so the recursion goes as deep
// as the document nests.
void write_slot(std::string& out, const Document::Impl& d, const Slot& slot) {
  if (auto* s = std::get_if<Scalar>(&slot))
    write_scalar(out, *s);
  else
    write_object(out, d, std::get<ObjId>(slot).counter);
}

// Appends the triple of kind, id and content. The kind names come from obj_type_name() and must
// stay the ones Loader::object() recognises.
void write_object(std::string& out, const Document::Impl& d, uint64_t id) {
  const Node& n = d.nodes.at(id);
  out += "[\"";
  out += obj_type_name(n.type);
  out += "\",";
  out += std::to_string(id);
  out += ',';
  switch (n.type) {
    case ObjType::Map: {
      out += '[';
      bool first = true;
      // Entries go out in stored order, each as its own pair; this is where the order of keys is
      // preserved.
      for (const auto& [k, s] : n.entries) {
        if (!first) out += ',';
        first = false;
        out += '[';
        brem::json::append_string(out, k);
        out += ',';
        write_slot(out, d, s);
        out += ']';
      }
      out += ']';
      break;
    }
    case ObjType::List: {
      out += '[';
      bool first = true;
      for (const auto& s : n.items) {
        if (!first) out += ',';
        first = false;
        write_slot(out, d, s);
      }
      out += ']';
      break;
    }
    case ObjType::Text:
      // The bytes are escaped straight into the output, with no string in between.
      brem::json::append_string(out, n.text.bytes());
      break;
  }
  out += ']';
}

Json plain_object(const Document::Impl& d, uint64_t id);

// Gives the bare value without kind tags or ids, so the result cannot be loaded back. A NaN or
// infinity stays a double in the tree and turns into null only when the tree is dumped.
Json plain_slot(const Document::Impl& d, const Slot& slot) {
  if (auto* o = std::get_if<ObjId>(&slot)) return plain_object(d, o->counter);
  const Scalar& v = std::get<Scalar>(slot);
  switch (v.kind()) {
    case Scalar::Kind::Null:
      return nullptr;
    case Scalar::Kind::Bool:
      return *v.as_bool();
    case Scalar::Kind::Int:
      return *v.as_i64();
    case Scalar::Kind::Uint:
      return *v.as_u64();
    case Scalar::Kind::F64:
      return *v.as_f64();
    case Scalar::Kind::Str:
      return *v.as_str();
  }
  return nullptr;
}

Json plain_object(const Document::Impl& d, uint64_t id) {
  const Node& n = d.nodes.at(id);
  switch (n.type) {
    case ObjType::Map: {
      Json out = Json::object();
      // An ordered_json object appends a new key at its end, so the dump lists keys in the order
      // of the entries.
      for (const auto& [k, s] : n.entries) out[k] = plain_slot(d, s);
      return out;
    }
    case ObjType::List: {
      Json out = Json::array();
      for (const auto& s : n.items) out.push_back(plain_slot(d, s));
      return out;
    }
    case ObjType::Text:
      // The double braces make an object with one member, {"text":"..."}. A map whose only key is
      // "text" and holds a string looks the same in this dump.
      return Json{{"text", n.text.bytes()}};
  }
  return nullptr;
}

// A JSON text already checked by check_json, read in place: the parts of the
// saved form are taken straight from it, without a parsed tree (which would
// cost more to build and free than the document itself).
class Cursor {
 public:
  explicit Cursor(std::string_view s, size_t at = 0) : s_(s), i_(at) {}

  size_t at() const { return i_; }
  char peek() {
    space();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  // Takes `c` when it comes next.
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  bool string(std::string& out) {
    out.clear();
    if (peek() != '"') return false;
    size_t end = i_ + 1;
    while (end < s_.size() && s_[end] != '"') end += s_[end] == '\\' ? 2 : 1;
    const size_t raw = std::min(end, s_.size()) - i_ - 1;
    // A long string is a text about to be edited: room for an eighth more
    // now saves copying all of it at the first keystroke.
    out.reserve(raw < 65536 ? raw : raw + raw / 8);
    return bool(brem::json::read_string(s_, i_, out));
  }
  // Passes over one value, whatever it is; answers where it began.
  size_t skip() {
    const size_t begin = (space(), i_);
    int open = 0;
    do {
      if (i_ >= s_.size()) break;
      const char c = s_[i_];
      if (c == '"') {
        for (++i_; i_ < s_.size() && s_[i_] != '"'; ++i_)
          if (s_[i_] == '\\') ++i_;
        ++i_;
      } else if (c == '[' || c == '{') {
        ++open;
        ++i_;
      } else if (c == ']' || c == '}') {
        --open;
        ++i_;
      } else if (c == ',' || c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i_;
      } else {
        // A number or a literal: up to the next delimiter.
        while (i_ < s_.size() && !std::strchr(",:]} \t\n\r", s_[i_])) ++i_;
      }
    } while (open > 0);
    return begin;
  }
  std::string_view text(size_t from, size_t to) const { return s_.substr(from, to - from); }

 private:
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }

  std::string_view s_;
  size_t i_ = 0;
};

// One JSON value as the saved form's checks see it, read from its text.
struct Atom {
  enum Kind { String, Bool, Unsigned, Signed, Float, Other } kind = Other;
  std::string str;
  bool b = false;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

// Reads the value at the cursor (checked JSON) as an atom; arrays, objects
// and null are Other.
void read_atom(Cursor& c, std::string_view text, Atom& out) {
  out.kind = Atom::Other;
  const char first = c.peek();
  if (first == '"') {
    out.kind = c.string(out.str) ? Atom::String : Atom::Other;
    return;
  }
  const size_t begin = c.skip();
  const std::string_view v = text.substr(begin, c.at() - begin);
  if (v == "true" || v == "false") {
    out.kind = Atom::Bool;
    out.b = v == "true";
    return;
  }
  if (first != '-' && (first < '0' || first > '9')) return;
  // As the JSON reader keeps numbers: integers that fit as signed (negative)
  // or unsigned ones, others as floating point.
  const char* b = v.data();
  const char* e = v.data() + v.size();
  if (v.find_first_of(".eE") == std::string_view::npos) {
    if (first == '-' && std::from_chars(b, e, out.i).ec == std::errc()) {
      out.kind = Atom::Signed;
      return;
    }
    if (first != '-' && std::from_chars(b, e, out.u).ec == std::errc()) {
      out.kind = Atom::Unsigned;
      return;
    }
  }
  if (std::from_chars(b, e, out.f).ec == std::errc()) out.kind = Atom::Float;
}

// Keys a map's duplicate check compares one by one; past that, a set.
constexpr size_t kLinearKeys = 32;

// Rebuilds the state from the saved form, checking everything it relies on.
// The text is valid JSON (check_json); what is checked here is its shape.
class Loader {
 public:
  Loader(Document::Impl& d, std::string_view text) : d_(d), text_(text) {}

  bool load() {
    Cursor c(text_, text_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
    if (c.peek() != '{') return fail("the document is not a JSON object");
    // Where each member's value lies; a key given twice counts the last time,
    // as a JSON reader keeps it.
    std::optional<size_t> format, version, next, heads, root;
    c.take('{');
    std::string key;
    if (!c.take('}')) {
      do {
        c.string(key);
        c.take(':');
        const size_t at = c.skip();
        if (key == "format") format = at;
        if (key == "version") version = at;
        if (key == "next_id") next = at;
        if (key == "heads") heads = at;
        if (key == "root") root = at;
      } while (c.take(','));
    }
    // The small members as a JSON reader gives them.
    auto member = [&](std::optional<size_t> at) -> std::optional<nlohmann::json> {
      if (!at) return std::nullopt;
      Cursor v(text_, *at);
      v.skip();
      auto parsed = read_json(text_.substr(*at, v.at() - *at));
      return parsed ? std::optional<nlohmann::json>(std::move(*parsed)) : std::nullopt;
    };
    const auto f = member(format);
    if (!f || !f->is_string() || *f != kFormat)
      return fail("not a saved document (format is not \"docstore\")");
    const auto ver = member(version);
    if (!ver || !ver->is_number_integer()) return fail("the document has no version");
    if (*ver != kFormatVersion) return fail("unsupported document version " + ver->dump());
    const auto n = member(next);
    if (!n || !n->is_number_unsigned() || n->get<uint64_t>() == 0)
      return fail("next_id is missing or not a positive integer");
    next_id_ = n->get<uint64_t>();
    const auto h = member(heads);
    if (!h || !h->is_array()) return fail("heads are missing");
    for (const auto& one : *h) {
      auto hash = one.is_string() ? ChangeHash::from_string(one.get_ref<const std::string&>())
                                  : std::nullopt;
      if (!hash) return fail("a head is not a change hash");
      d_.heads.push_back(*hash);
    }
    std::sort(d_.heads.begin(), d_.heads.end());
    d_.heads.erase(std::unique(d_.heads.begin(), d_.heads.end()), d_.heads.end());
    if (!root) return fail("the root is missing");
    Cursor r(text_, *root);
    if (!object(r, 0, true)) return false;
    d_.next_id = next_id_;
    return true;
  }

  const std::string& message() const { return message_; }

 private:
  // Returns false so that a check can record its message and leave in one statement.
  bool fail(std::string message) {
    message_ = std::move(message);
    return false;
  }

  // Reads the object at the cursor, at `depth`; on success its id is in
  // `last_id_` and the cursor is past it.
  bool object(Cursor& c, uint32_t depth, bool is_root, uint64_t parent = Node::kNoParent) {
    // [tag, id, body]. Read in one pass: a fourth element is found after the
    // body, so a body that is itself malformed is reported first.
    if (!c.take('[')) return fail("malformed object");
    std::string tag;
    if (!c.string(tag) || !c.take(',')) return fail("malformed object");
    Atom id_atom;
    read_atom(c, text_, id_atom);
    if (id_atom.kind != Atom::Unsigned || !c.take(',')) return fail("malformed object");
    const uint64_t id = id_atom.u;
    Node n;
    n.depth = depth;
    n.parent = parent;
    if (tag == "map")
      n.type = ObjType::Map;
    else if (tag == "list")
      n.type = ObjType::List;
    else if (tag == "text")
      n.type = ObjType::Text;
    else
      return fail("unknown object kind \"" + tag + "\"");
    if (is_root ? (id != 0 || n.type != ObjType::Map) : id == 0)
      return fail("the root must be the map with id 0, and only the root");
    if (id >= next_id_) return fail("object id " + std::to_string(id) + " is not below next_id");
    if (!seen_.insert(id).second) return fail("object id " + std::to_string(id) + " is used twice");
    switch (n.type) {
      case ObjType::Map: {
        if (c.peek() != '[') return fail("malformed map");
        c.take('[');
        if (!c.take(']')) {
          std::unordered_set<std::string> many;  // the keys, once a linear look is too slow
          do {
            // [key, value], and nothing else.
            std::string key;
            if (!c.take('[') || !c.string(key) || !c.take(',')) return fail("malformed map entry");
            bool twice = false;
            if (n.entries.size() < kLinearKeys) {
              for (const auto& [k, s] : n.entries) twice = twice || k == key;
            } else {
              if (many.empty())
                for (const auto& [k, s] : n.entries) many.insert(k);
              twice = !many.insert(key).second;
            }
            if (twice) return fail("key \"" + key + "\" is used twice in a map");
            Slot s;
            if (!slot(c, id, depth, s)) return false;
            if (!c.take(']')) return fail("malformed map entry");
            n.entries.emplace_back(std::move(key), std::move(s));
          } while (c.take(','));
          c.take(']');
        }
        break;
      }
      case ObjType::List: {
        if (c.peek() != '[') return fail("malformed list");
        c.take('[');
        if (!c.take(']')) {
          do {
            Slot s;
            if (!slot(c, id, depth, s)) return false;
            n.items.push_back(std::move(s));
          } while (c.take(','));
          c.take(']');
        }
        break;
      }
      case ObjType::Text: {
        std::string body;
        if (!c.string(body)) return fail("malformed text");
        n.text.assign(std::move(body));
        break;
      }
    }
    if (!c.take(']')) return fail("malformed object");
    d_.nodes.emplace(id, std::move(n));
    last_id_ = id;
    return true;
  }

  // Reads the value at the cursor, held by object `parent` at `parent_depth`.
  bool slot(Cursor& c, uint64_t parent, uint32_t parent_depth, Slot& out) {
    if (c.peek() != '[') return fail("malformed value");
    const size_t begin = c.at();
    c.take('[');
    std::string& tag = tag_;
    if (!c.string(tag)) return fail("malformed value");
    if (tag == "map" || tag == "list" || tag == "text") {
      if (parent_depth >= kMaxDepth)
        return fail("objects nest deeper than " + std::to_string(kMaxDepth) + " levels");
      Cursor whole(text_, begin);
      if (!object(whole, parent_depth + 1, false, parent)) return false;
      c = whole;
      out = ObjId{last_id_};
      return true;
    }
    if (tag == "n") {
      if (!c.take(']')) return fail("malformed null");
      out = Scalar::null();
      return true;
    }
    // [tag, value], and nothing else.
    if (!c.take(',')) return fail("malformed scalar");
    Atom& v = atom_;
    read_atom(c, text_, v);
    if (!c.take(']')) return fail("malformed scalar");
    if (tag == "s" && v.kind == Atom::String) {
      out = Scalar::str(std::move(v.str));
    } else if (tag == "b" && v.kind == Atom::Bool) {
      out = Scalar::boolean(v.b);
    } else if (tag == "u" && v.kind == Atom::Unsigned) {
      out = Scalar::u64(v.u);
    } else if (tag == "i" && v.kind == Atom::Signed) {
      out = Scalar::i64(v.i);
    } else if (tag == "i" && v.kind == Atom::Unsigned &&
               v.u <= uint64_t(std::numeric_limits<int64_t>::max())) {
      out = Scalar::i64(static_cast<int64_t>(v.u));
    } else if (tag == "f" && v.kind == Atom::Float) {
      out = Scalar::f64(v.f);
    } else if (tag == "f" && v.kind == Atom::Signed) {
      out = Scalar::f64(static_cast<double>(v.i));
    } else if (tag == "f" && v.kind == Atom::Unsigned) {
      out = Scalar::f64(static_cast<double>(v.u));
    } else if (tag == "f" && v.kind == Atom::String && v.str == "nan") {
      out = Scalar::f64(std::numeric_limits<double>::quiet_NaN());
    } else if (tag == "f" && v.kind == Atom::String && (v.str == "inf" || v.str == "-inf")) {
      out = Scalar::f64(v.str == "inf" ? HUGE_VAL : -HUGE_VAL);
    } else {
      return fail("malformed scalar of kind \"" + tag + "\"");
    }
    return true;
  }

  Document::Impl& d_;
  std::string_view text_;
  uint64_t next_id_ = 1;
  uint64_t last_id_ = 0;
  std::unordered_set<uint64_t> seen_;
  // Reused from value to value: most are short strings.
  Atom atom_;
  std::string tag_;
  std::string message_;
};

}  // namespace

std::string Document::save() const {
  // Room for the texts up front: a long one would otherwise be copied as the
  // output doubles.
  size_t room = 256;
  // The 64 bytes per node are an allowance for ids and punctuation. Escapes or large maps can
  // exceed the estimate; the string then simply grows.
  for (const auto& [id, n] : impl_->nodes) room += 64 + n.text.bytes().size();
  std::string out;
  out.reserve(room);
  out += "{\"format\":";
  brem::json::append_string(out, kFormat);
  out += ",\"version\":" + std::to_string(kFormatVersion);
  out += ",\"next_id\":" + std::to_string(impl_->next_id);
  out += ",\"heads\":[";
  for (size_t i = 0; i < impl_->heads.size(); ++i) {
    if (i) out += ',';
    brem::json::append_string(out, impl_->heads[i].to_string());
  }
  out += "],\"root\":";
  // Starts at the root, so only nodes reachable from id 0 are written.
  write_object(out, *impl_, 0);
  out += '}';
  return out;
}

brem::Expected<Document, DocError> Document::load(std::string_view saved) {
  // The document takes a few times the text's size: one too large for the
  // memory this process may have is one that does not load.
  const size_t size = saved.size();
  try {
    std::string repaired;
    if (!brem::utf8::valid(saved)) {
      repaired = brem::utf8::sanitize(saved);
      saved = repaired;
    }
    if (auto json = check_json(saved); !json)
      return brem::unexpected(
          DocError{DocError::Kind::Corrupt, "the document is not valid JSON: " + json.error()});
    Document doc;
    doc.impl_->nodes.clear();
    Loader loader(*doc.impl_, saved);
    if (!loader.load())
      return brem::unexpected(
          DocError{DocError::Kind::Corrupt, "corrupt document: " + loader.message()});
    return doc;
  } catch (const std::bad_alloc&) {
    return brem::unexpected(DocError{
        DocError::Kind::Corrupt,
        "the document is too large to hold in memory (" + std::to_string(size) + " bytes)"});
  }
}

nlohmann::ordered_json Document::to_json() const {
  return plain_object(*impl_, 0);
}

}  // namespace docstore
