/*
 * Implements the variant-backed JSON value and its conversion to and from Boost.JSON trees. Each
 * constructor fills the variant alternative whose index matches the same-named Kind, because
 * kind() simply casts storage_.index() to Kind. The accessors look up that index with get_if and
 * unwrap the heap boxes for objects and arrays. Equality and hashing both switch on kind() first
 * and then compare or mix the payload, recursing into members and elements. toJSON and fromJSON
 * walk the tree recursively, and fromJSON extends the node path at each level so nested errors
 * name their location.
 */
#include "Beamwright/Public/Core/JSONValue.hpp"

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"
#include "Beamwright/Public/Core/HashCombine.hpp"

namespace beamwright {

// Index 5 is the nullptr alternative, which kind() reads as Kind::null.
JSONValue::JSONValue() noexcept : storage_(nullptr) {}
JSONValue::JSONValue(std::nullptr_t) noexcept : storage_(nullptr) {}
JSONValue::JSONValue(std::string value) : storage_(std::in_place_index<0>, std::move(value)) {}
// Both this and the const char* overload copy the text into an owned std::string.
JSONValue::JSONValue(std::string_view value) : storage_(std::in_place_index<0>, value) {}
JSONValue::JSONValue(const char* value) : storage_(std::in_place_index<0>, value) {}
// The integral constructor template in the header converts to double and forwards here.
JSONValue::JSONValue(double value) noexcept : storage_(std::in_place_index<1>, value) {}
JSONValue::JSONValue(bool value) noexcept : storage_(std::in_place_index<2>, value) {}
JSONValue::JSONValue(Object value) : storage_(std::in_place_index<3>, std::move(value)) {}
JSONValue::JSONValue(Array value) : storage_(std::in_place_index<4>, std::move(value)) {}

// The pointer aims into storage_ and stays valid only until this value is reassigned.
const std::string* JSONValue::stringValue() const noexcept { return std::get_if<0>(&storage_); }

std::optional<double> JSONValue::numberValue() const noexcept {
  if (const auto* number = std::get_if<1>(&storage_)) return *number;
  return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const noexcept {
  if (const auto* flag = std::get_if<2>(&storage_)) return *flag;
  return std::nullopt;
}

const JSONValue::Object* JSONValue::objectValue() const noexcept {
  // On a moved-from box, the const get() returns a shared static empty object rather than null.
  const auto* box = std::get_if<3>(&storage_);
  return box ? &box->get() : nullptr;
}

JSONValue::Object* JSONValue::objectValue() noexcept {
  // The non-const get() allocates a fresh empty object if the box was moved from, so the pointer
  // returned always refers to live storage.
  auto* box = std::get_if<3>(&storage_);
  return box ? &box->get() : nullptr;
}

const JSONValue::Array* JSONValue::arrayValue() const noexcept {
  const auto* box = std::get_if<4>(&storage_);
  return box ? &box->get() : nullptr;
}

JSONValue::Array* JSONValue::arrayValue() noexcept {
  auto* box = std::get_if<4>(&storage_);
  return box ? &box->get() : nullptr;
}

// Once the kinds are known to match, each accessor in the switch is engaged for both sides, so
// dereferencing it is valid.
bool operator==(const JSONValue& a, const JSONValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JSONValue::Kind::string:
      return *a.stringValue() == *b.stringValue();
    case JSONValue::Kind::number:
      // Plain double comparison, so 0.0 equals -0.0.
      return *a.numberValue() == *b.numberValue();
    case JSONValue::Kind::boolean:
      return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::object:
      // std::map equality checks the sizes, then compares pairs in key order, recursing into this
      // operator for the values.
      return *a.objectValue() == *b.objectValue();
    case JSONValue::Kind::array:
      return *a.arrayValue() == *b.arrayValue();
    case JSONValue::Kind::null:
      return true;
  }
  // Reached only for a Kind outside the enumerators; it gives the function a return on every path.
  return false;
}

std::size_t JSONValue::hashValue() const noexcept {
  std::size_t seed = 0;
  // Mixing the case index first makes the string "1" and the number 1 start from different seeds.
  hashCombineValue(seed, static_cast<int>(kind()));
  switch (kind()) {
    case Kind::string:
      hashCombineValue(seed, *stringValue());
      break;
    case Kind::number: {
      const double number = *numberValue();
      // -0.0 == 0 is true, so both zeros hash as 0.0, which keeps hashing consistent with
      // equality.
      hashCombineValue(seed, number == 0 ? 0.0 : number);
      break;
    }
    case Kind::boolean:
      hashCombineValue(seed, *boolValue());
      break;
    case Kind::object: {
      // Sum of per-member hashes: independent of member order by construction.
      std::size_t members = 0;
      // Each member's hash is its key hash mixed with its value hash, and the members are added
      // together before going into the seed.
      for (const auto& [key, value] : *objectValue()) {
        std::size_t member = std::hash<std::string>{}(key);
        hashCombine(member, value.hashValue());
        members += member;
      }
      hashCombine(seed, members);
      break;
    }
    case Kind::array:
      // Elements are mixed in sequence, so reordering an array changes its hash.
      for (const auto& element : *arrayValue()) hashCombine(seed, element.hashValue());
      break;
    case Kind::null:
      break;
  }
  return seed;
}

boost::json::value toJSON(const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::string:
      // Delegates to the std::string overload of toJSON.
      return toJSON(*value.stringValue());
    case JSONValue::Kind::number:
      // Integers come out as JSON doubles, because the number case holds only a double.
      return *value.numberValue();
    case JSONValue::Kind::boolean:
      return *value.boolValue();
    case JSONValue::Kind::object: {
      boost::json::object object;
      object.reserve(value.objectValue()->size());
      // The std::map iterates in key order, so the Boost object's members are written sorted by
      // key.
      for (const auto& [key, member] : *value.objectValue()) object.emplace(key, toJSON(member));
      return object;
    }
    case JSONValue::Kind::array: {
      boost::json::array array;
      array.reserve(value.arrayValue()->size());
      for (const auto& element : *value.arrayValue()) array.push_back(toJSON(element));
      return array;
    }
    case JSONValue::Kind::null:
      return nullptr;
  }
  return nullptr;
}

// Tried in the order null, bool, number, string, object, array: true stays a bool and 1 a
// number; a number inside a string stays a string. Boost's tree has no other kinds.
void fromJSON(const JSONNode& node, JSONValue& out) {
  const auto& value = node.value();
  switch (value.kind()) {
    case boost::json::kind::null:
      out = JSONValue();
      return;
    case boost::json::kind::bool_:
      out = JSONValue(value.get_bool());
      return;
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      // All three Boost number kinds collapse to double, and 64-bit integers above 2^53 round.
      out = JSONValue(value.to_number<double>());
      return;
    case boost::json::kind::string: {
      const auto& text = value.get_string();
      // Copies the text out of the Boost string into an owned std::string.
      out = JSONValue(std::string(text.data(), text.size()));
      return;
    }
    case boost::json::kind::object: {
      JSONValue::Object object;
      for (const auto& member : value.get_object()) {
        // The key is a view into the Boost tree; it is copied into a std::string when the member
        // is stored.
        const std::string_view key(member.key().data(), member.key().size());
        JSONValue element;
        // The child path carries the key, so an error deeper down reports where it happened.
        fromJSON(JSONNode(member.value(), node.path().child(key)), element);
        // If the same key appears again, the later value replaces the earlier one.
        object.insert_or_assign(std::string(key), std::move(element));
      }
      out = JSONValue(std::move(object));
      return;
    }
    case boost::json::kind::array: {
      const auto& array = value.get_array();
      JSONValue::Array elements;
      elements.reserve(array.size());
      for (std::size_t i = 0; i < array.size(); ++i) {
        JSONValue element;
        // The child path carries the element index.
        fromJSON(JSONNode(array[i], node.path().child(i)), element);
        elements.push_back(std::move(element));
      }
      out = JSONValue(std::move(elements));
      return;
    }
  }
  // Reached only for a Boost kind not handled by any case above.
  throw JSONDecodingError::dataCorrupted(node.path(), "Unsupported JSON value.");
}

}  // namespace beamwright
