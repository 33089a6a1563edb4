/*
 * Cuts one IPv4 address off inside the current network namespace and counts what TCP still holds
 * unacknowledged toward it. cut() loads one nft script that makes a table named after the address,
 * with an input-hook chain and two drop rules. restore() and the destructor delete that table, and
 * the rules go with it. cut_ makes a repeated cut() or restore() do nothing.
 */
#include "Beamwright/Internal/Transport/Testing/Blackhole.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace beamwright::testing {

namespace {

// Runs nft with `script` on its standard input; true when it succeeded.
bool runNft(const std::string& script) {
  // Mode "w" feeds the script to nft's standard input, and 2>&1 puts nft's error text on the
  // standard output it shares with the test process.
  FILE* nft = ::popen("nft -f - 2>&1", "w");
  if (nft == nullptr) {
    return false;
  }
  // pclose() runs even after a short write, so nft is always waited for. Success needs both the
  // whole script written and nft exiting with status 0.
  const bool written = std::fwrite(script.data(), 1, script.size(), nft) == script.size();
  return ::pclose(nft) == 0 && written;
}

}  // namespace

Blackhole::Blackhole(std::string address) : address_(std::move(address)), table_("blackhole_" + address_) {
  std::replace(table_.begin(), table_.end(), '.', '_');
}

Blackhole::~Blackhole() {
  if (cut_) {
    runNft("delete table ip " + table_ + "\n");
  }
}

std::optional<std::string> Blackhole::unusableReason() {
  if (::geteuid() != 0) {
    return "changing the firewall needs root (scripts/test runs the tests so)";
  }
  // A namespace of the tests' own has loopback alone; the machine's has its real interfaces too.
  bool loopbackAlone = true;
  if (auto* interfaces = ::if_nameindex()) {
    for (auto* interface = interfaces; interface->if_index != 0; ++interface) {
      loopbackAlone = loopbackAlone && std::string_view(interface->if_name) == "lo";
    }
    ::if_freenameindex(interfaces);
  }
  if (!loopbackAlone) {
    return "not in a network namespace of its own: the machine's firewall stays untouched (scripts/test runs one)";
  }
  if (std::system("nft --version >/dev/null 2>&1") != 0) {
    return "nft is missing (scripts/setup installs nftables)";
  }
  return std::nullopt;
}

void Blackhole::cut() {
  if (cut_) {
    return;
  }
  // On loopback, packets both to and from the address pass the input hook, so one rule on the
  // source and one on the destination drop both directions.
  const std::string chain = "add chain ip " + table_ + " input { type filter hook input priority 0; }\n";
  if (!runNft("add table ip " + table_ + "\n" + chain + "add rule ip " + table_ + " input ip saddr " + address_ +
              " drop\nadd rule ip " + table_ + " input ip daddr " + address_ + " drop\n")) {
    throw std::runtime_error("nft could not cut " + address_ + " off");
  }
  cut_ = true;
}

void Blackhole::restore() {
  if (!cut_) {
    return;
  }
  // On failure cut_ stays true, so the destructor tries the deletion once more.
  if (!runNft("delete table ip " + table_ + "\n")) {
    throw std::runtime_error("nft could not restore " + address_);
  }
  cut_ = false;
}

std::size_t Blackhole::bytesHeldFor(unsigned short port) const {
  in_addr address{};
  if (::inet_pton(AF_INET, address_.c_str(), &address) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address_);
  }
  // The kernel writes the address as the integer its bytes make here, the port in hexadecimal.
  char remote[16];
  std::snprintf(remote, sizeof remote, "%08X:%04X", static_cast<unsigned>(address.s_addr), port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  std::size_t held = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state, queues;
    fields >> slot >> local >> peer >> state >> queues;
    // A connect still waiting (SYN_SENT) counts its SYN: no byte written.
    if (peer == remote && state != "02") {
      // The hex before the colon is the send queue, so 00000400:00000000 adds 1024. Every matching
      // socket in any state but SYN_SENT adds to the sum.
      held += std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
    }
  }
  return held;
}

}  // namespace beamwright::testing
