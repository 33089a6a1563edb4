#pragma once

// One JSON value: the type of every free-form payload fragment, connection origin and
// custom-data field of the package. Cases, in order: string, number (always a double, so
// integers beyond 2^53 lose precision), bool, object, array, null. A recursive value type:
// nested objects and arrays are owned and deep-copied. Objects keep their members sorted by
// key, so member order never affects equality. Safe to copy between threads.

#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

namespace beamwright {

class JSONNode;

class JSONValue {
 public:
  using Object = std::map<std::string, JSONValue, std::less<>>;
  using Array = std::vector<JSONValue>;

  // Declaration order is part of the contract (hashing feeds the case index first).
  enum class Kind { string, number, boolean, object, array, null };

  JSONValue() noexcept;  // null
  JSONValue(std::nullptr_t) noexcept;
  JSONValue(std::string value);
  JSONValue(std::string_view value);
  JSONValue(const char* value);
  JSONValue(double value) noexcept;
  template <typename I>
  requires std::integral<I> &&(!std::same_as<I, bool>)JSONValue(I value) noexcept
      : JSONValue(static_cast<double>(value)) {}
  JSONValue(bool value) noexcept;
  JSONValue(Object value);
  JSONValue(Array value);

  Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
  bool isNull() const noexcept { return kind() == Kind::null; }

  // The payload of the matching case; nullptr / nothing for any other case.
  const std::string* stringValue() const noexcept;
  std::optional<double> numberValue() const noexcept;
  std::optional<bool> boolValue() const noexcept;
  const Object* objectValue() const noexcept;
  Object* objectValue() noexcept;
  const Array* arrayValue() const noexcept;
  Array* arrayValue() noexcept;

  // Same case and equal content: numbers by value (0 == -0), objects key by key, arrays in order.
  friend bool operator==(const JSONValue& a, const JSONValue& b);

  // Case index first, then content; -0 hashes as 0 and objects independently of member order.
  std::size_t hashValue() const noexcept;

 private:
  // Owns a T on the heap so the value can hold containers of itself.
  template <typename T>
  class Boxed {
   public:
    explicit Boxed(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : ptr_(std::make_unique<T>(other.get())) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
      if (this != &other) ptr_ = std::make_unique<T>(other.get());
      return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    // A moved-from box reads as empty.
    const T& get() const noexcept {
      static const T empty{};
      return ptr_ ? *ptr_ : empty;
    }
    T& get() {
      if (!ptr_) ptr_ = std::make_unique<T>();
      return *ptr_;
    }

   private:
    std::unique_ptr<T> ptr_;
  };

  std::variant<std::string, double, bool, Boxed<Object>, Boxed<Array>, std::nullptr_t> storage_;
};

// JSON coding: the plain value it holds, never wrapped; every JSON number becomes a double.
boost::json::value toJSON(const JSONValue& value);
void fromJSON(const JSONNode& node, JSONValue& out);

}  // namespace beamwright

template <>
struct std::hash<beamwright::JSONValue> {
  std::size_t operator()(const beamwright::JSONValue& value) const noexcept { return value.hashValue(); }
};
