/*
 * Keeps the document as a table of nodes keyed by object id, where maps and lists refer to nested
 * objects by id. A write finds its node and checks type and range first, then repairs text,
 * appends the operation's canonical bytes to the pending buffer, changes the node and calls
 * Ops::record, so a refused write leaves buffer and revision alone. Reads look straight at the
 * nodes and therefore see uncommitted writes. commit() hashes the pending bytes together with the
 * actor and the current heads, and the digest replaces those heads. The stored state and the
 * hashed bytes must describe the same write, so both are built from the same repaired values.
 */
#include "docstore/document.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "brem/utf8.hpp"
#include "brem/uuid.hpp"
#include "docstore/sha256.hpp"
#include "impl.hpp"

namespace docstore {
namespace {

DocError error(DocError::Kind kind, std::string message) {
  return DocError{kind, std::move(message)};
}

DocError no_such_object(const ObjId& id) {
  return error(DocError::Kind::NoSuchObject, "no such object: " + id.to_string());
}

// Text that is already valid is copied as it is; sanitize runs only when the check fails.
std::string repaired(std::string_view s) {
  return brem::utf8::valid(s) ? std::string(s) : brem::utf8::sanitize(s);
}

Scalar repaired(Scalar value) {
  if (auto* s = std::get_if<std::string>(&value.v)) {
    if (!brem::utf8::valid(*s)) *s = brem::utf8::sanitize(*s);
  }
  return value;
}

// Counting starts at 1, so a default Stamp, with document 0, matches no document. The counter is
// atomic because separate documents may be made on separate threads; relaxed order is enough, as
// only uniqueness matters.
uint64_t new_lineage() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Canonical operation bytes: what a change's hash covers.
void put_u8(std::string& out, uint8_t v) {
  out.push_back(static_cast<char>(v));
}
// Most significant byte first whatever the host's byte order, so equal operations hash equally
// everywhere: 258 becomes six zero bytes, then 1 and 2.
void put_u64(std::string& out, uint64_t v) {
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
}
// The length in front keeps neighbouring strings apart: "ab" then "c" must not give the same bytes
// as "a" then "bc".
void put_bytes(std::string& out, std::string_view s) {
  put_u64(out, s.size());
  out.append(s);
}
void put_scalar(std::string& out, const Scalar& v) {
  // The kind goes first, so a signed 1 and an unsigned 1 hash differently although their eight
  // value bytes are equal. This makes the numbering of Scalar::Kind part of the hash.
  put_u8(out, static_cast<uint8_t>(v.kind()));
  switch (v.kind()) {
    case Scalar::Kind::Null:
      break;
    case Scalar::Kind::Bool:
      put_u8(out, *v.as_bool());
      break;
    case Scalar::Kind::Int:
      put_u64(out, static_cast<uint64_t>(*v.as_i64()));
      break;
    case Scalar::Kind::Uint:
      put_u64(out, *v.as_u64());
      break;
    case Scalar::Kind::F64: {
      double d = *v.as_f64();
      // The bit pattern is hashed rather than the number, which agrees with Scalar's equality: 0.0
      // and -0.0 are different values here too.
      uint64_t bits;
      static_assert(sizeof bits == sizeof d);
      std::memcpy(&bits, &d, sizeof d);
      put_u64(out, bits);
      break;
    }
    case Scalar::Kind::Str:
      put_bytes(out, *v.as_str());
      break;
  }
}

// These numbers are the first byte of each operation in the hashed bytes; renumbering them would
// give the same writes other hashes.
enum Op : uint8_t { kPut = 1, kPutObject, kInsert, kInsertObject, kSplice };

struct Ops {
  // Finds a live object and insists on its type. The pointer leads into the node table itself, so
  // it is good until that object is dropped.
  static brem::Expected<Node*, DocError> node(Document::Impl& d, const ObjId& id, ObjType type) {
    auto it = d.nodes.find(id.counter);
    if (it == d.nodes.end()) return brem::unexpected(no_such_object(id));
    if (it->second.type != type)
      return brem::unexpected(error(DocError::Kind::WrongObjectType,
                                    id.to_string() + " is a " + obj_type_name(it->second.type) +
                                        ", not a " + obj_type_name(type)));
    return &it->second;
  }

  static Value value_of(const Document::Impl& d, const Slot& slot) {
    if (auto* s = std::get_if<Scalar>(&slot)) return Value{*s};
    ObjId id = std::get<ObjId>(slot);
    // Relies on each id held in a slot having a node; create() adds the node before its id is put
    // into a slot.
    return Value{ObjRef{d.nodes.at(id.counter).type, id}};
  }

  // Drops the object a slot holds, and everything below it.
  static void drop(Document::Impl& d, const Slot& slot) {
    auto* first = std::get_if<ObjId>(&slot);
    if (!first) return;
    // An explicit stack instead of recursion, so the call stack stays flat however deep the
    // objects nest. Children are pushed before their parent is erased, because the slots naming
    // them go with it.
    std::vector<uint64_t> stack{first->counter};
    while (!stack.empty()) {
      uint64_t id = stack.back();
      stack.pop_back();
      auto it = d.nodes.find(id);
      if (it == d.nodes.end()) continue;
      for (auto& [k, s] : it->second.entries)
        if (auto* o = std::get_if<ObjId>(&s)) stack.push_back(o->counter);
      for (auto& s : it->second.items)
        if (auto* o = std::get_if<ObjId>(&s)) stack.push_back(o->counter);
      d.nodes.erase(it);
    }
  }

  // Makes a node that no slot refers to yet; the caller must store the id and then call record().
  // A text is stamped with revision + 1 because record() raises the revision only afterwards.
  static brem::Expected<ObjId, DocError> create(Document::Impl& d, ObjType type,
                                                const ObjId& parent, uint32_t parent_depth) {
    // A parent at depth 127 may still get a child, at depth 128; one at 128 may not. The test
    // comes before next_id moves, so a refused creation uses up no id.
    if (parent_depth >= kMaxDepth)
      return brem::unexpected(
          error(DocError::Kind::TooDeep,
                "objects nest deeper than " + std::to_string(kMaxDepth) + " levels"));
    ObjId id{d.next_id++};
    Node n;
    n.type = type;
    n.depth = parent_depth + 1;
    n.parent = parent.counter;
    // Empty as of the write that creates it.
    if (type == ObjType::Text) n.text = TextState(d.revision + 1);
    d.nodes.emplace(id.counter, std::move(n));
    return id;
  }

  static void set_key(Document::Impl& d, Node& map, std::string key, Slot slot) {
    // A linear search over entries kept in insertion order. A replaced key keeps its place; a new
    // one goes to the end.
    for (auto& [k, s] : map.entries) {
      if (k == key) {
        // The old slot is moved out first because drop() needs its id after the new value has
        // taken the place.
        Slot old = std::move(s);
        s = std::move(slot);
        drop(d, old);
        return;
      }
    }
    map.entries.emplace_back(std::move(key), std::move(slot));
  }

  // Counts a write to object `written`, which it and every object above it
  // remember, so a reader of one part can tell that part did not change.
  static void record(Document::Impl& d, const ObjId& written) {
    ++d.pending_ops;
    ++d.revision;
    // Climbs the parent links to the root. A write to a text inside a list under the root gives
    // all three the new revision, while siblings keep theirs. This must come last in a write,
    // since earlier steps use revision + 1 for the number set here.
    for (uint64_t id = written.counter; id != Node::kNoParent;) {
      auto it = d.nodes.find(id);
      if (it == d.nodes.end()) break;
      it->second.changed = d.revision;
      id = it->second.parent;
    }
  }

  static DocError past_end(const ObjId& text, size_t pos, size_t del, size_t length,
                           const char* unit) {
    return error(DocError::Kind::IndexOutOfBounds,
                 "splice of " + std::to_string(del) + " at " + std::to_string(pos) +
                     " is past the end of " + text.to_string() + " (length " +
                     std::to_string(length) + " " + unit + ")");
  }

  // Both forms of a splice record the same operation, in scalars.
  static void splice(Document::Impl& d, Node& t, const ObjId& text, size_t from, size_t to,
                     size_t pos, size_t del, std::string_view ins) {
    // The callers have already checked the range, given twice: from and to in bytes, pos and del
    // in scalars. The repaired string is declared out here because ins views it until the function
    // ends.
    std::string repaired_ins;
    if (!brem::utf8::valid(ins)) {
      repaired_ins = brem::utf8::sanitize(ins);
      ins = repaired_ins;
    }
    std::string& p = d.pending;
    put_u8(p, kSplice);
    put_u64(p, text.counter);
    put_u64(p, pos);
    put_u64(p, del);
    put_bytes(p, ins);
    // Must run before record(), so that the splice carries the revision record() is about to set.
    // A splice that removes and inserts nothing still passes through here and counts as a write.
    t.text.replace(from, to, del, ins, TextState::count_scalars(ins), d.revision + 1);
    record(d, text);
  }
};

}  // namespace

Document::Document() : impl_(std::make_unique<Impl>()) {
  impl_->nodes.emplace(0, Node{});
  // A random actor goes into each change's hash, so two new documents given the same writes still
  // get different hashes.
  impl_->actor = brem::Uuid::new_v4().bytes;
  impl_->lineage = new_lineage();
}

Document::~Document() = default;
Document::Document(const Document& other) : impl_(std::make_unique<Impl>(*other.impl_)) {
  // Copy and source can go on to the same revision number with different contents; a lineage of
  // its own keeps a stamp of one from matching the other.
  impl_->lineage = new_lineage();
}
Document& Document::operator=(const Document& other) {
  // Assigning a document to itself must not renew its lineage, which would void the stamps its
  // readers hold.
  if (this != &other) {
    impl_ = std::make_unique<Impl>(*other.impl_);
    impl_->lineage = new_lineage();
  }
  return *this;
}
// A move takes the Impl along with its lineage, so stamps stay good for the new owner. The source
// is left without an Impl and may only be destroyed or assigned to.
Document::Document(Document&& other) noexcept = default;
Document& Document::operator=(Document&& other) noexcept = default;

brem::Expected<std::optional<Value>, DocError> Document::get(const ObjId& map,
                                                             std::string_view key) const {
  auto n = Ops::node(*impl_, map, ObjType::Map);
  // An error means the id is dead or of another type; a missing key is a success holding an empty
  // optional.
  if (!n) return brem::unexpected(n.error());
  for (const auto& [k, s] : (*n)->entries)
    if (k == key) return std::optional<Value>(Ops::value_of(*impl_, s));
  return std::optional<Value>();
}

brem::Expected<std::optional<Value>, DocError> Document::get(const ObjId& list,
                                                             size_t index) const {
  auto n = Ops::node(*impl_, list, ObjType::List);
  if (!n) return brem::unexpected(n.error());
  if (index >= (*n)->items.size()) return std::optional<Value>();
  return std::optional<Value>(Ops::value_of(*impl_, (*n)->items[index]));
}

const Scalar* Document::scalar_at(const ObjId& map, std::string_view key) const {
  // Does its own lookup instead of using Ops::node, since every failure becomes null and no error
  // message need be built.
  auto it = impl_->nodes.find(map.counter);
  if (it == impl_->nodes.end() || it->second.type != ObjType::Map) return nullptr;
  for (const auto& [k, s] : it->second.entries)
    if (k == key) return std::get_if<Scalar>(&s);
  return nullptr;
}

size_t Document::length(const ObjId& obj) const {
  auto it = impl_->nodes.find(obj.counter);
  if (it == impl_->nodes.end()) return 0;
  switch (it->second.type) {
    case ObjType::Map:
      return it->second.entries.size();
    case ObjType::List:
      return it->second.items.size();
    case ObjType::Text:
      return it->second.text.chars();
  }
  return 0;
}

brem::Expected<std::string, DocError> Document::text(const ObjId& text) const {
  auto n = Ops::node(*impl_, text, ObjType::Text);
  if (!n) return brem::unexpected(n.error());
  return (*n)->text.bytes();
}

brem::Expected<std::string_view, DocError> Document::text_view(const ObjId& text) const {
  auto n = Ops::node(*impl_, text, ObjType::Text);
  if (!n) return brem::unexpected(n.error());
  // Points into the node's own string, so dropping the object ends the view just as a splice does.
  return std::string_view((*n)->text.bytes());
}

std::optional<ObjType> Document::object_type(const ObjId& obj) const {
  auto it = impl_->nodes.find(obj.counter);
  if (it == impl_->nodes.end()) return std::nullopt;
  return it->second.type;
}

std::vector<std::string> Document::keys(const ObjId& map) const {
  std::vector<std::string> out;
  auto it = impl_->nodes.find(map.counter);
  if (it == impl_->nodes.end()) return out;
  for (const auto& [k, s] : it->second.entries) out.push_back(k);
  return out;
}

brem::Expected<void, DocError> Document::put(const ObjId& map, std::string_view key, Scalar value) {
  auto n = Ops::node(*impl_, map, ObjType::Map);
  if (!n) return brem::unexpected(n.error());
  // Repaired before both uses, so the key that is hashed is the key that is stored.
  std::string k = repaired(key);
  value = repaired(std::move(value));
  std::string& p = impl_->pending;
  put_u8(p, kPut);
  put_u64(p, map.counter);
  put_bytes(p, k);
  put_scalar(p, value);
  // Comes after the encoding above, because key and value are moved away here.
  Ops::set_key(*impl_, **n, std::move(k), std::move(value));
  Ops::record(*impl_, map);
  return {};
}

brem::Expected<ObjId, DocError> Document::put_object(const ObjId& map, std::string_view key,
                                                     ObjType type) {
  auto n = Ops::node(*impl_, map, ObjType::Map);
  if (!n) return brem::unexpected(n.error());
  // Creation can fail on depth, so it comes before the first byte goes into the pending buffer.
  auto id = Ops::create(*impl_, type, map, (*n)->depth);
  if (!id) return id;
  Node& parent = **n;  // element references survive a rehash
  std::string k = repaired(key);
  std::string& p = impl_->pending;
  put_u8(p, kPutObject);
  put_u64(p, map.counter);
  put_bytes(p, k);
  put_u8(p, static_cast<uint8_t>(type));
  put_u64(p, id->counter);
  Ops::set_key(*impl_, parent, std::move(k), *id);
  Ops::record(*impl_, map);
  return id;
}

brem::Expected<void, DocError> Document::insert(const ObjId& list, size_t index, Scalar value) {
  auto n = Ops::node(*impl_, list, ObjType::List);
  if (!n) return brem::unexpected(n.error());
  auto& items = (*n)->items;
  // An index equal to the size passes and appends.
  if (index > items.size())
    return brem::unexpected(error(DocError::Kind::IndexOutOfBounds,
                                  "index " + std::to_string(index) + " is past the end of " +
                                      list.to_string() + " (length " +
                                      std::to_string(items.size()) + ")"));
  value = repaired(std::move(value));
  std::string& p = impl_->pending;
  put_u8(p, kInsert);
  put_u64(p, list.counter);
  put_u64(p, index);
  put_scalar(p, value);
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), Slot(std::move(value)));
  Ops::record(*impl_, list);
  return {};
}

brem::Expected<ObjId, DocError> Document::insert_object(const ObjId& list, size_t index,
                                                        ObjType type) {
  auto n = Ops::node(*impl_, list, ObjType::List);
  if (!n) return brem::unexpected(n.error());
  size_t len = (*n)->items.size();
  if (index > len)
    return brem::unexpected(error(DocError::Kind::IndexOutOfBounds,
                                  "index " + std::to_string(index) + " is past the end of " +
                                      list.to_string() + " (length " + std::to_string(len) + ")"));
  auto id = Ops::create(*impl_, type, list, (*n)->depth);
  if (!id) return id;
  auto& items = (*n)->items;
  std::string& p = impl_->pending;
  put_u8(p, kInsertObject);
  put_u64(p, list.counter);
  put_u64(p, index);
  put_u8(p, static_cast<uint8_t>(type));
  put_u64(p, id->counter);
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), Slot(*id));
  Ops::record(*impl_, list);
  return id;
}

brem::Expected<void, DocError> Document::splice_text(const ObjId& text, size_t pos, size_t del,
                                                     std::string_view ins) {
  auto n = Ops::node(*impl_, text, ObjType::Text);
  if (!n) return brem::unexpected(n.error());
  TextState& t = (*n)->text;
  // Written as a subtraction so that pos + del cannot wrap; the first test keeps the subtraction
  // from going below zero. With 5 scalars and pos 3, a del of 2 passes and 3 is refused.
  if (pos > t.chars() || del > t.chars() - pos)
    return brem::unexpected(Ops::past_end(text, pos, del, t.chars(), "scalars"));
  size_t from = t.byte_of(pos);
  // A pure insertion needs only one index lookup.
  size_t to = del ? t.byte_of(pos + del) : from;
  Ops::splice(*impl_, **n, text, from, to, pos, del, ins);
  return {};
}

brem::Expected<void, DocError> Document::splice_text_bytes(const ObjId& text, size_t at, size_t del,
                                                           std::string_view ins) {
  auto n = Ops::node(*impl_, text, ObjType::Text);
  if (!n) return brem::unexpected(n.error());
  TextState& t = (*n)->text;
  size_t size = t.bytes().size();
  if (at > size || del > size - at)
    return brem::unexpected(Ops::past_end(text, at, del, size, "bytes"));
  // Both ends are tested, as either could fall inside a multi-byte scalar: in "aéb", offsets 1 and
  // 3 pass and 2 does not.
  if (!t.on_boundary(at) || !t.on_boundary(at + del))
    return brem::unexpected(
        error(DocError::Kind::IndexOutOfBounds, "splice of " + std::to_string(del) + " bytes at " +
                                                    std::to_string(at) + " of " + text.to_string() +
                                                    " cuts a character"));
  size_t pos = t.scalar_of(at);
  // Translates the byte range into scalars for the recorded operation. In "aéb", 2 bytes at offset
  // 1 become 1 scalar at position 1, exactly what splice_text would record.
  size_t removed = TextState::count_scalars(std::string_view(t.bytes()).substr(at, del));
  Ops::splice(*impl_, **n, text, at, at + del, pos, removed, ins);
  return {};
}

bool Document::has_pending() const {
  return impl_->pending_ops != 0;
}

std::optional<ChangeHash> Document::commit() {
  if (impl_->pending_ops == 0) return std::nullopt;
  Sha256 sha;
  std::string head;
  head.append("docstore change 1");
  // Pushed on its own because appending a C string stops before its terminating zero. The zero
  // marks the end of the tag.
  head.push_back('\0');
  head.append(reinterpret_cast<const char*>(impl_->actor.data()), impl_->actor.size());
  // The number of heads precedes them, so the parents cannot be confused with the fields that
  // follow.
  put_u64(head, impl_->heads.size());
  for (const auto& h : impl_->heads) head.append(reinterpret_cast<const char*>(h.bytes.data()), 32);
  put_u64(head, impl_->pending_ops);
  sha.update(head);
  // Feeding the operations as a second update gives the digest of both parts joined, without
  // copying a large buffer.
  sha.update(impl_->pending);
  ChangeHash hash{sha.finish()};
  // Only after the old heads were hashed as parents may the new hash replace them.
  impl_->heads = {hash};
  // A big write (a pasted dump) does not keep its copy for the next ones.
  if (impl_->pending.capacity() > 64 * 1024)
    std::string().swap(impl_->pending);
  else
    impl_->pending.clear();
  // The revision stays as it is: committing changes no content, so readers' stamps remain current.
  impl_->pending_ops = 0;
  return hash;
}

std::vector<ChangeHash> Document::get_heads() const {
  return impl_->heads;
}

uint64_t Document::revision() const {
  return impl_->revision;
}

uint64_t Document::revision_of(const ObjId& obj) const {
  auto it = impl_->nodes.find(obj.counter);
  // One lookup covers everything below the object too, because record() marks the ancestors at
  // write time.
  return it == impl_->nodes.end() ? 0 : it->second.changed;
}

Stamp Document::stamp() const {
  return {impl_->lineage, impl_->revision};
}

std::optional<std::vector<TextSplice>> Document::text_splices_since(const ObjId& text,
                                                                    const Stamp& since) const {
  // Revisions compare only within one lineage, and a revision ahead of the current one cannot be
  // answered from this history.
  if (since.document != impl_->lineage || since.revision > impl_->revision) return std::nullopt;
  auto it = impl_->nodes.find(text.counter);
  if (it == impl_->nodes.end() || it->second.type != ObjType::Text) return std::nullopt;
  return it->second.text.splices_since(since.revision);
}

}  // namespace docstore
