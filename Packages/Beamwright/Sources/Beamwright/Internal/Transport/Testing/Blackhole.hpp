#pragma once
// Blackhole: one loopback address cut off without a word, as a device that drops
// off the network (Wi-Fi lost, power saving): every packet to or from it is
// dropped where it arrives (an nftables table of its own, input hook), both ways,
// so nothing is refused, no TCP acknowledgement comes back, the kernel resends
// what it holds and a connect waits out its time-out. A user-space relay that
// stops forwarding does not do this: its own kernel acknowledges what it takes.
//
// cut() and restore() switch it; the destructor restores. It changes the
// firewall of the network namespace it runs in, so it works only as root in a
// namespace of its own (scripts/test's sandbox): unusableReason() says why not,
// and a test skips then. Test thread only.

#include <cstddef>
#include <optional>
#include <string>

namespace beamwright::testing {

class Blackhole {
 public:
  // `address` is a loopback address of the test's own, such as 127.0.0.21.
  explicit Blackhole(std::string address);
  ~Blackhole();
  Blackhole(const Blackhole&) = delete;
  Blackhole& operator=(const Blackhole&) = delete;

  // Why no blackhole can be made here; absent when it can.
  static std::optional<std::string> unusableReason();

  // Throw std::runtime_error when nft fails.
  void cut();
  void restore();

  // The bytes this namespace's TCP connections still hold unacknowledged for the address's `port`
  // (/proc/net/tcp): a socket closed without a reset goes on resending them, and the device gets
  // them whenever it is back.
  std::size_t bytesHeldFor(unsigned short port) const;

 private:
  std::string address_;
  std::string table_;
  bool cut_ = false;
};

}  // namespace beamwright::testing
