// The saved form and the plain JSON dump.
//
// Saved form (version 1):
//   {"format":"docstore","version":1,"next_id":N,"heads":["<hex>",...],"root":<object>}
// where an object is ["map",id,[[key,<value>],...]], ["list",id,[<value>,...]] or
// ["text",id,"..."], and a scalar value is ["s","..."], ["i",-1], ["u",1], ["f",1.5]
// (or "nan", "inf", "-inf"), ["b",true] or ["n"]. Map entries are pairs so that
// key order survives any JSON reader; object ids are kept so that ids handed out
// before a save stay meaningful after a load.
#include <cmath>
#include <limits>
#include <new>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "brem/json_string.hpp"
#include "brem/utf8.hpp"
#include "impl.hpp"
#include "json_reader.hpp"

namespace docstore {
namespace {

using Json = nlohmann::ordered_json;
constexpr const char* kFormat = "docstore";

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
  out += scalar_json(v).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_object(std::string& out, const Document::Impl& d, uint64_t id);

void write_slot(std::string& out, const Document::Impl& d, const Slot& slot) {
  if (auto* s = std::get_if<Scalar>(&slot))
    write_scalar(out, *s);
  else
    write_object(out, d, std::get<ObjId>(slot).counter);
}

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
      brem::json::append_string(out, n.text.bytes());
      break;
  }
  out += ']';
}

Json plain_object(const Document::Impl& d, uint64_t id);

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
      for (const auto& [k, s] : n.entries) out[k] = plain_slot(d, s);
      return out;
    }
    case ObjType::List: {
      Json out = Json::array();
      for (const auto& s : n.items) out.push_back(plain_slot(d, s));
      return out;
    }
    case ObjType::Text:
      return Json{{"text", n.text.bytes()}};
  }
  return nullptr;
}

// Rebuilds the state from the saved form, checking everything it relies on.
class Loader {
 public:
  explicit Loader(Document::Impl& d) : d_(d) {}

  bool load(nlohmann::json& top) {
    if (!top.is_object()) return fail("the document is not a JSON object");
    auto format = top.find("format");
    if (format == top.end() || !format->is_string() || *format != kFormat)
      return fail("not a saved document (format is not \"docstore\")");
    auto version = top.find("version");
    if (version == top.end() || !version->is_number_integer())
      return fail("the document has no version");
    if (*version != kFormatVersion) return fail("unsupported document version " + version->dump());
    auto next = top.find("next_id");
    if (next == top.end() || !next->is_number_unsigned() || next->get<uint64_t>() == 0)
      return fail("next_id is missing or not a positive integer");
    next_id_ = next->get<uint64_t>();
    auto heads = top.find("heads");
    if (heads == top.end() || !heads->is_array()) return fail("heads are missing");
    for (const auto& h : *heads) {
      auto hash =
          h.is_string() ? ChangeHash::from_string(h.get_ref<const std::string&>()) : std::nullopt;
      if (!hash) return fail("a head is not a change hash");
      d_.heads.push_back(*hash);
    }
    std::sort(d_.heads.begin(), d_.heads.end());
    d_.heads.erase(std::unique(d_.heads.begin(), d_.heads.end()), d_.heads.end());
    auto root = top.find("root");
    if (root == top.end()) return fail("the root is missing");
    if (!object(*root, 0, true)) return false;
    d_.next_id = next_id_;
    return true;
  }

  const std::string& message() const { return message_; }

 private:
  bool fail(std::string message) {
    message_ = std::move(message);
    return false;
  }

  // Reads an object at `depth`; on success its id is in `last_id_`.
  bool object(nlohmann::json& j, uint32_t depth, bool is_root) {
    if (!j.is_array() || j.size() != 3 || !j[0].is_string() || !j[1].is_number_unsigned())
      return fail("malformed object");
    const std::string& tag = j[0].get_ref<const std::string&>();
    uint64_t id = j[1].get<uint64_t>();
    Node n;
    n.depth = depth;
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
    nlohmann::json& body = j[2];
    switch (n.type) {
      case ObjType::Map: {
        if (!body.is_array()) return fail("malformed map");
        std::unordered_set<std::string> keys;
        for (auto& e : body) {
          if (!e.is_array() || e.size() != 2 || !e[0].is_string())
            return fail("malformed map entry");
          const std::string& key = e[0].get_ref<const std::string&>();
          if (!keys.insert(key).second) return fail("key \"" + key + "\" is used twice in a map");
          Slot s;
          if (!slot(e[1], depth, s)) return false;
          n.entries.emplace_back(key, std::move(s));
        }
        break;
      }
      case ObjType::List: {
        if (!body.is_array()) return fail("malformed list");
        for (auto& e : body) {
          Slot s;
          if (!slot(e, depth, s)) return false;
          n.items.push_back(std::move(s));
        }
        break;
      }
      case ObjType::Text: {
        if (!body.is_string()) return fail("malformed text");
        // Taken out of the parsed tree: a long text is not held twice.
        n.text.assign(std::move(body.get_ref<std::string&>()));
        break;
      }
    }
    d_.nodes.emplace(id, std::move(n));
    last_id_ = id;
    return true;
  }

  // Reads the value held by an object at `parent_depth`.
  bool slot(nlohmann::json& j, uint32_t parent_depth, Slot& out) {
    if (!j.is_array() || j.empty() || !j[0].is_string()) return fail("malformed value");
    const std::string& tag = j[0].get_ref<const std::string&>();
    if (tag == "map" || tag == "list" || tag == "text") {
      if (parent_depth >= kMaxDepth)
        return fail("objects nest deeper than " + std::to_string(kMaxDepth) + " levels");
      if (!object(j, parent_depth + 1, false)) return false;
      out = ObjId{last_id_};
      return true;
    }
    if (tag == "n") {
      if (j.size() != 1) return fail("malformed null");
      out = Scalar::null();
      return true;
    }
    if (j.size() != 2) return fail("malformed scalar");
    const nlohmann::json& v = j[1];
    if (tag == "s" && v.is_string()) {
      out = Scalar::str(v.get<std::string>());
    } else if (tag == "b" && v.is_boolean()) {
      out = Scalar::boolean(v.get<bool>());
    } else if (tag == "u" && v.is_number_unsigned()) {
      out = Scalar::u64(v.get<uint64_t>());
    } else if (tag == "i" && v.is_number_integer() &&
               (!v.is_number_unsigned() ||
                v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))) {
      out = Scalar::i64(v.get<int64_t>());
    } else if (tag == "f" && v.is_number()) {
      out = Scalar::f64(v.get<double>());
    } else if (tag == "f" && v == "nan") {
      out = Scalar::f64(std::numeric_limits<double>::quiet_NaN());
    } else if (tag == "f" && (v == "inf" || v == "-inf")) {
      out = Scalar::f64(v == "inf" ? HUGE_VAL : -HUGE_VAL);
    } else {
      return fail("malformed scalar of kind \"" + tag + "\"");
    }
    return true;
  }

  Document::Impl& d_;
  uint64_t next_id_ = 1;
  uint64_t last_id_ = 0;
  std::unordered_set<uint64_t> seen_;
  std::string message_;
};

}  // namespace

std::string Document::save() const {
  // Room for the texts up front: a long one would otherwise be copied as the
  // output doubles.
  size_t room = 256;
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
  write_object(out, *impl_, 0);
  out += '}';
  return out;
}

brem::Expected<Document, DocError> Document::load(std::string_view saved) {
  // Its tree takes several times the text's size: a document too large for
  // the memory this process may have is one that does not load.
  const size_t size = saved.size();
  try {
    std::string repaired;
    if (!brem::utf8::valid(saved)) {
      repaired = brem::utf8::sanitize(saved);
      saved = repaired;
    }
    auto top = read_json(saved);
    if (!top)
      return brem::unexpected(
          DocError{DocError::Kind::Corrupt, "the document is not valid JSON: " + top.error()});
    Document doc;
    doc.impl_->nodes.clear();
    Loader loader(*doc.impl_);
    if (!loader.load(*top))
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
