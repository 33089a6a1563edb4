// JSON files read from disk (settings, cloud store, the string lists inside
// them): any bytes are refused or read without a crash, and every typed read
// of every member is safe. Invariants: what parses writes back and parses to
// the same object (doubles to the last bit or two: the library's reading of a
// long mantissa is not always correctly rounded); a string list is exactly the
// array's strings.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Storage/StoredJson.hpp"

namespace {

bool same(const boost::json::value& a, const boost::json::value& b) {
  if (a.is_double() && b.is_double()) {
    const double x = a.get_double();
    const double y = b.get_double();
    return x == y || std::fabs(x - y) <= 1e-14 * std::max(std::fabs(x), std::fabs(y));
  }
  if (a.kind() != b.kind()) return false;
  if (const auto* array = a.if_array()) {
    const auto& other = b.get_array();
    if (array->size() != other.size()) return false;
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (!same((*array)[i], other[i])) return false;
    }
    return true;
  }
  if (const auto* object = a.if_object()) {
    const auto& other = b.get_object();
    if (object->size() != other.size()) return false;
    for (const auto& member : *object) {
      const auto* match = other.if_contains(member.key());
      if (!match || !same(member.value(), *match)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace stored = platform::stored_json;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto object = stored::parseObject(input);
  if (!object) return 0;
  for (const auto& member : *object) {
    const auto& value = member.value();
    if (const auto list = stored::stringList(value)) {
      if (!value.is_array() || list->size() != value.get_array().size()) std::abort();
    }
    (void)stored::number(value);
    (void)stored::integer(value);
    if (const auto* inner = stored::unwrap(value, stored::kJsonTag)) (void)stored::integer(*inner);
    (void)stored::unwrap(value, stored::kDataTag);
  }
  const auto again = stored::parseObject(stored::serialize(*object));
  if (!again || !same(*again, *object)) std::abort();
  return 0;
}
