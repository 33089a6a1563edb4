#pragma once

// Where a decoder is inside a JSON document ("status.applications[0].appId"), for error
// texts. A path only points at its parent: build children on the stack while descending
// and never keep one beyond the call that made it.

#include <cstddef>
#include <string>
#include <string_view>

namespace beamwright {

class JSONPath {
 public:
  JSONPath() = default;

  JSONPath child(std::string_view key) const noexcept { return JSONPath(this, key, 0, Step::key); }
  JSONPath child(std::size_t index) const noexcept { return JSONPath(this, {}, index, Step::index); }

  // "" for the document itself.
  std::string toString() const;

 private:
  enum class Step { root, key, index };
  JSONPath(const JSONPath* parent, std::string_view key, std::size_t index, Step step) noexcept
      : parent_(parent), key_(key), index_(index), step_(step) {}

  const JSONPath* parent_ = nullptr;
  std::string_view key_;
  std::size_t index_ = 0;
  Step step_ = Step::root;
};

}  // namespace beamwright
