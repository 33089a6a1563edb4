#pragma once

// Fetches the device-description document an SSDP reply points at. The LOCATION comes
// from any datagram on the network, so the fetch is held to a narrow shape: an absolute
// http URL with a host, one GET without redirects, a 2xx status, a bounded body and an
// overall time limit. Stateless; runs on the calling coroutine's executor.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

namespace beamwright {

struct DeviceDescriptionFetchLimits {
  std::chrono::nanoseconds timeout = std::chrono::seconds(10);
  std::size_t maxBodyBytes = 64 * 1024;
};

// The response body. Throws CastError::discoveryFailed for a refused location, a transport
// failure, a non-2xx status or an oversized body, and CastError::timeout("fetch device
// description") when the limit passes.
boost::asio::awaitable<std::string> fetchDeviceDescription(std::string url, DeviceDescriptionFetchLimits limits);

// Whether `url` is a location the fetch accepts (absolute http with a host).
bool isFetchableDescriptionLocation(std::string_view url);

}  // namespace beamwright
