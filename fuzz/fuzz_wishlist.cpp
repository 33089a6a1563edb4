// Wishlist document decoder: refuse or decode without a crash; what decodes
// must encode and decode back to the same entries (dates have whole seconds).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "DriftdialCore/Library/WishlistLogic.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto entries = driftdial::WishlistLogic::decode(input);
  if (!entries) return 0;
  driftdial::WishlistLogic wishlist(*entries, entries->size());
  auto again = driftdial::WishlistLogic::decode(wishlist.encode());
  if (!again || !(*again == *entries)) std::abort();
  return 0;
}
