#pragma once

// The one error type of the cast package. Every throwing operation throws it and every
// error event or failed state carries it. A plain value: copy it freely between threads.
// what() is the text form: the case name, followed for a case with a payload by the payload
// in parentheses ("timeout(operation: \"cast request reply\")"); a case without payload
// reads exactly as its name ("noActiveMediaSession"), which the cast front end matches on.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace beamwright {

class CastError : public std::exception {
 public:
  // Declaration order is part of the contract (hashing feeds the case index first).
  enum class Kind {
    discoveryFailed,
    connectionFailed,
    disconnected,
    timeout,
    unsupportedNamespace,
    unsupportedFeature,
    invalidResponse,
    requestFailed,
    loadFailed,
    noActiveMediaSession,
    invalidArgument,
  };

  static CastError discoveryFailed(std::string message);
  static CastError connectionFailed(std::string message);
  static CastError disconnected();
  static CastError timeout(std::string operation);
  static CastError unsupportedNamespace(std::string message);
  static CastError unsupportedFeature(std::string message);
  static CastError invalidResponse(std::string message);
  static CastError requestFailed(std::optional<std::int64_t> code, std::string message);
  static CastError loadFailed(std::optional<std::int64_t> code, std::string message);
  static CastError noActiveMediaSession();
  static CastError invalidArgument(std::string message);

  Kind kind() const noexcept { return kind_; }
  // The string payload: the message, or the operation of a timeout; empty for cases without payload.
  const std::string& message() const noexcept { return message_; }
  // The reply's numeric error code of requestFailed and loadFailed; absent for every other case.
  const std::optional<std::int64_t>& code() const noexcept { return code_; }

  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }

  // Equal when case and payloads are equal; an absent code equals only an absent code.
  friend bool operator==(const CastError& a, const CastError& b) noexcept {
    return a.kind_ == b.kind_ && a.message_ == b.message_ && a.code_ == b.code_;
  }

  std::size_t hashValue() const noexcept;

  static std::string_view caseName(Kind kind) noexcept;

 private:
  CastError(Kind kind, std::string message, std::optional<std::int64_t> code);

  Kind kind_;
  std::string message_;
  std::optional<std::int64_t> code_;
  std::string text_;
};

}  // namespace beamwright

template <>
struct std::hash<beamwright::CastError> {
  std::size_t operator()(const beamwright::CastError& error) const noexcept { return error.hashValue(); }
};
