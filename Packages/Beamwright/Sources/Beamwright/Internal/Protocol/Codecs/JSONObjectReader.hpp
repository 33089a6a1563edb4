#pragma once

// Reads one JSON object field by field, strictly:
//
//   void fromJSON(const JSONNode& node, LaunchRequest& out) {
//     JSONObjectReader reader(node);          // not an object: typeMismatch
//     reader.read("type", out.type);          // missing: keyNotFound; null: valueNotFound
//                                             // (except for a JSONValue field, which holds null)
//     reader.read("sessionId", out.sessionId); // std::optional: missing or null = no value
//   }
//
// Members the record does not name are ignored. Values are decoded by their fromJSON
// overloads (JSONCoding.hpp), which report errors with the member's path. Borrowed from
// the node: use it only within the fromJSON call that made it.

#include <optional>
#include <string_view>

#include <boost/json/object.hpp>

#include "Beamwright/Internal/Protocol/Codecs/JSONCoding.hpp"

namespace beamwright {

class JSONObjectReader {
 public:
  explicit JSONObjectReader(const JSONNode& node) : node_(node) {
    object_ = node.value().if_object();
    if (!object_) throwTypeMismatch(node, "an object");
  }

  template <typename T>
  void read(std::string_view key, T& out) const {
    const boost::json::value* member = find(key);
    if (!member) throw JSONDecodingError::keyNotFound(node_.path(), key);
    fromJSON(JSONNode(*member, node_.path().child(key)), out);
  }

  template <typename T>
  void read(std::string_view key, std::optional<T>& out) const {
    const boost::json::value* member = find(key);
    if (!member || member->is_null()) {
      out.reset();
      return;
    }
    T value{};
    fromJSON(JSONNode(*member, node_.path().child(key)), value);
    out = std::move(value);
  }

  template <typename T>
  T required(std::string_view key) const {
    T value{};
    read(key, value);
    return value;
  }

  template <typename T>
  std::optional<T> optional(std::string_view key) const {
    std::optional<T> value;
    read(key, value);
    return value;
  }

  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The raw member, or nullptr when absent.
  const boost::json::value* find(std::string_view key) const {
    return object_->if_contains(boost::json::string_view(key.data(), key.size()));
  }

  const boost::json::object& object() const noexcept { return *object_; }
  const JSONNode& node() const noexcept { return node_; }

 private:
  JSONNode node_;
  const boost::json::object* object_ = nullptr;
};

}  // namespace beamwright
